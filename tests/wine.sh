#!/bin/sh
# wine.sh start|stop WINE64 PREFIX: starts a Wine of its own in PREFIX, or
# stops it. The server is started first, with every stream on /dev/null: a
# server that a test's program starts itself inherits that program's pipes and
# holds them open for seconds after the program has ended.
set -eu
export WINEPREFIX=$3 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko to install: a console program needs neither
case $1 in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    "$2" wineboot -i </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
