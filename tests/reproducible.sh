#!/bin/sh
# reproducible.sh PRESET...: builds the downloads of each preset twice, in
# folders of different names and depths and at different times: from a fresh
# clone of this commit (in the preset's build folder), and from a copy of its
# files with no .git (owned, as root, by another user; built in a folder of
# another name and depth, outside the source). Fails unless every file that
# SHA256SUMS lists, and SHA256SUMS itself, is the same in both; names each file
# that differs and, where diffoscope is installed, shows how.
#
# --built: the clone's side is this tree's own build of each preset (in
# build/PRESET, made a moment ago), where the tree is a clean checkout of its
# commit, as CI's is; the downloads are then built once more, not twice. For
# dist, which gathers the downloads of the package, windows and aarch64
# presets, the clone's side is those three builds, gathered as dist gathers
# them: so the release is built once in all, from the copy, where dist's own
# check (tests/dist_check.sh) runs too.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sides="clone copy-without-git"
built_here=0
if [ "${1:-}" = --built ]; then
    shift
    if [ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
        built_here=1
        sides=copy-without-git
        for preset in "$@"; do
            [ "$preset" = dist ] && made="package windows aarch64" || made=$preset
            for p in $made; do
                [ -f "$top/build/$p/SHA256SUMS" ] ||
                    { echo "reproducible: --built, but $top/build/$p has no SHA256SUMS" >&2; exit 1; }
            done
        done
    else
        echo "reproducible: the tree has changes of its own: built from a fresh clone instead"
    fi
fi
[ "$built_here" = 1 ] || git clone -q "$top" "$tmp/clone"
mkdir "$tmp/copy-without-git"
git -C "$top" archive HEAD | tar -x -C "$tmp/copy-without-git"
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    chown -R nobody "$tmp/copy-without-git"
fi
# The build folder of PRESET on SIDE.
built() { # SIDE PRESET
    case $1 in
    copy-without-git) echo "$tmp/elsewhere/at/another/depth/$2-out" ;;
    clone) if [ "$built_here" = 0 ]; then echo "$tmp/clone/build/$2"
        elif [ "$2" = dist ]; then echo "$tmp/clone-dist"; else echo "$top/build/$2"; fi ;;
    esac
}
if [ "$built_here" = 1 ]; then # dist's downloads from this tree's builds, and one SHA256SUMS
    mkdir "$tmp/clone-dist"
    for preset in package windows aarch64; do
        for f in $(awk '{ print $2 }' "$top/build/$preset/SHA256SUMS"); do
            ln -s "$top/build/$preset/$f" "$tmp/clone-dist/$f"
        done
    done
    # shellcheck disable=SC2046 # the names hold no spaces
    sums=$(cd "$tmp/clone-dist" && sha256sum $(ls | LC_ALL=C sort))
    printf '%s\n' "$sums" >"$tmp/clone-dist/SHA256SUMS"
fi
for side in $sides; do
    for preset in "$@"; do
        build=$(built "$side" "$preset")
        (cd "$tmp/$side" && cmake --preset "$preset" -B "$build" -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build "$build" >/dev/null) ||
            { echo "reproducible: the $preset build failed in $build" >&2; exit 1; }
        [ "$preset" != dist ] || (cd "$build" && ctest --output-on-failure) ||
            { echo "reproducible: the $preset build in $build fails its check" >&2; exit 1; }
    done
    sleep 1 # and at another time
done
fail=0
for preset in "$@"; do
    a=$(built clone "$preset")
    for side in $sides; do
        [ "$side" != clone ] || continue
        b=$(built "$side" "$preset")
        for f in $(awk '{ print $2 }' "$a/SHA256SUMS") SHA256SUMS; do
            if cmp -s "$a/$f" "$b/$f"; then
                echo "reproducible: $preset/$f: the same from the clone and from the $side"
            else
                echo "reproducible: $preset/$f differs between the clone and the $side" >&2
                fail=1
                if command -v diffoscope >/dev/null; then diffoscope "$a/$f" "$b/$f" >&2 || true; fi
            fi
        done
    done
done
exit $fail
