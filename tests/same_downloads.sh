#!/bin/sh
# same_downloads.sh DIST BUILD...: every download that a build folder lists
# in its SHA256SUMS (the package, windows and aarch64 presets' builds, say) is
# byte for byte the one of the same name in DIST (the dist preset's folder),
# which was built from the same source in other folders. Prints the sums.
set -eu
dist=$1
shift
fail=0
for build in "$@"; do
    for f in $(awk '{ print $2 }' "$build/SHA256SUMS"); do
        if cmp -s "$build/$f" "$dist/$f"; then
            echo "same downloads: $(cd "$build" && sha256sum "$f") (in $build and in $dist)"
        else
            echo "same downloads: $f differs between $build and $dist" >&2
            fail=1
            if command -v diffoscope >/dev/null; then diffoscope "$build/$f" "$dist/$f" >&2 || true; fi
        fi
    done
done
exit $fail
