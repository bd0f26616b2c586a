#!/bin/sh
# retry_check.sh: the retried workflow of .ci/run (.ci/retry.sh), run on
# small projects made here: a build that fails, a test run that fails with
# no test to run, a test that fails every time, and one that fails once (the
# first two with a list of failed tests left by an earlier run). Each test of them
# notes each of its runs, to show which tests the retry ran again.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$top/.ci/retry.sh"
bad=0

# project NAME CMAKE_LINES: a project with one preset, p, built in NAME/build.
project() {
    mkdir -p "$tmp/$1"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(%s NONE)\nenable_testing()\n%s\n' \
        "$1" "$2" >"$tmp/$1/CMakeLists.txt"
    cat >"$tmp/$1/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [{"name": "p", "generator": "Ninja", "binaryDir": "${sourceDir}/build"}],
  "buildPresets": [{"name": "p", "configurePreset": "p"}],
  "testPresets": [{"name": "p", "configurePreset": "p", "execution": {"noTestsAction": "error"}}],
  "workflowPresets": [{"name": "p", "steps": [{"type": "configure", "name": "p"},
    {"type": "build", "name": "p"}, {"type": "test", "name": "p"}]}]
}
EOF
}
# A test that notes its run in runs.log and passes (or, with `false`, fails).
noted() { # NAME [false]
    printf 'add_test(NAME %s COMMAND sh -c "echo %s >>runs.log; %s")\n' "$1" "$1" "${2:-true}"
}

# A list of failed tests left by an earlier run, naming a test that passes.
stale() { # NAME
    mkdir -p "$tmp/$1/build/Testing/Temporary"
    echo "1:steady" >"$tmp/$1/build/Testing/Temporary/LastTestsFailed.log"
}

project broken "$(noted steady)
add_custom_target(broken ALL COMMAND false)"
stale broken
project none_ran "# no tests: ctest fails of itself"
stale none_ran
project failing "$(noted steady)
$(noted always false)"
project flaky "$(noted steady)
$(noted once '[ -e once ] || { touch once; false; }')"

# NAME, what retried_workflow must end with, and the tests' runs, in order.
while read -r name want runs; do
    status=0
    (cd "$tmp/$name" && retried_workflow p "$tmp/$name/build") >"$tmp/$name.out" 2>&1 || status=$?
    got=passes
    [ "$status" = 0 ] || got=fails
    seen=-
    [ ! -e "$tmp/$name/build/runs.log" ] || seen=$(tr '\n' ',' <"$tmp/$name/build/runs.log")
    if [ "$got" != "$want" ] || [ "$seen" != "$runs" ]; then
        echo "retry check: $name: the workflow $got (not $want), the runs were '$seen' (not '$runs'):" >&2
        cat "$tmp/$name.out" >&2
        bad=1
    else
        echo "retry check: $name: the workflow $got, the runs were '$seen'"
    fi
done <<'EOF'
broken fails -
none_ran fails -
failing fails steady,always,always,
flaky passes steady,once,once,
EOF
exit $bad
