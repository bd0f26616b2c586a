#!/bin/sh
# dist.sh SOURCE OUT: makes every download of a release in OUT: the builds of
# the presets package, windows and aarch64 (in OUT/builds, without their
# tests), their downloads gathered in OUT with one SHA256SUMS for them all,
# and a BUILDINFO that says what made them, so that a rebuild can be set up to
# match (as Debian's .buildinfo files do).
set -eu
src=$(cd "$1" && pwd)
out=$2
mkdir -p "$out/builds"
out=$(cd "$out" && pwd)
export LC_ALL=C TZ=UTC
SOURCE_DATE_EPOCH=$(sh "$src/packaging/source_date.sh" "$src")
export SOURCE_DATE_EPOCH

made=
for preset in package windows aarch64; do
    build=$out/builds/$preset
    (cd "$src" && cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build "$build" >/dev/null) ||
        { echo "dist: the $preset build failed (cmake --build $build shows why)" >&2; exit 1; }
    for f in $(awk '{ print $2 }' "$build/SHA256SUMS"); do
        cp "$build/$f" "$out/$f"
        made="$made $f"
    done
done
# shellcheck disable=SC2086 # the names hold no spaces
(cd "$out" && sha256sum $(printf '%s\n' $made | sort)) >"$out/SHA256SUMS"

# What made them: the commit (where git knows it), the time every timestamp
# carries, and the exact versions of the tools.
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null || echo "unknown (no git)")
{
    echo "Source: worksheet"
    echo "Version: $(sed -n 's/^\* \([^ ]*\) (.*$/\1/p' "$src/NEWS" | head -n 1)"
    echo "Commit: $commit"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ))"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Downloads:"
    for f in $(printf '%s\n' $made | sort); do echo " $f"; done
    echo "Installed-Build-Depends:"
    for p in g++-12 gcc-12 libstdc++-12-dev libc6-dev binutils g++-mingw-w64-x86-64-posix \
        gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
        g++-aarch64-linux-gnu gcc-12-aarch64-linux-gnu libstdc++-12-dev-arm64-cross \
        libc6-dev-arm64-cross binutils-aarch64-linux-gnu libcli11-dev nlohmann-json3-dev \
        libtomlplusplus-dev dpkg dpkg-dev cmake ninja-build zip gzip tar coreutils; do
        dpkg-query -W -f=' ${Package} (= ${Version}),\n' "$p" 2>/dev/null || echo " $p (not installed),"
    done
    # libseccomp, linked into the checkers: one for each architecture.
    for p in "libseccomp-dev:$(dpkg --print-architecture)" libseccomp-dev:arm64; do
        dpkg-query -W -f=' ${binary:Package} (= ${Version}),\n' "$p" 2>/dev/null ||
            echo " $p (not installed),"
    done | sed '$ s/,$//'
} >"$out/BUILDINFO"
echo "dist: $(printf '%s\n' $made | wc -l) downloads, SHA256SUMS and BUILDINFO in $out"
