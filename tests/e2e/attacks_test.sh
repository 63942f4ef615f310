#!/usr/bin/env bash
# The program run as root, as an administrator's script runs it, while an
# ordinary user ("nobody") attacks it through what that user may write: the
# log's name swapped for a link over and over, a pipe named as a plug-in, the
# install folder's lock taken first, a program planted under the installer's
# name in the working folder, and a browser link opened; and, the other side,
# that user's own link to their settings, followed when they run it.
#
#   attacks_test.sh APP
set -u
app=$1

if [ "$(id -u)" -ne 0 ]; then echo "needs root, with nobody as the attacker: skipped"; exit 77; fi
command -v setpriv >/dev/null || { echo "no setpriv: skipped"; exit 77; }

# The window's part needs a display: one of the test's own where none is
# given and one can be had.
if [ -z "${DISPLAY:-}" ] && [ -z "${TSR_ATTACKS_OWN_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    TSR_ATTACKS_OWN_DISPLAY=1 exec xvfb-run -a bash "$0" "$@"
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# In the background, with its own process id kept, so that it can be stopped.
start_as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@" & attacker_pids+=($!); }

scratch=$(mktemp -d /tmp/tsr-attacks-XXXXXX)
chmod 755 "$scratch"
attacker_pids=()
cleanup() {
    for pid in "${attacker_pids[@]}" $(jobs -p); do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT

export HOME=$scratch/home TMPDIR=$scratch/tmp
display=${DISPLAY:-}
unset XDG_DATA_HOME VST_PATH DISPLAY
mkdir -p "$HOME" "$TMPDIR"
users=$scratch/users           # a folder the attacker owns
mkdir -p "$users"
chown 65534:65534 "$users"

# 1. The log's name swapped for a link to a file of root's, again and again.
secret=$scratch/root-only.txt
echo "root's own" > "$secret"
chmod 600 "$secret"
start_as_nobody sh -c "while :; do rm -f '$users/run.log'; ln -s '$secret' '$users/run.log' 2>/dev/null; done"
codes=""
for run in $(seq 1 20); do
    "$app" /VERYSILENT /COMPONENTS=clap "/CLAPDIR=$scratch/clap" "/LOG=$users/run.log" >/dev/null 2>&1
    codes="$codes $?"
done
kill -9 "${attacker_pids[-1]}"; wait "${attacker_pids[-1]}" 2>/dev/null
[ "$(cat "$secret")" = "root's own" ] || fail "the log was written through a link into root's file: $(head -c 200 "$secret")"
case "$codes" in *[1-9]*) fail "runs under the link swap gave codes:$codes" ;; esac
ls "$users"/run*.log >/dev/null 2>&1 || fail "no log was written"

# 2. A pipe named as the VST2 item, in a folder the attacker owns: a silent
# run neither waits on it nor fails for it.
mkdir -p "$users/vst2"
chown 65534:65534 "$users/vst2"
as_nobody mkfifo "$users/vst2/Vantorix3.dll"
timeout 30 "$app" /VERYSILENT /COMPONENTS=vst2 "/VST2DIR=$users/vst2" >/dev/null 2>&1
code=$?
[ $code -eq 124 ] && fail "the silent run waited on a pipe named as the plug-in"
[ $code -eq 0 ] || [ $code -eq 124 ] || fail "installing over a pipe gave $code"
[ -f "$users/vst2/Vantorix3.dll" ] && [ ! -p "$users/vst2/Vantorix3.dll" ] || fail "the VST2 plug-in is not in place"

# 3. The install folder's own lock, taken first by the attacker, who may read
# the folder: root does not wait for it.
mkdir -p "$scratch/clap-held"
start_as_nobody flock -o "$scratch/clap-held" sleep 10
sleep 0.5
start=$(date +%s%N)
"$app" /VERYSILENT /COMPONENTS=clap "/CLAPDIR=$scratch/clap-held" >/dev/null 2>&1
code=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ $code -eq 0 ] || fail "with the folder flocked by another user the install gave $code"
[ $took -lt 3000 ] || fail "the install waited $took ms for another user's lock"

# 4. The program started by its bare name from PATH, in a working folder
# where the attacker planted a program of that name: what is kept as the
# product's manager, and later run as root, is the program that ran.
pathbin=$scratch/pathbin
mkdir -p "$pathbin" "$users/cwd"
cp "$app" "$pathbin/tsr_installer"
chown 65534:65534 "$users/cwd"
as_nobody sh -c "printf '#!/bin/sh\\necho planted\\n' > '$users/cwd/tsr_installer'; chmod 755 '$users/cwd/tsr_installer'"
( cd "$users/cwd" && PATH="$pathbin:$PATH" tsr_installer /VERYSILENT /COMPONENTS=clap "/CLAPDIR=$scratch/clap-path" >/dev/null 2>&1 )
code=$?
kept=$HOME/.local/lib/Tessarine/Vantorix3/tsr_installer
[ $code -eq 0 ] || fail "the program run from PATH gave $code"
cmp -s "$kept" "$app" || fail "the kept manager is not the program that ran: $(head -c 100 "$kept" 2>&1 | tr -dc '[:print:]')"

