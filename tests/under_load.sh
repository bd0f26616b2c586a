#!/bin/sh
# under_load.sh [-n SPINNERS] COMMAND...: runs COMMAND while SPINNERS processes
# (by default one for each core that this shell may use) spin at the same
# priority, then ends the spinners by their process ids and exits with
# COMMAND's status. Shows that the tests pass on a machine that is busy too:
#   sh tests/under_load.sh ctest --preset dev
set -eu
spinners=$(nproc)
if [ "${1:-}" = -n ]; then
    spinners=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: under_load.sh [-n SPINNERS] COMMAND..." >&2; exit 2; }
pids=""
stop() {
    # shellcheck disable=SC2086 # a list of numbers
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    pids=""
}
trap stop EXIT
trap 'stop; exit 130' INT TERM HUP
i=0
while [ "$i" -lt "$spinners" ]; do
    sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
done
echo "under load: $spinners spinners (process ids$pids)"
status=0
"$@" || status=$?
stop
exit $status
