#!/bin/sh
# archive_check.sh ARCHIVE [LAUNCHER]: checks a download made by
# packaging/artefacts.sh: its layout, owners and modes, that SHA256SUMS beside
# it lists it and passes `sha256sum -c`, and that the program in it, started
# (under LAUNCHER, for another platform) on "Ada" and 7, gives the typical
# transcript in its platform's bytes.
set -eu
archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
launcher=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "archive check: $*" >&2; exit 1; }

[ -f "$archive" ] || fail "there is no $archive"
file=$(basename "$archive")
case $file in
*.tar.gz)
    name=${file%.tar.gz}
    listing=$(tar --numeric-owner -tvzf "$archive" | awk '{ print $1, $2, $6 }')
    want="drwxr-xr-x 0/0 $name/
-rw-r--r-- 0/0 $name/LICENSE
-rw-r--r-- 0/0 $name/NEWS
-rw-r--r-- 0/0 $name/README.md
drwxr-xr-x 0/0 $name/bin/
-rwxr-xr-x 0/0 $name/bin/worksheet
-rwxr-xr-x 0/0 $name/bin/worksheet-check
drwxr-xr-x 0/0 $name/doc/
-rw-r--r-- 0/0 $name/doc/architecture.md
-rw-r--r-- 0/0 $name/doc/benchmark.md
-rw-r--r-- 0/0 $name/doc/building.md
-rw-r--r-- 0/0 $name/doc/class.png
-rw-r--r-- 0/0 $name/doc/learners.md
-rw-r--r-- 0/0 $name/doc/report.png
-rw-r--r-- 0/0 $name/doc/slurm-class.sh
-rw-r--r-- 0/0 $name/doc/teachers.md
drwxr-xr-x 0/0 $name/share/
drwxr-xr-x 0/0 $name/share/man/
drwxr-xr-x 0/0 $name/share/man/man1/
-rw-r--r-- 0/0 $name/share/man/man1/worksheet-check.1
-rw-r--r-- 0/0 $name/share/man/man1/worksheet.1"
    tar -xzf "$archive" -C "$tmp"
    program=$tmp/$name/bin/worksheet
    checker=$tmp/$name/bin/worksheet-check
    cp "$top/tests/typical.out" "$tmp/typical"
    ;;
*.zip)
    # A zip keeps no owner (zip -X): only the modes are checked.
    name=${file%.zip}
    listing=$(unzip -Z "$archive" | awk '$1 ~ /^[-d][-r][-w][-x]/ { print $1, $NF }')
    want="drwxr-xr-x $name/
-rw-r--r-- $name/LICENSE
-rw-r--r-- $name/NEWS
-rw-r--r-- $name/README.md
drwxr-xr-x $name/doc/
-rw-r--r-- $name/doc/architecture.md
-rw-r--r-- $name/doc/benchmark.md
-rw-r--r-- $name/doc/building.md
-rw-r--r-- $name/doc/class.png
-rw-r--r-- $name/doc/learners.md
-rw-r--r-- $name/doc/report.png
-rw-r--r-- $name/doc/slurm-class.sh
-rw-r--r-- $name/doc/teachers.md
-rwxr-xr-x $name/worksheet-check.exe
-rwxr-xr-x $name/worksheet.exe"
    unzip -q "$archive" -d "$tmp"
    program=$tmp/$name/worksheet.exe
    checker=$tmp/$name/worksheet-check.exe
    sed 's/$/\r/' "$top/tests/typical.out" >"$tmp/typical" # text mode: CR LF
    ;;
*) fail "$file is neither a .tar.gz nor a .zip" ;;
esac

printf '%s\n' "$want" >"$tmp/want"
printf '%s\n' "$listing" | diff -u "$tmp/want" - >"$tmp/diff" ||
    fail "$file holds other files, owners or modes: $(cat "$tmp/diff")"
for f in LICENSE README.md doc/architecture.md doc/benchmark.md doc/building.md doc/learners.md \
    doc/teachers.md doc/class.png doc/report.png doc/slurm-class.sh; do
    cmp -s "$tmp/$name/$f" "$top/$f" || fail "the $f in $file is not the project's"
done

# shellcheck disable=SC2086 # the launcher is one word or none
printf 'Ada\n7\n' | $launcher "$program" >"$tmp/out" 2>"$tmp/err" ||
    fail "the program in $file exits with status $? ($launcher $program)"
cmp -s "$tmp/out" "$tmp/typical" || fail "the program in $file does not give the typical transcript"
[ ! -s "$tmp/err" ] || fail "the program in $file writes to standard error: $(head -c 200 "$tmp/err")"
# The checker in the download passes the program beside it, run from the
# download's folder (each under the emulator, for another Linux: an emulated
# checker starts the emulator; a Windows checker starts worksheet.exe itself).
case $file in
*.zip) set -- worksheet.exe ;;
*) set -- $launcher "$program" ;;
esac
# shellcheck disable=SC2086
(cd "$(dirname "$program")" && $launcher "$checker" --only transcript --only streams -- "$@") \
    >"$tmp/checked" ||
    fail "the checker in $file does not pass the program beside it: $(tail -n 20 "$tmp/checked")"

sums=$(dirname "$archive")/SHA256SUMS
grep -q "  $file\$" "$sums" || fail "$sums does not list $file"
(cd "$(dirname "$archive")" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c $sums fails"
echo "archive check: $file: layout and modes; the program runs${launcher:+ under $launcher} and passes its checker; SHA256SUMS passes"
