# What the demos share; sourced, not run.
#
#   demo_prepare NAME BUILD_DIR
#
# sets cli and sim to the programs of the build tree (ending the demo when
# one is missing) and work to a folder of the demo's own, removed at the end
# together with the emulator whose process id the demo puts in sim_pid.
#
# The updater keeps its settings under $XDG_CONFIG_HOME and its history under
# $XDG_STATE_HOME; a demo gives it empty folders of its own, so the user's
# settings and history are neither read nor touched (an emulated logger has
# no place in them), and a machine that never ran the updater looks the same.

demo_cleanup() {
    if [[ -n ${sim_pid:-} ]] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}

demo_prepare() {
    local name=$1 build=$2 program
    cli=$build/cli/quillon-cli
    sim=$build/sim/quillon-logger-sim
    for program in "$cli" "$sim"; do
        if [[ ! -x $program ]]; then
            echo "$name: $program is missing; build the tree first (make release)" >&2
            exit 2
        fi
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-$name.XXXXXX")
    sim_pid=
    trap demo_cleanup EXIT
    trap 'exit 130' INT TERM
    export XDG_CONFIG_HOME=$work/config
    export XDG_STATE_HOME=$work/state
}
