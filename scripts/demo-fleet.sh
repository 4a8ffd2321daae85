#!/usr/bin/env bash
# The bench demo: one quillon-logger-sim plays four loggers of different
# models on four pseudo-terminals, and one quillon-cli run updates all four
# at once; the emulator says per logger whether its image arrived intact.
# Builds nothing: run it on a finished build tree (`make demo-fleet` builds
# build/release first).
#
#   scripts/demo-fleet.sh BUILD_DIR
#
# Exit status 0 only when every logger was updated and received its image
# intact.

set -uo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
source "$(dirname "$0")/demo-lib.sh"
demo_prepare demo-fleet "$1"

count=4
models=GX485,GX420,GX350,GX140

echo "You are watching quillon-cli update a bench of $count loggers ($models) at once, over"
echo "pseudo-terminals where quillon-logger-sim plays the loggers and checks byte for byte"
echo "that each image it receives is the one the updater carries (about half a minute)."
echo

# Each logger runs firmware one step older than the one carried for it.
"$sim" --count "$count" --model "$models" --firmware 3.00 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [[ $(wc -l <"$work/sim.out") -ge $count ]] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
mapfile -t devices < <(head -n "$count" "$work/sim.out")
if [[ ${#devices[@]} -ne $count ]]; then
    echo "demo-fleet: the emulator did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
ports=()
for device in "${devices[@]}"; do ports+=(--port "$device"); done

echo "\$ quillon-cli download --usb ${ports[*]} --yes"
"$cli" download --usb "${ports[@]}" --yes
download_status=$?
echo

for _ in $(seq 50); do
    [[ $(grep -c ': image ' "$work/sim.out") -ge $count ]] && break
    sleep 0.1
done
kill -TERM "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=

echo "The emulator's verdicts:"
grep ': image ' "$work/sim.out" | sed 's/^/  /'
echo

if [[ $download_status -ne 0 ]]; then
    echo "demo-fleet: download ended with status $download_status" >&2
    exit 1
fi
if [[ $(grep -c ': image received intact: ' "$work/sim.out") -ne $count ]]; then
    echo "demo-fleet: not every logger received its image intact" >&2
    exit 1
fi
exit 0
