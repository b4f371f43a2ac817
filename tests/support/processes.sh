# Shell helpers shared by the test scripts that start programs of their own
# (servers, hosts, the standalone application). Source it; it defines:
#
#   stop PID SECONDS   TERM, then KILL if the process has not gone in time,
#                      and reap it
#   poll SECONDS CMD   succeeds as soon as CMD does, fails after SECONDS

stop() {
    local pid=$1 deadline=$((SECONDS + $2))
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge "$deadline" ]; then
            kill -KILL "$pid" 2>/dev/null
            break
        fi
        sleep 0.05
    done
    wait "$pid" 2>/dev/null
}

poll() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge "$deadline" ] && return 1
        sleep 0.05
    done
}
