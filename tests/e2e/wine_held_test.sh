#!/usr/bin/env bash
# Plug-ins a host holds while the Windows program updates or removes them,
# under Wine, with a small holder program in the suite's own prefix. Judged as
# a deployment tool judges it: exit code, log, what is on disk before and
# after the restart (wineboot -r carries out the system's pending operations).
#
#   wine_held_test.sh EXE WINE_RUN HOLDER_EXE
set -u
shopt -s extglob
exe=$1
wine_run=$2
holder=$3

failed=0
fail() { echo "FAIL: $*"; failed=1; }

prefix=$("$wine_run" --print-prefix)
common="$prefix/drive_c/Program Files/Common Files"
vst3="$common/VST3" vst2="$common/VST2" clap="$common/CLAP"
settings="$prefix/drive_c/ProgramData/Tessarine"
restart="$prefix/drive_c/.tsr-restart" victim="$prefix/drive_c/victim"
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
    rm -rf "$scratch" "$settings" "$restart" "$victim" "$vst3/Vantorix3.vst3" "$vst2/Vantorix3.dll" "$clap/Vantorix3.clap" \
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
# Nothing of the program's is left beside the item, only the item itself.
alone() { [ "$(ls -A "$1")" = "$2" ] || fail "beside $2 in $1: $(ls -A "$1")"; }
# The paths pending, one a line, from an export of the value (reg query runs
# its strings together).
pending_paths() {
    rm -f "$scratch/session.reg"
    "$wine_run" reg export "$session" "$scratch_windows\\session.reg" /y >/dev/null 2>&1
    python3 - "$scratch/session.reg" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read().replace("\\\n", "")
found = re.search(r'"PendingFileRenameOperations"=hex\(7\):([0-9a-f,\s]*)', text)
data = bytes(int(b, 16) for b in re.findall(r"[0-9a-f]{2}", found.group(1))) if found else b""
for path in data.decode("utf-16-le").split("\0"):
    if path:
        print(path)
PY
}
# The paths pending that are neither in the restart folder nor an item.
only_in_restart_folder() {
    pending_paths | while read -r path; do
        case "$path" in
            '\??\C:\.tsr-restart\'*) ;;
            "\\??\\$common_windows\\"*'\Vantorix3.'@(vst3|dll|clap)) ;;
            *) echo "$path" ;;
        esac
    done
}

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
alone "$vst2" Vantorix3.dll
[ "$(ls "$restart"/Vantorix3.dll.*.gone | wc -l)" = 1 ] || fail "the restart folder does not hold the loaded copy: $(find "$restart")"
pending | grep -qi 'C:\\.tsr-restart\\Vantorix3.dll\..*\.gone' || fail "the held copy's removal is not pending: $(pending)"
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
alone "$vst3" Vantorix3.vst3
[ -d "$(echo "$restart"/Vantorix3.vst3.*.work)/new" ] || fail "no copy waits for the restart: $(find "$restart" -maxdepth 2)"

# A second run before the restart takes back the first one's operations:
# the item is named twice, taken out and the new copy put in, not four times.
run /VERYSILENT /COMPONENTS=vst3; code=$?
is_code "$code" 3010 || fail "the second run before the restart gave $code"
says "VST3: no longer at the next restart: "
count=$(pending_paths | grep -cxF "\\??\\$common_windows\\VST3\\Vantorix3.vst3")
[ "$count" = 2 ] || fail "the item is named $count times at the restart: $(pending_paths)"

# 3. Uninstalled while read: exit 3010; removed at the restart.
hold "$common_windows\\CLAP\\Vantorix3.clap" read
run /VERYSILENT /UNINSTALL /COMPONENTS=clap; code=$?
is_code "$code" 3010 || fail "removing a CLAP a host reads gave $code, not 3010"
says "CLAP: is removed at the next restart (in use by "
[ -f "$clap/Vantorix3.clap" ] || fail "the held CLAP went before the restart"
alone "$clap" Vantorix3.clap

# Nothing on the list lies where a user could put a link but the items.
outside=$(only_in_restart_folder)
[ -z "$outside" ] || fail "operations name paths outside the restart folder: $outside"

# A user who may change the install folders puts links to a folder of
# someone else's, holding files named as everything on the list and one
# more, under every working name the program ever used beside the items:
# the restart goes nowhere near it.
mkdir -p "$victim"
echo "someone else's" > "$victim/other.txt"
pending_paths | sed 's/.*\\//' | sort -u | while read -r name; do echo "someone else's" > "$victim/$name"; done
for item in "$vst3/Vantorix3.vst3" "$vst2/Vantorix3.dll" "$clap/Vantorix3.clap"; do
    name=$(basename "$item")
    for working in ".$name.tsr-work" ".$name.tsr-gone"; do ln -s "$victim" "$(dirname "$item")/$working"; done
done
victim_before=$(cd "$victim" && find . -type f -exec sha256sum {} + | sort)

release
"$wine_run" wineboot -r >/dev/null 2>&1
sleep 1

[ "$(cd "$victim" && find . -type f -exec sha256sum {} + | sort)" = "$victim_before" ] || fail "the restart changed the folder the links lead to"
for item in "$vst3/Vantorix3.vst3" "$vst2/Vantorix3.dll" "$clap/Vantorix3.clap"; do
    name=$(basename "$item")
    rm -f "$(dirname "$item")/.$name.tsr-work" "$(dirname "$item")/.$name.tsr-gone"
done

[ -f "$vst3/Vantorix3.vst3/Contents/x86_64-win/Vantorix3.vst3" ] || fail "no VST3 binary after the restart: $(find "$vst3" | head)"
[ -e "$vst3/Vantorix3.vst3/Contents/Resources/old-copy.txt" ] && fail "the old VST3 is still in place after the restart"
find "$vst3/Vantorix3.vst3" -name '*.tsr-hidden' | grep -q . && fail "hidden names left in the VST3 after the restart"
ls -a "$vst3" "$vst2" "$clap" | grep -q 'tsr-' && fail "working folders left after the restart: $(ls -a "$vst3" "$vst2" "$clap")"
[ -z "$(ls -A "$restart")" ] || fail "the restart folder still holds something: $(find "$restart")"
[ -e "$clap/Vantorix3.clap" ] && fail "the CLAP is still there after the restart"
pending | grep -qi 'Vantorix3' && fail "operations of the product still pending after the restart: $(pending)"

run /VERYSILENT /COMPONENTS=vst3; code=$?
[ "$code" = 0 ] || fail "a run after the restart gave $code"
grep -q "VST3: folder .*; found v3.3.0.0 INSTALLED" "$log" || fail "the VST3 is not the new version after the restart: $(cat "$log")"

[ "$failed" = 0 ] && echo "held plug-ins: ok"
exit $failed
