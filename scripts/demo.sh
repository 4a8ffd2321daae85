#!/usr/bin/env bash
# The demo: quillon-cli detects an emulated GX485 logger and updates its
# firmware over a pseudo-terminal, and the emulator says whether the image
# arrived intact. Builds nothing: run it on a finished build tree
# (`make demo` builds build/release first).
#
#   scripts/demo.sh BUILD_DIR
#
# Exit status 0 only when the download succeeded and the emulator received the
# image intact.

set -uo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
source "$(dirname "$0")/demo-lib.sh"
demo_prepare demo "$1"

echo "You are watching quillon-cli find a GX485 logger with outdated firmware and update it over a"
echo "pseudo-terminal, where quillon-logger-sim plays the logger and checks byte for byte"
echo "that the image it receives is the one the updater carries (about half a minute)."
echo

"$sim" --model GX485 --firmware 3.40 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!

# The emulator's first line is the device path of its end of the line.
device=
for _ in $(seq 100); do
    device=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [[ -n $device ]] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [[ -z $device ]]; then
    echo "demo: the emulator did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
echo "Emulated GX485 logger running firmware 3.40 on $device"
echo

echo "\$ quillon-cli detect --usb --port $device"
"$cli" detect --usb --port "$device"
detect_status=$?
echo

echo "\$ quillon-cli download --usb --port $device --yes"
"$cli" download --usb --port "$device" --yes
download_status=$?
echo

# The verdict is printed as the last frame arrives; give it a moment, then stop.
for _ in $(seq 50); do
    grep -q '^image ' "$work/sim.out" && break
    sleep 0.1
done
kill -TERM "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=

echo "The emulator's verdict:"
verdicts=$(grep '^image ' "$work/sim.out")
if [[ -n $verdicts ]]; then
    printf '  %s\n' "$verdicts"
else
    echo "  (none)"
fi

echo
echo "Each run left its record in the update history:"
echo "\$ quillon-cli history"
"$cli" history
echo

if [[ $detect_status -ne 0 ]]; then
    echo "demo: detect ended with status $detect_status" >&2
fi
if [[ $download_status -ne 0 ]]; then
    echo "demo: download ended with status $download_status" >&2
    exit 1
fi
if [[ $(printf '%s\n' "$verdicts" | tail -n 1) != "image received intact: "* ]]; then
    echo "demo: the emulator did not receive the image intact" >&2
    exit 1
fi
exit 0
