#!/bin/sh
# install_check.sh BUILD_DIR: checks the manual page, `cmake --install` into a
# temporary prefix and the Debian package made by cpack. With INSTALL_DEB=1
# (and root) it also installs the package with dpkg, runs the program from the
# PATH and removes the package again.
set -eu
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
typical=$top/tests/typical.out
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }
say() { echo "install check: $*"; }

# The program at PATH must give the typical transcript.
runs() { printf 'Ada\n7\n' | "$1" | cmp -s - "$typical" || fail "$1 does not give the typical transcript"; }

groff -man -ww -z "$top/doc/worksheet.1" 2>"$tmp/groff"
[ ! -s "$tmp/groff" ] || fail "the manual page has warnings: $(cat "$tmp/groff")"
say "manual page renders without warnings"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
[ -x "$tmp/prefix/bin/worksheet" ] || fail "no bin/worksheet under the prefix"
page=$tmp/prefix/share/man/man1/worksheet.1
[ -f "$page" ] || fail "no share/man/man1/worksheet.1 under the prefix"
runs "$tmp/prefix/bin/worksheet"
MANPAGER=cat MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^EXIT STATUS' || fail "man -l does not show the page"
say "cmake --install: bin/worksheet runs, man -l shows share/man/man1/worksheet.1"

(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/worksheet_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = worksheet ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "package has no description"
dpkg-deb -c "$deb" >"$tmp/contents"
for f in ./usr/bin/worksheet ./usr/share/man/man1/worksheet.1; do
    grep -q " $f\$" "$tmp/contents" || fail "package lacks $f"
done
dpkg-deb -x "$deb" "$tmp/unpacked"
runs "$tmp/unpacked/usr/bin/worksheet"
depends=$(dpkg-deb -f "$deb" Depends)
say "$(basename "$deb"): binary and manual page, unpacked binary runs, depends: ${depends:-none}"

if [ "${INSTALL_DEB:-0}" = 1 ]; then
    dpkg -i "$deb" >/dev/null
    [ "$(command -v worksheet)" = /usr/bin/worksheet ] || fail "worksheet is not on the PATH after dpkg -i"
    runs worksheet
    dpkg -r worksheet >/dev/null
    say "dpkg -i: worksheet runs from the PATH; removed again"
fi
