#!/usr/bin/env bash
# A refused command line of a program started without a console (a shortcut,
# the desktop) is said in a window, at 100 % and at 200 % scale: the window
# is as large as its text needs, twice as large at twice the scale, and OK
# ends the program with the invalid-parameter code. /VERYSILENT stays silent.
set -u
exe=$1
wine_run=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"      # fail, finish

if [ -z "${DISPLAY:-}" ]; then echo "no X display: skipped"; exit 77; fi
mkdir -p "$shots"

prefix=$("$wine_run" --print-prefix)
scale() {   # dots per inch of the prefix's desktop, which each new program reads
    "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'scale 96' EXIT

declare -A width
for dpi in 96 192; do
    scale $dpi
    "$wine_run" "$exe" '/VST3DIR=Plugins\VST3' > "$shots/usage_window_$dpi.txt" 2>&1 &
    app=$!

    win=""
    for _ in $(seq 1 300); do
        win=$(xdotool search --onlyvisible --name '^tsr_installer command line$' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        kill -0 $app 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$win" ]; then
        fail "no window for a refused command line at $dpi dpi"
        kill $app 2>/dev/null
        continue
    fi

    sleep 2
    width[$dpi]=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    import -window root "$shots/wine_refused_command_line_$dpi.png" || fail "no screenshot at $dpi dpi"
    kill -0 $app 2>/dev/null || fail "the program ended with its window open at $dpi dpi"

    xdotool key --window "$win" Return
    for _ in $(seq 1 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
    if kill -0 $app 2>/dev/null; then
        fail "Return on the window did not end the program at $dpi dpi"
        kill $app
    else
        wait $app
        code=$?
        [ $code -eq $((1639 & 255)) ] || fail "exit code $code at $dpi dpi, not 1639's"
    fi
done

if [ -n "${width[96]:-}" ] && [ -n "${width[192]:-}" ]; then
    ratio=$(( 100 * ${width[192]} / ${width[96]} ))
    [ $ratio -ge 190 ] && [ $ratio -le 210 ] || fail "the window is ${width[96]} wide at 96 dpi and ${width[192]} at 192"
fi

# No window at all when none is to be seen.
scale 96
timeout 60 "$wine_run" "$exe" /VERYSILENT '/VST3DIR=Plugins\VST3' > /dev/null 2>&1
code=$?
[ $code -eq $((1639 & 255)) ] || fail "/VERYSILENT with a refused command line exits $code"

finish
