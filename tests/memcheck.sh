#!/bin/sh
# memcheck.sh PROGRAM [NAME_BYTES]: runs PROGRAM under valgrind's memcheck on a
# name and a count (the name "Ada", or NAME_BYTES bytes of "n") and fails on any
# memory error or leak.
set -eu
program=$1
bytes=${2:-}
{
    if [ -n "$bytes" ]; then head -c "$bytes" /dev/zero | tr '\0' n; else printf Ada; fi
    printf '\n7\n'
} | valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --suppressions="$(dirname "$0")/memcheck.supp" "$program" >/dev/null
