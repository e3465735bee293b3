# Sourced by scripts, after private-apt.sh: the cache of camtrack's OpenCV builds and Debian's opencv source behind them.
# shellcheck shell=bash
#   opencv_cache                  the cache's folder, shared by every clone on this machine
#   opencvSourceApt               the private apt of Debian's sources in the cache (private-apt.sh)
# Callers hold "$opencv_cache/lock" (flock) around these.

opencv_cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/opencv

opencvSourceApt() {
    mkdir -p "$opencv_cache"
    privateSourceAptSetUp "$opencv_cache/apt"
}

