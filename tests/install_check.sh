#!/bin/sh
# install_check.sh BUILD_DIR VERSION: checks what a package build ships: the
# manual page, `cmake --install` into a temporary prefix, and the downloads
# that the build made (the .deb, the static tarball, SHA256SUMS): lintian, the
# contents, owners and modes of both archives, and the programs in them. With
# INSTALL_DEB=1 (and root) it also installs the .deb with dpkg, runs the program
# from the PATH and removes the package again, whatever fails.
set -eu
build=$(cd "$1" && pwd)
version=$2
top=$(cd "$(dirname "$0")/.." && pwd)
typical=$top/tests/typical.out
tmp=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" = 0 ] || dpkg -r worksheet >/dev/null || echo "install check: dpkg -r failed" >&2
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "install check: $*" >&2; exit 1; }
say() { echo "install check: $*"; }

# The program at PATH must give the typical transcript.
runs() { printf 'Ada\n7\n' | "$1" | cmp -s - "$typical" || fail "$1 does not give the typical transcript"; }
# The checker CHECK must pass the program at PATH on the transcripts.
checks() { # CHECK PATH
    "$1" --only transcript "$2" >"$tmp/checked" || fail "$1 does not pass $2: $(tail -n 20 "$tmp/checked")"
}

# The package's listing (mode owner path, one a line) must be exactly `want`.
holds() { # NAME LISTING WANT
    printf '%s\n' "$3" >"$tmp/want"
    printf '%s\n' "$2" | diff -u "$tmp/want" - >"$tmp/diff" || fail "$1 holds other files or modes:
$(cat "$tmp/diff")"
}

groff -man -ww -z "$top/doc/worksheet.1" "$top/doc/worksheet-check.1" 2>"$tmp/groff"
[ ! -s "$tmp/groff" ] || fail "the manual pages have warnings: $(cat "$tmp/groff")"
say "manual pages render without warnings"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
page=$tmp/prefix/share/man/man1/worksheet.1
[ -f "$page" ] || fail "no share/man/man1/worksheet.1 under the prefix"
runs "$tmp/prefix/bin/worksheet"
checks "$tmp/prefix/bin/worksheet-check" "$tmp/prefix/bin/worksheet"
for p in worksheet worksheet-check; do
    MANPAGER=cat MANWIDTH=80 man -l "$tmp/prefix/share/man/man1/$p.1" 2>/dev/null | grep -q '^EXIT STATUS' ||
        fail "man -l does not show the page of $p"
done
docs=$tmp/prefix/share/doc/worksheet
for f in README.md LICENSE NEWS doc/architecture.md doc/benchmark.md doc/building.md doc/learners.md \
    doc/teachers.md doc/class.png doc/report.png doc/slurm-class.sh; do
    cmp -s "$docs/$f" "$top/$f" || fail "cmake --install puts no $f (the project's) in share/doc/worksheet"
done
say "cmake --install: bin/worksheet and bin/worksheet-check run, man -l shows both pages," \
    "share/doc/worksheet holds the README and the guides with their pictures"

# --- The Debian package ---------------------------------------------------
deb=$build/worksheet_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "the build made no $deb"
# With --fail-on none, lintian exits non-zero only when it fails of itself
# (an unreadable package, a run-time error): then it checked nothing, and
# what it says tells why. The tags it finds are judged here.
status=0
lintian --fail-on none --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err" || status=$?
[ "$status" = 0 ] ||
    fail "lintian failed (exit status $status), so it checked nothing: $(cat "$tmp/lintian.err" "$tmp/lintian")"
if grep -E '^[EW]: ' "$tmp/lintian" >&2; then
    fail "lintian finds errors or warnings in $(basename "$deb")"
fi
say "lintian: no error, no warning$( [ -s "$tmp/lintian" ] && printf ' (%s)' "$(tr '\n' ' ' <"$tmp/lintian")")"

for field in Package:worksheet Version:$version Architecture:$(dpkg --print-architecture); do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "the package's ${field%%:*} is not ${field#*:}"
done
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in *libc6*) ;; *) fail "Depends does not name libc6: $depends" ;; esac
holds "$(basename "$deb")" "$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')" "\
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/worksheet
-rwxr-xr-x root/root ./usr/bin/worksheet-check
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/worksheet/
-rw-r--r-- root/root ./usr/share/doc/worksheet/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/worksheet/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/worksheet-check.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/worksheet.1.gz"
dpkg-deb -x "$deb" "$tmp/deb"
bin=$tmp/deb/usr/bin/worksheet
runs "$bin"
checks "$tmp/deb/usr/bin/worksheet-check" "$bin"
for b in "$bin" "$tmp/deb/usr/bin/worksheet-check"; do
    readelf -d "$b" | grep -q NEEDED || fail "the packaged $(basename "$b") is not linked dynamically"
    ! readelf -S "$b" | grep -q '\.symtab' || fail "the packaged $(basename "$b") is not stripped"
done
zcat "$tmp/deb/usr/share/doc/worksheet/changelog.gz" | head -n 1 | grep -qF "worksheet ($version)" ||
    fail "the changelog's top entry is not $version"
say "$(basename "$deb"): lintian-clean, dynamic and stripped, runs; Depends: $depends"

# --- The static tarball -----------------------------------------------------
tarball=$build/worksheet-$version-linux-$(uname -m).tar.gz
sh "$top/tests/archive_check.sh" "$tarball"
tar -xzOf "$tarball" "worksheet-$version-linux-$(uname -m)/bin/worksheet" >"$tmp/static"
! readelf -d "$tmp/static" | grep -q NEEDED || fail "the tarball's program is not static"
tar -xzOf "$tarball" "worksheet-$version-linux-$(uname -m)/bin/worksheet-check" >"$tmp/static"
! readelf -d "$tmp/static" | grep -q NEEDED || fail "the tarball's checker is not static"
# archive_check.sh has run `sha256sum -c`; the package must be listed too.
grep -q "  $(basename "$deb")\$" "$build/SHA256SUMS" || fail "SHA256SUMS does not list $(basename "$deb")"
say "the tarball's programs are static; SHA256SUMS lists the package too"

if [ "${INSTALL_DEB:-0}" = 1 ] && dpkg-query -W worksheet >/dev/null 2>&1; then
    say "a worksheet package is installed already: not installing over it (nor removing it)"
elif [ "${INSTALL_DEB:-0}" = 1 ]; then
    installed=1
    dpkg -i "$deb" >/dev/null
    [ "$(command -v worksheet)" = /usr/bin/worksheet ] || fail "worksheet is not on the PATH after dpkg -i"
    runs worksheet
    checks worksheet-check worksheet
    MANPAGER=cat man worksheet 2>/dev/null | grep -q '^EXIT STATUS' || fail "man worksheet shows no page"
    MANPAGER=cat man worksheet-check 2>/dev/null | grep -q '^EXIT STATUS' || fail "man worksheet-check shows no page"
    say "dpkg -i: worksheet runs from the PATH and man worksheet shows its page; removing it again"
fi
