#!/bin/sh
# changelog.sh NEWS MAINTAINER: writes NEWS as a Debian changelog on standard
# output, one entry for each "* VERSION (YYYY-MM-DD)" heading, each paragraph
# under it a bullet, so that the package's changelog is NEWS itself.
set -eu
awk -v who="$2" '
function flush_par() {
    if (par == "") return
    n = split(par, w, " "); line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(w[i]) > 78) { body = body line "\n"; line = "   " }
        line = line " " w[i]
    }
    body = body line "\n"; par = ""
}
function flush_entry() {
    flush_par()
    if (version == "") return
    cmd = "date -u -d " date " -R"; cmd | getline stamp; close(cmd)
    printf "worksheet (%s) unstable; urgency=medium\n\n%s\n -- %s  %s\n\n", version, body, who, stamp
    body = ""
}
/^\* [^ ]+ \([0-9-]+\)$/ {
    flush_entry(); version = $2; date = substr($3, 2, length($3) - 2); next
}
version == "" { next }
/^[ \t]*$/ { flush_par(); next }
{ par = par " " $0 }
END { flush_entry() }
' "$1" | sed '$d'
