# Sourced by .ci/run (and by tests/retry_check.sh, which tries it on small
# projects): a workflow whose failed tests get one more run.

# retried_workflow PRESET BUILD_DIR: configures and builds PRESET, whose build
# folder is BUILD_DIR, and runs its tests; when some of them fail, runs those
# tests, and only those, once more. A configure or a build that fails, or a
# test run that fails with no test failed (ctest's own error), fails at once.
retried_workflow() {
    cmake --preset "$1" || return
    cmake --build --preset "$1" || return
    # ctest lists the tests that fail here; an older list must not be taken for it.
    failed_log=$2/Testing/Temporary/LastTestsFailed.log
    rm -f "$failed_log"
    ctest --preset "$1" && return
    if [ ! -s "$failed_log" ]; then
        echo "$1: the tests did not run (no test failed, yet ctest failed)" >&2
        return 1
    fi
    echo "$1: running the failed tests once more: $(cut -d: -f2 "$failed_log" | tr '\n' ' ')"
    ctest --preset "$1" --rerun-failed
}
