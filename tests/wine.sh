#!/bin/sh
# wine.sh start|stop WINE64 PREFIX: starts a Wine of its own in PREFIX, or
# stops it. The server is started first, with every stream on a log file: a
# server that a test's program starts itself inherits that program's pipes and
# holds them open for seconds after the program has ended. A server left up by
# a run that was cut short is stopped first, so that starting works again.
set -eu
export WINEPREFIX=$3 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko to install: a console program needs neither
log=$WINEPREFIX/wine.log
case $1 in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    if ! wineserver -p </dev/null >"$log" 2>&1 || ! "$2" wineboot -i </dev/null >>"$log" 2>&1; then
        echo "wine.sh: Wine did not start in $WINEPREFIX:" >&2
        cat "$log" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
