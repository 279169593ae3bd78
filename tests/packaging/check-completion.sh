#!/usr/bin/env bash
# The bash completion of tarnvik against the program itself: every command and every option
# that `tarnvik [COMMAND] --help` lists is offered, and completing real command lines gives
# the words a user expects (a command from its first letters, an option of that command, type
# names and kinds after --types, also after a comma). Exits 77 (skipped) without bash-completion.
#   check-completion.sh TARNVIK COMPLETION_SCRIPT
set -euo pipefail
tarnvik=$1
script=$2
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "needs the bash-completion package ($framework)"; exit 77; }
fail() { echo "check-completion: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$script"

# The words offered for the command line given, the last word being completed.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tarnvik tarnvik "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

offered() {  # offered WORD LINE...: WORD is among what completing LINE offers
    local word=$1 words
    shift
    # Captured first: grep -q ending the pipe early would fail the writer under pipefail.
    words=$(complete_line "$@")
    grep -qxF -- "$word" <<<"$words" || fail "'$*' does not offer $word: $(tr '\n' ' ' <<<"$words")"
}

commands=$("$tarnvik" --help | awk '/^Subcommands:/ { on = 1; next } on && NF { print $1 }')
[ -n "$commands" ] || fail "tarnvik --help lists no commands"
for command in $commands; do
    offered "$command" "$tarnvik" ""
    help=$("$tarnvik" "$command" --help)
    for option in $(grep -oE '(^|[ ,])--[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
        offered "$option" "$tarnvik" "$command" "--"
    done
done
offered --version "$tarnvik" "--"
offered recover "$tarnvik" "rec"
offered --system-files "$tarnvik" recover disk.img --sys
offered local "$tarnvik" quick disk.img --fat-timezone lo
offered picture "$tarnvik" deep --types pic
offered jpg,png "$tarnvik" deep --types jpg,pn
offered docx "$tarnvik" deep disk.img --types do
echo "check-completion: every command and option of $(echo "$commands" | wc -w) commands offered"