# 5. Not an attack, its other side: run as an ordinary user, the program
# follows that user's own links to their settings (dotfiles kept elsewhere:
# the folder a link, the file in it a link relative to where it really lies);
# root, given the same home, takes no folder from it (the home is that
# user's, so nothing in it is believed).
own=$users/own
as_nobody mkdir -p "$own/.local/share" "$own/dotfiles/tsr" "$own/custom-vst3"
as_nobody sh -c "printf '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PluginManagerSettings VST3_Path=\"$own/custom-vst3\"/>\n' > '$own/dotfiles/settings.txt'"
as_nobody ln -s "$own/dotfiles/tsr" "$own/.local/share/Tessarine"
as_nobody ln -s ../settings.txt "$own/dotfiles/tsr/PluginManagerSettings.txt"
app_path=$(readlink -f "$app")
(cd "$own" && as_nobody env HOME="$own" TMPDIR="$own" "$app_path" /VERYSILENT /COMPONENTS=vst3 /LOG="$own/user.log" >/dev/null 2>&1)
grep -q "VST3: folder $own/custom-vst3 (from the settings)" "$own/user.log" 2>/dev/null \
    || fail "the user's own link to their settings was not followed: $(grep 'VST3: folder' "$own/user.log" 2>&1)"
HOME=$own "$app" /VERYSILENT /COMPONENTS=vst3 /LOG="$scratch/root-own.log" >/dev/null 2>&1
grep -q "(from the settings)" "$scratch/root-own.log" && fail "root took a folder from a settings file an ordinary user controls"
[ -n "$(ls -A "$own/custom-vst3")" ] && [ "$(stat -c %u "$own/custom-vst3/Vantorix3.vst3")" = 0 ] && fail "root installed into the user's folder"

# 6. A link clicked in the window opens as the user who asked for root, with
# that user's environment alone; with nobody to run it as, it is not opened
# at all (the hint line gives the address instead). The opener is looked for
# in the system's folders only, so the stand-in that says whom it runs as and
# what it was given is put there, in a mount namespace of the test's own.
# Where either cannot be had, the test says so as skipped, never as passed.
skipped=0
if [ -z "$display" ]; then
    echo "no X display: the window's links not tried"
    skipped=1
elif ! unshare -m true 2>/dev/null; then
    echo "no mount namespace here: the window's links not tried"
    skipped=1
else
    export DISPLAY=$display
    here=$(cd "$(dirname "$0")" && pwd)
    . "$here/window_lib.sh"
    hold_atoms "$scratch/atoms-ready"
    mkdir -p "$scratch/bin" "$scratch/opened"
    chmod 777 "$scratch/opened"
    printf '#!/bin/sh\nenv > %s/opened/env\nid -u > %s/opened/as\n' "$scratch" "$scratch" > "$scratch/bin/xdg-open"
    chmod 755 "$scratch/bin/xdg-open"

    click_website() {   # environment assignments for the program
        env "$@" TSR_SECRET_TOKEN=root-only LD_LIBRARY_PATH=/opt/root-only \
            unshare -m sh -c 'mount --bind "$1" /usr/local/bin && shift && exec "$@"' sh "$scratch/bin" "$app" >/dev/null 2>&1 &
        local pid=$! win
        win=$(settled_window $pid) || { fail "no window"; kill $pid; return; }
        sleep 0.5
        xdotool mousemove --window "$win" 170 456 click 1
        for _ in $(seq 1 30); do [ -e "$scratch/opened/as" ] && break; sleep 0.1; done
        close_and_wait $pid
        kill $pid 2>/dev/null
    }

    click_website SUDO_UID=65534
    [ "$(cat "$scratch/opened/as" 2>/dev/null)" = "65534" ] || fail "the link did not open as the user who asked for root: $(cat "$scratch/opened/as" 2>&1)"
    grep -qE '^(TSR_SECRET_TOKEN|LD_LIBRARY_PATH|SUDO_UID)=' "$scratch/opened/env" && fail "root's environment reached the opener: $(grep -E '^(TSR_SECRET_TOKEN|LD_LIBRARY_PATH|SUDO_UID)=' "$scratch/opened/env")"
    rm -f "$scratch/opened/as"

    click_website -u SUDO_UID -u PKEXEC_UID
    [ -e "$scratch/opened/as" ] && fail "with no user to run it as, the link was opened as $(cat "$scratch/opened/as")"
fi

if [ $failed -eq 0 ] && [ $skipped -eq 1 ]; then echo "the rest passed; skipped: the window's links"; exit 77; fi
if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $failed
