#!/bin/bash
# Says whether Debian 12's opencv source package has moved past the version camtrack was last checked on.
#   check-opencv-version.sh
# camtrack links OpenCV statically (scripts/build-opencv.sh), built from
# Debian 12's source on every release, so a Debian fix to opencv, a security
# fix above all, reaches the board only when camtrack is rebuilt and its
# package reinstalled. The build always takes the newest source Debian offers
# and keys its cache on the version, so the next build after a new version
# appears rebuilds by itself and the suite (the tracker corpus among it) runs
# on it. This check makes that moment loud: it warns, and does not fail, so
# that a Debian update never blocks unrelated work; results that changed fail
# the suite instead. After the suite has passed on the new version, release
# the package and raise `checked` below.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/lib/private-apt.sh"
source "$scripts/lib/opencv-source.sh"

# The version the tracker corpus was recorded on and camtrack last released with.
checked=4.6.0+dfsg-12

mkdir -p "$opencv_cache"
exec 9> "$opencv_cache/lock"
flock 9
opencvSourceApt
if ! privateSourceRefresh 0 2>/dev/null; then
    echo "check-opencv-version.sh: WARNING: Debian's source lists could not be refreshed; the check is skipped" >&2
    exit 0
fi
newest=$(newestSource opencv)
flock -u 9

cached=$(find "$opencv_cache" -mindepth 2 -maxdepth 2 -name 'done' -exec cat {} + | sort -u | paste -sd' ' -)
if [ -z "$newest" ]; then
    echo "check-opencv-version.sh: WARNING: the host's mirror offers no opencv source package" >&2
elif [ "$newest" = "$checked" ]; then
    echo "check-opencv-version.sh: Debian's opencv source is $newest, the version camtrack is checked on (cached builds: ${cached:-none})"
elif dpkg --compare-versions "$newest" gt "$checked"; then
    cat >&2 <<MSG
check-opencv-version.sh: WARNING: Debian's opencv source is now $newest, past $checked.
  This run builds OpenCV $newest (cached builds: ${cached:-none}) and tests camtrack on it.
  Once it passes, rebuild and reinstall camtrack's package on the boards to ship the fix,
  and set checked=$newest in scripts/check-opencv-version.sh.
MSG
else
    echo "check-opencv-version.sh: WARNING: Debian's opencv source is $newest, older than $checked" >&2
fi
