#!/usr/bin/env bash
# Every command and option that a program's --help prints must be in its
# manual page: a new option that the page forgets fails here. A page that
# documents more than --help shows (an option described only there) passes.
#
#   scripts/check-man-help.sh PROGRAM PAGE
#
# PAGE is the page's roff source (packaging/man/*.1.in) or an installed page
# (*.1.gz). An option counts as documented when a line in bold names it
# (.B, .BR, .BI, .RB, .IB: the synopsis and the OPTIONS section), not when
# only an example does; a command (a word that follows the program's name at
# the start of a usage line) when a line of the page is ".B command", as the
# COMMANDS section lists them. Exit status 0 when nothing is missing.

set -uo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 PROGRAM PAGE" >&2
    exit 2
fi
program=$1
page=$2
name=$(basename "$program")

if ! help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null); then
    echo "check-man-help: $name --help failed" >&2
    exit 1
fi
if [[ $page == *.gz ]]; then
    text=$(gzip -dc "$page") || exit 1
else
    text=$(cat "$page") || exit 1
fi
if [[ -z $text ]]; then
    echo "check-man-help: $page is empty" >&2
    exit 1
fi
# In roff, \- is the hyphen-minus of an option.
text=${text//\\-/-}

missing=()
# Long options, and short ones standing alone (-h, -v).
options=$(grep -oE -- '(^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*|-[a-zA-Z])([^A-Za-z0-9-]|$)' <<<"$help" |
    grep -oE -- '--?[a-zA-Z][a-z0-9-]*' | sort -u)
for option in $options; do
    grep -E '^\.(B|BR|BI|RB|IB) ' <<<"$text" | grep -qE -- "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|\$)" ||
        missing+=("option $option")
done
commands=$(sed -nE "s/^ +$name +([a-z][a-z-]*)( .*)?\$/\\1/p" <<<"$help" | sort -u)
for command in $commands; do
    grep -qE "^\\.B ${command}( |\$)" <<<"$text" || missing+=("command $command")
done

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "check-man-help: $name(1) ($page) lacks what --help shows: ${missing[*]}"
    exit 1
fi
echo "check-man-help: $name(1) documents every command and option of --help ($(wc -w <<<"$options $commands") checked)"
