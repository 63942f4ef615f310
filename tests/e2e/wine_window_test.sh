#!/usr/bin/env bash
# Starts the Windows executable under Wine on the X server of the test run,
# from a folder its user owns, as a download is, waits for its window, leaves
# a screenshot, selects a tile by keys, and closes it politely: taskkill
# without /F sends WM_CLOSE to every top-level window of the process, the
# framework's hidden message window included, and the program must still end.
set -u
exe=$1
wine_run=$2
shots=$3

if [ -z "${DISPLAY:-}" ]; then echo "no X display: skipped"; exit 77; fi
mkdir -p "$shots"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"

prefix=$("$wine_run" --print-prefix)
downloads=$prefix/drive_c/tsr-downloads-window
kept="$prefix/drive_c/Program Files/Tessarine/Vantorix3/tsr_installer.exe"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessarine.Vantorix3'
entry() { "$wine_run" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
clean() {
    rm -rf "$downloads" "$prefix/drive_c/Program Files/Tessarine" "$prefix/drive_c/Program Files/Common Files/CLAP/Vantorix3.clap" \
           "$prefix/drive_c/Program Files/Common Files/VST3/Vantorix3.vst3"
    "$wine_run" reg delete "$key" /f >/dev/null 2>&1
}
clean
mkdir -p "$downloads"
cp "$exe" "$downloads/tsr_installer.exe"

"$wine_run" 'C:\tsr-downloads-window\tsr_installer.exe' > "$shots/wine_window_output.txt" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null; clean' EXIT

win=$(wait_for_named_window)
if [ -z "$win" ]; then
    # What was there instead, for whoever meets this.
    fail "no window within 60 s"
    kill -0 $app 2>/dev/null && echo "the program is still running" || echo "the program has ended"
    echo "its output:"; tail -20 "$shots/wine_window_output.txt"
    echo "programs of the run still alive:"; pgrep -af 'tsr_installer|tsr_tests' | cut -c1-200
    echo "windows with a name:"; xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done
    echo "0 passed, 1 failed"; exit 1
fi

sleep 3    # later frames too must be drawn: Wine's vblank wait never returns
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "600x600" ] || fail "client area is $geometry, not 600x600"
import -window root "$shots/wine_main_window.png" || fail "no screenshot"

# Keys reach the window as on Windows: the first Tab reaches VST3, the next
# CLAP, and Space selects it (its yellow frame). The close below then meets a
# focused control with the ring shown, which once crashed the program on its
# way out.
yellow_at_clap() {
    read -r r g b <<< "$(import -window "$win" -crop 1x1+306+210 +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
    [ "$r" -gt 180 ] && [ "$g" -gt 170 ] && [ "$b" -lt 130 ]
}
yellow_at_clap && fail "CLAP is selected before any key"
xdotool key --window "$win" Tab
sleep 0.5
xdotool key --window "$win" Tab
sleep 1
xdotool key --window "$win" space
for _ in $(seq 1 30); do yellow_at_clap && break; sleep 0.2; done
yellow_at_clap || fail "Tab and Space did not select CLAP"

# The downloading user renames the running program and puts another under
# its name: what INSTALL keeps as the product's manager, which Apps &
# features later runs elevated, is still the program that runs, or nothing.
mv "$downloads/tsr_installer.exe" "$downloads/renamed.exe" || fail "the running program could not be renamed from the Linux side"
cp "$prefix/drive_c/windows/system32/notepad.exe" "$downloads/tsr_installer.exe"
xdotool mousemove --window "$win" 546 471 click 1
for _ in $(seq 1 150); do [ -n "$(entry DisplayVersion)" ] && break; sleep 0.2; done
[ "$(entry DisplayVersion)" = "3.3.0" ] || fail "INSTALL registered nothing"
if [ -n "$(entry QuietUninstallString)" ]; then
    cmp -s "$kept" "$downloads/renamed.exe" || fail "the kept manager is not the program that ran"
    cmp -s "$kept" "$downloads/tsr_installer.exe" && fail "the program put in the running one's place was kept"
    case "$(entry QuietUninstallString)" in *'Program Files\Tessarine\Vantorix3\tsr_installer.exe"'*) ;; *) fail "the entry names $(entry QuietUninstallString)" ;; esac
fi

# The finished screen's icon leads back to the tiles: VST3 clicked there and
# installed too, in the same process, beside the CLAP installed before.
clap_item="$prefix/drive_c/Program Files/Common Files/CLAP/Vantorix3.clap"
vst3_item="$prefix/drive_c/Program Files/Common Files/VST3/Vantorix3.vst3/Contents/x86_64-win/Vantorix3.vst3"
for _ in $(seq 1 150); do [ -f "$clap_item" ] && break; sleep 0.2; done
sleep 1
import -window root "$shots/wine_finished_screen.png" || fail "no screenshot of the finished screen"
xdotool mousemove --window "$win" 300 282 click 1
sleep 1
xdotool mousemove --window "$win" 159 210 click 1
sleep 0.5
xdotool mousemove --window "$win" 546 471 click 1
for _ in $(seq 1 150); do [ -f "$vst3_item" ] && break; sleep 0.2; done
[ -f "$vst3_item" ] || fail "the way back from the finished screen installed no VST3"
[ -f "$clap_item" ] || fail "CLAP is gone after the second run"
sleep 1
import -window root "$shots/wine_second_run.png" || fail "no screenshot of the second run"

"$wine_run" taskkill /IM "$(basename "$exe")" >/dev/null
# Under Wine the window takes about 2 s to go; a loaded machine takes longer.
for _ in $(seq 1 300); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "closing the window did not end the program"

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $failed
