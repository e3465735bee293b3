#!/bin/bash
# Prints the Depends of a cross-built package: the Debian packages holding the shared libraries its programs need.
#   package-depends.sh DIR FILE...
# DIR is a sysroot's directory from cross-sysroot.sh; FILEs are the ELF files
# that go into the package. dpkg-shlibdeps cannot run here: it asks the
# target's dpkg database, and the sysroot is unpacked without one. So, as
# dpkg-shlibdeps does from a package's shlibs file: each library the files
# name as NEEDED (readelf -d) is looked up among the files of the .debs the
# sysroot was unpacked from, and that package's shlibs entry for the library
# gives the dependency. An entry without a version (libstdc++6, libgcc-s1)
# gets the version in the sysroot as its least, the one the build linked.
# A library that is itself one of the FILEs (the package's own SDL) needs no
# package.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: package-depends.sh DIR FILE..." >&2
    exit 2
fi
dir=$1
shift
mapfile -t debs < "$dir/debs.txt"

needed=$(for file in "$@"; do
    readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
own=$(for file in "$@"; do
    readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'
done | sort -u)
needed=$(comm -23 <(echo "$needed") <(echo "$own"))

# "soname deb" for every shared library file the .debs hold.
index=$(for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n "s#.*/\([^/]*\.so[.0-9]*\)\$#\1 $deb#p"
done)

for soname in $needed; do
    deb=$(awk -v s="$soname" '$1 == s { print $2; exit }' <<< "$index")
    if [ -z "$deb" ]; then
        echo "package-depends.sh: no package of the sysroot holds $soname" >&2
        exit 1
    fi
    # libfoo.so.N is "libfoo N" in shlibs, libfoo-N.so is "libfoo N".
    if [[ $soname =~ ^(.*)\.so\.([0-9.]+)$ ]] || [[ $soname =~ ^(.*)-([0-9.]+)\.so$ ]]; then
        name=${BASH_REMATCH[1]} major=${BASH_REMATCH[2]}
    else
        echo "package-depends.sh: $soname has no version in its name" >&2
        exit 1
    fi
    entry=$(dpkg-deb --info "$deb" shlibs 2>/dev/null \
        | awk -v n="$name" -v m="$major" '$1 == n && $2 == m { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }')
    if [ -z "$entry" ]; then
        echo "package-depends.sh: $(basename "$deb") has no shlibs entry for $soname" >&2
        exit 1
    fi
    if [[ $entry != *"("* ]]; then
        version=$(dpkg-deb -f "$deb" Version)
        entry="$entry (>= ${version%%-*})"
    fi
    echo "$entry"
done | sort -u | paste -sd, - | sed 's/,/, /g'
