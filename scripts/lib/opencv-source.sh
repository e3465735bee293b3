# Sourced by scripts, after private-apt.sh: the cache of camtrack's OpenCV builds and Debian's opencv source behind them.
#   opencv_cache                  the cache's folder, shared by every clone on this machine
#   opencvSourceApt               the private apt of Debian's sources in the cache (private-apt.sh)
#   opencvSourceRefresh MINUTES   its lists refreshed unless that was done in the last MINUTES (0: now);
#                                 false when they could not be
#   opencvNewestSource            the newest opencv source version those lists offer (nothing if none)
# Callers hold "$opencv_cache/lock" (flock) around these.

opencv_cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/opencv

opencvSourceApt() {
    mkdir -p "$opencv_cache"
    privateSourceAptSetUp "$opencv_cache/apt"
}

opencvSourceRefresh() {
    if [ -n "$(find "$opencv_cache/apt/updated" -mmin -"$1" 2>/dev/null)" ]; then
        return 0
    fi
    privateApt update -q >&2 || return 1
    touch "$opencv_cache/apt/updated"
}

opencvNewestSource() {
    privateApt source --print-uris -q opencv | sed -n "s/.* opencv_\(.*\)\.dsc .*/\1/p"
}
