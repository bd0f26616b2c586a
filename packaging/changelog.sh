#!/bin/sh
# changelog.sh NEWS MAINTAINER: writes NEWS as a Debian changelog on standard
# output, one entry for each "* VERSION (YYYY-MM-DD)" heading, each paragraph
# under it a bullet, so that the package's changelog is NEWS itself. Releases
# of one day are a minute apart, each later than the one below it, as Debian
# wants the dates to grow.
set -eu
awk -v who="$2" '
function flush_par() {
    if (par == "") return
    n = split(par, w, " "); line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(w[i]) > 78) { body[count] = body[count] line "\n"; line = "   " }
        line = line " " w[i]
    }
    body[count] = body[count] line "\n"; par = ""
}
/^\* [^ ]+ \([0-9-]+\)$/ {
    flush_par(); count++; version[count] = $2; day[count] = substr($3, 2, length($3) - 2); next
}
count == 0 { next }
/^[ \t]*$/ { flush_par(); next }
{ par = par " " $0 }
END {
    flush_par()
    for (k = 1; k <= count; k++) {
        later = 0
        for (j = k + 1; j <= count; j++) later += day[j] == day[k]
        cmd = "date -u -d " day[k] " +%s"; cmd | getline t; close(cmd)
        cmd = "date -u -d @" (t + 60 * later) " -R"; cmd | getline stamp; close(cmd)
        printf "worksheet (%s) unstable; urgency=medium\n\n%s\n -- %s  %s\n", version[k], body[k], who, stamp
        if (k < count) printf "\n"
    }
}
' "$1"
