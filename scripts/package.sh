#!/bin/bash
# Builds camtrack's Debian package for this machine in build/ and checks it.
#   package.sh [--install-check]
# --install-check then installs it with dpkg -i, runs the installed program,
# verifies the installed unit and purges the package again (needs root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/package-file.sh
install_check=false
case "${1:-}" in
    --install-check) install_check=true ;;
    "") ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh --package
bash scripts/build.sh camtrack >/dev/null
arch=$(dpkg --print-architecture)
packageFiles "$arch" | xargs -r rm -f
(cd build && cpack)
deb=$(packageFiles "$arch")
bash scripts/check-package.sh "$deb" "build-debian-$arch"
if ! $install_check; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
trap '"${sudo[@]}" dpkg --purge camtrack >/dev/null' EXIT
"${sudo[@]}" dpkg -i "$deb"
out=$(env -i SDL_VIDEODRIVER=no-such-driver /usr/bin/camtrack)
if [ "$out" != "fail to init sdl: No available video device" ]; then
    echo "package.sh: the installed camtrack printed: $out" >&2
    exit 1
fi
systemd-analyze verify /usr/lib/systemd/system/camtrack.service
if systemctl is-enabled --quiet camtrack.service 2>/dev/null; then
    echo "package.sh: camtrack.service is enabled by installing" >&2
    exit 1
fi
"${sudo[@]}" dpkg --purge camtrack
trap - EXIT
if [ -e /usr/bin/camtrack ] || [ -e /usr/lib/systemd/system/camtrack.service ]; then
    echo "package.sh: purging camtrack left its files behind" >&2
    exit 1
fi
echo "package.sh: $deb installs, runs and purges cleanly"
