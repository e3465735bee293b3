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
