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

# Under Wine a test spends its time in the Wine server, each system call a
# round trip, so the Windows suite runs one test at a time, in the background
# on an X server of its own, while the Linux suites and the sanitizer builds
# take the rest of the machine. Its output is printed whole when it ends.
windows_log=build-windows/suite.log
(
    stage "Windows suite, beside the Linux suites" \
        env TSR_WINE_JOBS=1 xvfb-run -a -n 200 bash scripts/test-windows.sh > "$windows_log" 2>&1
    code=$?
    printf '%s\n' "${times[-1]}" > "$windows_log.time"
    exit $code
) &
windows_suite=$!

echo "== Linux suite"
stage "Linux suite" xvfb-run -a ctest --test-dir build --output-on-failure -j2 || status=1
stage "sanitizer builds and suites" xvfb-run -a bash scripts/test-sanitized.sh || status=1

echo "== Windows suite (Wine), run beside the Linux suites"
wait $windows_suite || status=1
cat "$windows_log"
times+=("$(cat "$windows_log.time")")
report
exit $status
