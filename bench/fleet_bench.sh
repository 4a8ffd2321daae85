#!/usr/bin/env bash
# A bench of loggers updated at once, against one alone: 1, 4 and 8 emulated
# GX485 loggers (the same image each, so N loggers do N times the work of
# one) on pseudo-terminals, each set updated by one quillon-cli run.
#
#   bench/fleet_bench.sh [BUILD_DIR]     (default build/release; `make release`)
#
# For each N it prints the wall time and its ratio to one logger's (the goal:
# 8 loggers within 1.1 times one), the CPU seconds (user + system, the
# updater's own) per logger, and each port's transfer pace: the time from
# "Downloading new firmware..." to the end of the transfer over the frames
# acknowledged, against the 10 ms a frame of the transfer timer.

set -uo pipefail

build=${1:-build/release}
cli=$build/cli/quillon-cli
sim=$build/sim/quillon-logger-sim
for program in "$cli" "$sim"; do
    if [[ ! -x $program ]]; then
        echo "fleet_bench: $program is missing; build it first (make release)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fleet-bench.XXXXXX")
sim_pid=
stop_sim() {
    if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    sim_pid=
}
trap 'stop_sim; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state NO_COLOR=1

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

one_wall=
printf '%-8s %9s %9s %12s %28s %7s\n' loggers "wall s" "x one" "CPU s/logger" "pace ms/frame (min-max)" intact
for count in 1 4 8; do
    "$sim" --count "$count" --model GX485 --firmware 3.40 >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        [[ $(wc -l <"$work/sim.out") -ge $count ]] && break
        sleep 0.1
    done
    mapfile -t devices < <(head -n "$count" "$work/sim.out")
    ports=()
    for device in "${devices[@]}"; do ports+=(--port "$device"); done

    # Each status line with the time it was printed; one logger alone is a
    # single run, whose lines do not name the device.
    lead=
    [[ $count -eq 1 ]] && lead="${devices[0]}: "
    TIMEFORMAT='%R %U %S'
    { time "$cli" download --usb --yes "${ports[@]}" 2>"$work/cli.err" |
        while IFS= read -r line; do printf '%s %s%s\n' "$(now_ms)" "$lead" "$line"; done >"$work/lines"; } 2>"$work/time"
    read -r wall user sys <"$work/time"
    stop_sim

    paces=()
    for device in "${devices[@]}"; do
        start=$(awk -v d="$device:" '$2 == d && $3 == "Downloading" {print $1; exit}' "$work/lines")
        end=$(awk -v d="$device:" '$2 == d && ($3 == "Logger" || $3 == "Firmware") {t = $1} END {print t}' "$work/lines")
        # One logger alone prints its verdict without its device.
        prefix="$device: "
        [[ $count -eq 1 ]] && prefix=
        frames=$(grep -o "^${prefix}image received intact: [0-9]* bytes, [0-9]* frames" "$work/sim.out" |
            awk '{print $(NF-1)}')
        if [[ -n $start && -n $end && -n $frames && $frames -gt 0 ]]; then
            paces+=("$(awk -v s="$start" -v e="$end" -v f="$frames" 'BEGIN {printf "%.2f", (e - s) / f}')")
        fi
    done
    intact=$(grep -c "image received intact" "$work/sim.out")
    [[ -z $one_wall ]] && one_wall=$wall
    sorted=$(printf '%s\n' "${paces[@]}" | sort -n)
    printf '%-8s %9.2f %9.2f %12.3f %28s %7s\n' "$count" "$wall" \
        "$(awk -v w="$wall" -v o="$one_wall" 'BEGIN {print w / o}')" \
        "$(awk -v u="$user" -v s="$sys" -v n="$count" 'BEGIN {print (u + s) / n}')" \
        "$(head -n1 <<<"$sorted")-$(tail -n1 <<<"$sorted")" "$intact/$count"
done
