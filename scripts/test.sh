#!/usr/bin/env bash
# Installs what is missing, builds both programs, and runs every test: the
# Linux suite, the Windows suite under Wine, and the Linux suite's Debug builds
# under sanitizers, each on a virtual X server. Any warning in the program's
# own code fails the build; any failure fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."

export TSR_WARNINGS_AS_ERRORS=ON

# Each stage's time, printed at the end: the whole run must fit CI's limit.
times=()
stage() {   # name, command...
    local name=$1 start=$SECONDS code
    shift
    "$@"
    code=$?
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
    return $code
}
report() {
    echo "== Stage times"
    printf '%s\n' "${times[@]}"
    printf '%5d s  in all\n' "$SECONDS"
}

SECONDS=0
stage "set-up" bash scripts/setup.sh || { report; exit 1; }
stage "Linux build" bash scripts/build.sh || { report; exit 1; }
stage "Windows build" bash scripts/build-windows.sh || { report; exit 1; }

status=0
echo "== Linux suite"
stage "Linux suite" xvfb-run -a ctest --test-dir build --output-on-failure -j2 || status=1
echo "== Windows suite (Wine)"
stage "Windows suite" xvfb-run -a bash scripts/test-windows.sh || status=1
stage "sanitizer builds and suites" xvfb-run -a bash scripts/test-sanitized.sh || status=1
report
exit $status
