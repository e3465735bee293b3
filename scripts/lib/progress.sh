# Sourced by the build scripts: how a long step shows that it goes on, on standard error.
# shellcheck shell=bash
#
#   quietStep LABEL LOG CMD...               # CMD's output into LOG; the seconds so far
#   downloadStep LABEL LOG DIR BYTES CMD...  # the same, with the megabytes in DIR of BYTES
#   condensedBuild LABEL LOG CMD...          # a CMake build: its percentage instead of its lines
#
# Each step prints LABEL, then a short status under it: on a terminal one
# line kept up to date every second, elsewhere (a log) a line every 10 s,
# and a build's at every tenth percent too. A step that fails shows the
# last 40 lines of its log and fails.

progressInterval() {
    if [ -t 2 ]; then echo 1; else echo 10; fi
}

minutesText() {
    local seconds=$1
    if [ "$seconds" -lt 60 ]; then
        echo "$seconds s"
    else
        printf '%d min %02d s\n' $((seconds / 60)) $((seconds % 60))
    fi
}

megabytes() {
    echo $(( ($1 + 500000) / 1000000 ))
}

# An estimate as a person says it: tens of seconds, or whole minutes.
roughly() {
    local seconds=$1
    if [ "$seconds" -lt 90 ]; then
        echo "$(( (seconds + 5) / 10 * 10 )) s"
    else
        echo "$(( (seconds + 30) / 60 )) min"
    fi
}

# One status update: on a terminal the line is rewritten in place.
showStatus() {
    if [ -t 2 ]; then
        printf '\r\033[K  %s' "$1" >&2
    else
        printf '  %s\n' "$1" >&2
    fi
}

endStatus() {
    if [ -t 2 ]; then
        printf '\n' >&2
    fi
}

failedStep() {
    local log=$1 status=$2
    endStatus
    tail -n 40 "$log" >&2
    return "$status"
}

# Prints LABEL and what tickText says (its arguments follow) every interval
# while CMD runs in the foreground, so an interruption stops CMD itself. The
# ticker ends with this shell should that be killed.
withTicker() {
    local label=$1 log=$2 tick=$3
    shift 3
    local parent=$$ interval started=$SECONDS status=0
    interval=$(progressInterval)
    echo "$label" >&2
    (
        while sleep "$interval" && kill -0 "$parent" 2>/dev/null; do
            showStatus "$($tick $((SECONDS - started)))"
        done
    ) &
    local ticker=$!
    "$@" >> "$log" 2>&1 || status=$?
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        failedStep "$log" "$status"
        return
    fi
    showStatus "done in $(minutesText $((SECONDS - started)))"
    endStatus
}

elapsedTick() {
    minutesText "$1"
}

quietStep() {
    local label=$1 log=$2
    shift 2
    withTicker "$label" "$log" elapsedTick "$@"
}

downloadStep() {
    local label=$1 log=$2
    download_dir=$3 download_bytes=$4
    shift 4
    withTicker "$label" "$log" downloadTick "$@"
}

downloadTick() {
    local bytes
    bytes=$(du -sb "$download_dir" 2>/dev/null | cut -f1)
    echo "$(megabytes "${bytes:-0}") of $(megabytes "$download_bytes") MB, $(minutesText "$1")"
}

# Make's "[ 37%] Building ..." lines as one percentage, with the time so far.
condensedBuild() {
    local label=$1 log=$2
    shift 2
    local interval started=$SECONDS
    interval=$(progressInterval)
    echo "$label" >&2
    showStatus "0%"
    if ! "$@" 2>&1 | tee -a "$log" | buildPercentage "$interval" "$started"; then
        failedStep "$log" 1
        return
    fi
    showStatus "done in $(minutesText $((SECONDS - started)))"
    endStatus
}

# On a terminal the line follows every second; a log gets a line at every
# tenth percent, and at least one every interval.
buildPercentage() {
    local interval=$1 started=$2 percent=0 shown=0 shownAt=$SECONDS line
    while :; do
        if IFS= read -r -t "$interval" line; then
            if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
                percent=${BASH_REMATCH[1]}
            fi
            if [ -t 2 ] && [ "$SECONDS" -eq "$shownAt" ]; then
                continue
            fi
            if ! [ -t 2 ] && [ $((percent / 10)) -le $((shown / 10)) ] &&
                [ $((SECONDS - shownAt)) -lt "$interval" ]; then
                continue
            fi
        elif [ $? -le 128 ]; then
            break  # the end of the build's output
        fi
        showStatus "$percent%, $(minutesText $((SECONDS - started)))"
        shown=$percent
        shownAt=$SECONDS
    done
}
