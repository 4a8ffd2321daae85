# bash completion for quillon-cli: its commands, each command's options, the
# serial devices after --port and the logger models after --model.
#
# Only devices that exist are offered; where there are none, or /dev cannot
# be read, nothing is completed and nothing is printed.

# The serial devices of the machine (under the folder given, /dev by
# default), one a line. With "/dev/pts/" typed, also the pseudo-terminals
# (an emulated logger's).
_quillon_cli_devices()
{
    local dev=${1:-/dev} cur=$2 device
    local -a found=()
    local restore
    restore=$(shopt -p nullglob)
    shopt -s nullglob
    found=("$dev"/ttyUSB* "$dev"/ttyACM* "$dev"/ttyS* "$dev"/serial/by-id/*)
    if [[ $cur == "$dev"/pts/* ]]; then
        found+=("$dev"/pts/[0-9]*)
    fi
    eval "$restore"
    for device in "${found[@]}"; do
        [[ -e $device ]] 2>/dev/null && printf '%s\n' "$device"
    done
}

_quillon_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--port=DEVICE": bash splits the word at "=".
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=
    fi
    local commands="detect download versions images ports history doctor help"
    # The model table's short names, as the history stores them.
    local models=("GX110B" "GX110" "GX155B" "GX155" "GXT21B" "JR4471K" "GX140" "QCM G" "QCM C" "GX485" "GX420" "RTU" "GX350" "HBQ5530")
    COMPREPLY=()

    if [[ $COMP_CWORD -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return 0
    fi

    case $prev in
        --port)
            mapfile -t COMPREPLY < <(compgen -W "$(_quillon_cli_devices "${_QUILLON_CLI_DEV:-/dev}" "$cur" 2>/dev/null)" -- "$cur" 2>/dev/null)
            return 0
            ;;
        --model)
            local model
            for model in "${models[@]}"; do
                if [[ ${model,,} == "${cur,,}"* ]]; then
                    COMPREPLY+=("$(printf '%q' "$model")")
                fi
            done
            return 0
            ;;
        --limit)
            return 0
            ;;
    esac

    local options
    case ${COMP_WORDS[1]} in
        detect) options="--usb --rs232 --port --all --trace --json" ;;
        download) options="--usb --rs232 --port --all --yes --no --trace --json --allow-stand-in-images" ;;
        history) options="--json --limit --model" ;;
        *) options="" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
    return 0
}

complete -F _quillon_cli quillon-cli
