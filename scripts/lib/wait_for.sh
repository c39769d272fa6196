# Sourced by the scripts that start programs and wait for them.
# wait_for COMMAND TENTHS: runs COMMAND (a string, evaluated) every tenth of a second until it
# succeeds (status 0) or TENTHS tenths of a second have passed (status 1).
wait_for() {
    local tries=$2
    while ((tries-- > 0)); do
        if eval "$1" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
