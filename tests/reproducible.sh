#!/bin/sh
# reproducible.sh PRESET...: builds the downloads of each preset from two fresh
# clones of this commit, in folders of different names and at different times,
# and fails unless every file that SHA256SUMS lists is the same in both. It
# names each file that differs and, where diffoscope is installed, shows how.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
for side in a "second-clone-of-worksheet"; do
    git clone -q "$top" "$tmp/$side"
    for preset in "$@"; do
        (cd "$tmp/$side" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null && cmake --build --preset "$preset" >/dev/null) ||
            { echo "reproducible: the $preset build failed in $tmp/$side" >&2; exit 1; }
    done
    sleep 1 # and at another time
done
for preset in "$@"; do
    a=$tmp/a/build/$preset
    b=$tmp/second-clone-of-worksheet/build/$preset
    for f in $(awk '{ print $2 }' "$a/SHA256SUMS") SHA256SUMS; do
        if cmp -s "$a/$f" "$b/$f"; then
            echo "reproducible: $preset/$f: the same in both builds"
        else
            echo "reproducible: $preset/$f differs between two builds of one commit" >&2
            fail=1
            if command -v diffoscope >/dev/null; then diffoscope "$a/$f" "$b/$f" >&2 || true; fi
        fi
    done
done
exit $fail
