#!/bin/sh
# dist_check.sh DIST VERSION: the folder that `cmake --workflow --preset dist`
# makes holds the four downloads, one SHA256SUMS that lists them all and
# passes `sha256sum -c`, and a BUILDINFO; and the static Linux programs in the
# tarballs are static-pie.
set -eu
dist=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "dist check: $*" >&2; exit 1; }
want="worksheet-$version-linux-aarch64.tar.gz
worksheet-$version-linux-x86_64.tar.gz
worksheet-$version-windows-x86_64.zip
worksheet_${version}_$(dpkg --print-architecture).deb"
[ "$(awk '{ print $2 }' "$dist/SHA256SUMS")" = "$want" ] ||
    fail "SHA256SUMS lists $(awk '{ print $2 }' "$dist/SHA256SUMS" | tr '\n' ' '), not the four downloads"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"
for field in Version Commit Source-Date-Epoch Installed-Build-Depends; do
    grep -q "^$field:" "$dist/BUILDINFO" || fail "BUILDINFO has no $field"
done
grep -q "^ g++-12 (= " "$dist/BUILDINFO" || fail "BUILDINFO does not name the compiler's version"
for arch in x86_64 aarch64; do
    top=worksheet-$version-linux-$arch
    tar -xzf "$dist/$top.tar.gz" -C "$tmp"
    for program in worksheet worksheet-check; do
        file "$tmp/$top/bin/$program" | grep -q 'static-pie linked' ||
            fail "$top/bin/$program is not static-pie: $(file -b "$tmp/$top/bin/$program")"
    done
done
echo "dist check: four downloads, SHA256SUMS passes, BUILDINFO; the static programs are static-pie"
