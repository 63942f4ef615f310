#!/usr/bin/env bash
# Runs the Windows test suite under Wine, on the X server of the caller (the
# window tests need one). On Windows the settings folder and the default
# install folders are machine-wide places that the tests share, so each test
# runs alone in a Wine prefix: one prefix per core (TSR_WINE_JOBS, when set),
# each a machine of its own, and the test runner hands each test a free one
# (scripts/wine-run.sh.in).
# Each prefix's Wine server is kept running for the whole run, or test
# discovery hangs on its pipe.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

jobs=${TSR_WINE_JOBS:-$(nproc)}
prefixes=(wineprefix)
for ((i = 2; i <= jobs; ++i)); do prefixes+=("wineprefix_$i"); done

prefix_list=build-windows/wine-prefixes.json
{
    printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "wineprefix": [\n'
    for ((i = 0; i < ${#prefixes[@]}; ++i)); do
        printf '    { "id": "%s", "slots": 1 }%s\n' "${prefixes[i]}" "$([ $((i + 1)) -lt ${#prefixes[@]} ] && echo ,)"
    done
    printf '  ] } ] }\n'
} > "$prefix_list"

stop_servers() {
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX=$PWD/build-windows/$prefix wineserver -k 2>/dev/null || true
    done
}
trap stop_servers EXIT
for prefix in "${prefixes[@]}"; do
    (
        export WINEPREFIX=$PWD/build-windows/$prefix
        mkdir -p "$WINEPREFIX"
        wineserver -p
        "$(package_file wine64 /wine/wine64)" wineboot --init >/dev/null 2>&1
    ) &
done
wait

ctest --test-dir build-windows --output-on-failure -j"$jobs" --resource-spec-file "$PWD/$prefix_list" "$@"
