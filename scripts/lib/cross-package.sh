# Sourced by package.sh and cross-test.sh, after package-file.sh and package-date.sh: a cross build's package, from its build tree to the checked .deb.
# shellcheck shell=bash
#   crossPackage ARCH       # build-ARCH (built) installed, its Depends derived,
#                           # packaged by cpack and checked by check-package.sh
# Paths are relative to the repository's top.

crossPackage() {
    local arch=$1 staged=build-$1/staged programs
    rm -rf "$staged"
    cmake --install "build-$arch" --prefix "$PWD/$staged" >/dev/null
    # The package's Depends, from the libraries its programs need (no
    # dpkg-shlibdeps for a foreign architecture: see package-depends.sh).
    mapfile -t programs < <(find "$staged" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
    bash scripts/package-depends.sh "build-debian-$arch" "${programs[@]}" > "build-$arch/package-depends.txt"
    echo "Depends: $(cat "build-$arch/package-depends.txt")"
    packageFiles "$arch" | xargs -r rm -f
    packageDate
    (cd "build-$arch" && cpack)
    bash scripts/check-package.sh "$(packageFiles "$arch")" "build-debian-$arch"
}
