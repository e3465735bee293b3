# shellcheck shell=sh
# What the units' steps share, written into each step in place of its @CAMTRACK_STEP_FUNCTIONS@ line when the step is configured.

# pending JOBS UNIT [TYPE...]: whether JOBS, systemd's job list (systemctl
# list-jobs --no-legend: JOB UNIT TYPE STATE, taken once, so that a step
# decides on one view of it), has a job for UNIT, of one of the TYPEs when
# any are given.
pending() {
    pending_jobs=$1 pending_unit=$2
    shift 2
    printf '%s\n' "$pending_jobs" | awk -v unit="$pending_unit" -v types=" $* " \
        '$2 == unit && (types == "  " || index(types, " " $3 " ")) { found = 1 } END { exit !found }'
}

# start_limit UNIT: UNIT's start limit in words ("5 times within 2min").
start_limit() {
    systemctl show -p StartLimitBurst -p StartLimitIntervalUSec "$1" | {
        while IFS='=' read -r limit_property limit_value; do
            case $limit_property in
            StartLimitBurst) limit_burst=$limit_value ;;
            StartLimitIntervalUSec) limit_interval=$limit_value ;;
            esac
        done
        echo "$limit_burst times within $limit_interval"
    }
}

# say_for_camtrack IDENTIFIER LINE: LINE in camtrack's own journal
# (journalctl -u camtrack, systemctl status camtrack), from IDENTIFIER: root's
# OBJECT_SYSTEMD_UNIT= is one of the journal's unit matches. On standard
# output without the journal.
say_for_camtrack() {
    printf 'MESSAGE=%s\nPRIORITY=3\nSYSLOG_IDENTIFIER=%s\nOBJECT_SYSTEMD_UNIT=camtrack.service\n' "$2" "$1" |
        logger --journald 2>/dev/null || echo "$2"
}

# camera_after UNIT NODE DEVICE: whether the camera at NODE (systemd's
# DEVICE) came after UNIT's program started: its node was made later (the
# kernel makes it at once, before udev and systemd know the device), or
# systemd saw it appear later. A camera there all along is not one that came
# back, even once it opens again.
camera_after() {
    camera_born=$(stat -c %.6W "$2" 2>/dev/null) || return 1
    camera_started='' camera_since_boot=''
    while IFS='=' read -r camera_property camera_value; do
        case $camera_property in
        ExecMainStartTimestamp) camera_started=$(date -u -d "$camera_value" +%s%6N 2>/dev/null) ;;
        ExecMainStartTimestampMonotonic) camera_since_boot=$camera_value ;;
        esac
    done <<SHOWN
$(systemctl show -p ExecMainStartTimestamp -p ExecMainStartTimestampMonotonic --timestamp=us+utc "$1")
SHOWN
    [ "${camera_born%.*}${camera_born#*.}" -gt "${camera_started:-0}" ] && return 0
    camera_appeared=$(systemctl show -p ActiveEnterTimestampMonotonic --value "$3")
    [ "${camera_appeared:-0}" -gt "${camera_since_boot:-0}" ]
}
