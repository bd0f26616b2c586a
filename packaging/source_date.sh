#!/bin/sh
# source_date.sh SOURCE: prints the time that every timestamp in a download
# carries: SOURCE_DATE_EPOCH when it is set, else midnight (UTC) of the release
# date of the top entry in SOURCE/NEWS, as Debian takes it from its changelog.
# Never git's: a tree with or without .git, owned by anyone, gives the same.
set -eu
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
    exit 0
fi
day=$(sed -n 's/^\* [^ ]* (\([0-9-]*\))$/\1/p' "$1/NEWS" | head -n 1)
[ -n "$day" ] || { echo "source_date: no dated entry at the top of $1/NEWS" >&2; exit 1; }
date -u -d "$day" +%s
