#!/usr/bin/env bash
# Plug-ins a host holds while the Windows program updates or removes them,
# under Wine, with a small holder program in the suite's own prefix. Judged as
# a deployment tool judges it: exit code, log, what is on disk before and
# after the restart (wineboot -r carries out the system's pending operations).
#
#   wine_held_test.sh EXE WINE_RUN HOLDER_EXE
set -u
exe=$1
wine_run=$2
holder=$3

failed=0
fail() { echo "FAIL: $*"; failed=1; }

prefix=$("$wine_run" --print-prefix)
common="$prefix/drive_c/Program Files/Common Files"
vst3="$common/VST3" vst2="$common/VST2" clap="$common/CLAP"
settings="$prefix/drive_c/ProgramData/Tessarine"
scratch_windows='C:\tsr-held' scratch="$prefix/drive_c/tsr-held"
log_windows="$scratch_windows\\run.log" log="$scratch/run.log"
session='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'
holders=()

release() {
    mkdir -p "$scratch" && touch "$scratch/release"
    for pid in "${holders[@]}"; do wait "$pid" 2>/dev/null; done
    holders=()
    rm -f "$scratch/release" "$scratch/ready"
}
cleanup() {
    release
    rm -rf "$scratch" "$settings" "$vst3/Vantorix3.vst3" "$vst2/Vantorix3.dll" "$clap/Vantorix3.clap" \
           "$vst3"/.Vantorix3.* "$vst2"/.Vantorix3.* "$clap"/.Vantorix3.* "$prefix/drive_c/Program Files/Tessarine"
    "$wine_run" reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1
}
trap cleanup EXIT
cleanup
mkdir -p "$scratch"

# Holds FILE (a Windows path) as MODE until released; returns once it is held.
hold() {
    "$wine_run" "$holder" "$1" "$2" "$scratch_windows\\ready" "$scratch_windows\\release" >/dev/null 2>&1 &
    holders+=($!)
    for _ in $(seq 1 200); do [ -e "$scratch/ready" ] && return 0; sleep 0.05; done
    fail "the holder never held $1"
}
run() { "$wine_run" "$exe" "$@" "/LOG=$log_windows" >/dev/null 2>&1; }
# The shell keeps an exit code's lowest byte: 3010 arrives as 194.
is_code() { [ "$1" = "$(( $2 % 256 ))" ]; }
pending() { "$wine_run" reg query "$session" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r'; }
says() { grep -qF -- "$1" "$log" || fail "the log does not say '$1': $(cat "$log")"; }

run /VERYSILENT /COMPONENTS=vst3,vst2,clap; code=$?
[ "$code" = 0 ] || fail "the first install gave $code"
common_windows='C:\Program Files\Common Files'

# Updates the VST2, timed: the whole run and the format's own time from the log.
update_vst2() {
    local start; start=$(date +%s%N)
    run /VERYSILENT /COMPONENTS=vst2; code=$?
    run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    took=$(grep -o "VST2: installed in [0-9.]* s" "$log" | grep -o "[0-9.]* s")
}

# 1. Loaded by a host (delete sharing): updated now, exit 0; the old copy
# waits in the gone folder and goes at the restart.
hold "$common_windows\\VST2\\Vantorix3.dll" loaded
update_vst2; held_ms=$run_ms held_took=$took
[ "$code" = 0 ] || fail "updating a loaded VST2 gave $code, not 0"
says "; the copy in use by "
says "goes at the next restart"
says "VST2: at the next restart: remove "
[ -f "$vst2/Vantorix3.dll" ] || fail "the VST2 is not in place"
[ -d "$vst2/.Vantorix3.dll.tsr-gone" ] || fail "no gone folder holds the loaded copy: $(ls -a "$vst2")"
[ -e "$vst2/.Vantorix3.dll.tsr-work" ] && fail "the working folder stayed"
pending | grep -qi 'tsr-gone' || fail "the held copy's removal is not pending: $(pending)"
release

update_vst2
[ "$code" = 0 ] || fail "updating a free VST2 gave $code"
echo "update of VST2 under Wine, held then free: the format $held_took and $took, the whole run $held_ms ms and $run_ms ms"

# 2. Read by a host (no delete sharing): exit 3010; the old item stays whole
# until the restart, then the new one is in place and nothing else.
printf 'old copy' > "$vst3/Vantorix3.vst3/Contents/Resources/old-copy.txt"
hold "$common_windows\\VST3\\Vantorix3.vst3\\Contents\\x86_64-win\\Vantorix3.vst3" read
run /VERYSILENT /COMPONENTS=vst3; code=$?
is_code "$code" 3010 || fail "updating a VST3 a host reads gave $code, not 3010"
says "VST3: finishes at the next restart (in use by "
says "Exit code: 3010"
[ -f "$vst3/Vantorix3.vst3/Contents/Resources/old-copy.txt" ] || fail "the old VST3 was changed before the restart"
[ -f "$vst3/Vantorix3.vst3/Contents/x86_64-win/Vantorix3.vst3" ] || fail "the old VST3 lost its binary before the restart"
[ -d "$vst3/.Vantorix3.vst3.tsr-work/pending" ] || fail "no pending copy waits: $(ls -a "$vst3")"

# A second run before the restart takes back the first one's operations.
run /VERYSILENT /COMPONENTS=vst3; code=$?
is_code "$code" 3010 || fail "the second run before the restart gave $code"
says "VST3: no longer at the next restart: "
count=$(pending | grep -o 'Vantorix3.vst3.tsr-work\\\\old' | wc -l)

# 3. Uninstalled while read: exit 3010; removed at the restart.
hold "$common_windows\\CLAP\\Vantorix3.clap" read
run /VERYSILENT /UNINSTALL /COMPONENTS=clap; code=$?
is_code "$code" 3010 || fail "removing a CLAP a host reads gave $code, not 3010"
says "CLAP: is removed at the next restart (in use by "
[ -f "$clap/Vantorix3.clap" ] || fail "the held CLAP went before the restart"

release
"$wine_run" wineboot -r >/dev/null 2>&1
sleep 1

[ -f "$vst3/Vantorix3.vst3/Contents/x86_64-win/Vantorix3.vst3" ] || fail "no VST3 binary after the restart: $(find "$vst3" | head)"
[ -e "$vst3/Vantorix3.vst3/Contents/Resources/old-copy.txt" ] && fail "the old VST3 is still in place after the restart"
find "$vst3/Vantorix3.vst3" -name '*.tsr-hidden' | grep -q . && fail "hidden names left in the VST3 after the restart"
ls -a "$vst3" "$vst2" "$clap" | grep -q 'tsr-' && fail "working folders left after the restart: $(ls -a "$vst3" "$vst2" "$clap")"
[ -e "$clap/Vantorix3.clap" ] && fail "the CLAP is still there after the restart"
pending | grep -qi 'Vantorix3' && fail "operations of the product still pending after the restart: $(pending)"

run /VERYSILENT /COMPONENTS=vst3; code=$?
[ "$code" = 0 ] || fail "a run after the restart gave $code"
grep -q "VST3: folder .*; found v3.3.0.0 INSTALLED" "$log" || fail "the VST3 is not the new version after the restart: $(cat "$log")"

[ "$failed" = 0 ] && echo "held plug-ins: ok"
exit $failed
