#!/usr/bin/env bash
# The bash completion of quillon-cli, run as bash runs it: every command and
# every option that --help shows is offered, --model offers the model table,
# --port offers the serial devices that exist and nothing else; with no
# serial devices or an unreadable /dev it offers nothing and prints nothing.
#
# The zsh and fish completions, when given, are checked for the same
# commands and models, and parsed by their shells where those are installed.
#
#   tests/completion_test.sh BASH_COMPLETION QUILLON_CLI QUILLON_LOGGER_SIM [ZSH_COMPLETION FISH_COMPLETION]
#
# Exit status 0 when every check passed.

set -uo pipefail
if [[ $# -ne 3 && $# -ne 5 ]]; then
    echo "usage: $0 BASH_COMPLETION QUILLON_CLI QUILLON_LOGGER_SIM [ZSH_COMPLETION FISH_COMPLETION]" >&2
    exit 2
fi
completion=$1
cli=$2
sim=$3

failed=0
check() { # what, expected, got
    if [[ $2 != "$3" ]]; then
        printf 'FAIL  %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
        failed=1
    else
        printf 'PASS  %s\n' "$1"
    fi
}

# shellcheck source=/dev/null
source "$completion" || exit 1
complete -p quillon-cli >/dev/null || { echo "FAIL  the file registers no completion for quillon-cli"; exit 1; }

# What bash offers for the words given, the last one being completed: one
# word a line, sorted; the completion's standard error goes to $errors.
errors=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$errors" "$work"' EXIT
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quillon_cli quillon-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>>"$errors"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
# Words of $2 that are not among the lines of $1, space-separated.
absent() {
    local word missing=()
    for word in $2; do
        grep -qxF -- "$word" <<<"$1" || missing+=("$word")
    done
    echo "${missing[*]}"
}

help=$("$cli" --help)
# The commands: the words after "quillon-cli" at the start of the usage lines.
commands=$(sed -nE 's/^ +quillon-cli +([a-z][a-z-]*).*/\1/p' <<<"$help" | sort -u)
check "every command of --help is offered first" "" "$(absent "$(offered quillon-cli '')" "$commands --help --version")"
check "a command completes from its start" "download" "$(offered quillon-cli dow)"
# Each command's options: those on its usage line.
for command in detect download history; do
    options=$(sed -nE "s/^ +quillon-cli +$command( .*)\$/\\1/p" <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    check "every option of $command on --help's usage line is offered" "" \
        "$(absent "$(offered quillon-cli "$command" --)" "$options")"
done
check "history takes no device options" "" "$(offered quillon-cli history --po)"

# The models: the table's short names, as quillon-logger-sim --help lists them.
models=$("$sim" --help | sed -n '/--model NAME/,/--firmware/p' | sed '1d;$d' | tr ',' '\n' |
    sed -E 's/^ +//;s/ +$//' | sed '/^$/d' | sed 's/ /\\ /g' | sort)
check "--model offers the model table" "$models" "$(offered quillon-cli history --model '')"
check "--model completes in either case" 'QCM\ C
QCM\ G' "$(offered quillon-cli history --model qc)"

# The serial devices, under a /dev of the test's own.
export _QUILLON_CLI_DEV=$work/dev
mkdir -p "$_QUILLON_CLI_DEV"
check "no serial devices: nothing offered" "" "$(offered quillon-cli detect --port '')"
check "no serial devices, a path begun: nothing offered" "" "$(offered quillon-cli detect --port "$work/dev/tty")"
mkdir -p "$_QUILLON_CLI_DEV/serial/by-id" "$_QUILLON_CLI_DEV/pts"
touch "$_QUILLON_CLI_DEV/ttyUSB0" "$_QUILLON_CLI_DEV/ttyUSB10" "$_QUILLON_CLI_DEV/ttyS0" "$_QUILLON_CLI_DEV/pts/3" \
    "$_QUILLON_CLI_DEV/tty1" "$_QUILLON_CLI_DEV/null"
ln -s ../../ttyUSB0 "$_QUILLON_CLI_DEV/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"
ln -s ../../ttyUSB7 "$_QUILLON_CLI_DEV/serial/by-id/usb-FTDI_gone-if00-port0"
check "the serial devices that exist, nothing else" "$work/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0
$work/dev/ttyS0
$work/dev/ttyUSB0
$work/dev/ttyUSB10" "$(offered quillon-cli download --yes --port '')"
check "--port= takes the same devices" "$work/dev/ttyUSB0
$work/dev/ttyUSB10" "$(offered quillon-cli detect --port = "$work/dev/ttyUSB")"
check "pseudo-terminals once /dev/pts/ is typed" "$work/dev/pts/3" "$(offered quillon-cli detect --port "$work/dev/pts/")"
# A /dev that cannot be read (or is not there at all).
export _QUILLON_CLI_DEV=$work/nowhere
check "a /dev that is not there: nothing offered" "" "$(offered quillon-cli detect --port '')"
export _QUILLON_CLI_DEV=$work/dev
chmod 000 "$work/dev/serial"
if [[ $(id -u) -ne 0 ]]; then
    check "an unreadable folder: its devices are not offered" "$work/dev/ttyS0
$work/dev/ttyUSB0
$work/dev/ttyUSB10" "$(offered quillon-cli detect --port '')"
fi
chmod 755 "$work/dev/serial"
check "the completion printed nothing itself" "" "$(cat "$errors")"

# zsh and fish: the same commands and models, and a file their shell reads.
if [[ $# -eq 5 ]]; then
    for file in "$4" "$5"; do
        shell=zsh
        [[ $file == *.fish ]] && shell=fish
        missing=()
        for word in $commands; do
            grep -qE "(^|[^a-z-])$word([^a-z-]|\$)" "$file" || missing+=("$word")
        done
        while IFS= read -r model; do
            model=${model//\\ / }
            grep -qF -- "'$model'" "$file" || grep -qF -- "\"$model\"" "$file" ||
                grep -qE -- "(^|[ '])$model( |'|\$)" "$file" || missing+=("$model")
        done <<<"$models"
        check "$shell completion names every command and model" "" "${missing[*]}"
        if command -v "$shell" >/dev/null 2>&1; then
            check "$shell reads its completion" "" "$("$shell" -n "$file" 2>&1)"
        else
            echo "SKIP  $shell reads its completion: $shell is not installed"
        fi
    done
fi

exit $failed
