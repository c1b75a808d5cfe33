#!/usr/bin/env bash
# Completes command lines with the bash completions as bash-completion loads them, and checks
# what is offered: every option of each program's --help and no other, this machine's
# processor numbers after pulsimo-info --processor, files after --dump, the raw format.
# Usage: check-bash-completion.sh COMPLETIONS_FOLDER PULSIMO_INFO PULSIMO_SCORES [PULSIMO]
set -uo pipefail
folder=$1
declare -A binary=([pulsimo-info]=$2 [pulsimo-scores]=$3)
[[ -n "${4:-}" ]] && binary[pulsimo]=$4
source "$(dirname "$0")/options.sh"
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed" >&2; exit 1; }
for command in "${!binary[@]}"; do source "$folder/$command" || exit 1; done
compopt() { :; }  # readline's display options: only inside a completion that bash runs

failures=0
# complete WORD... : the words as readline splits the line (at blanks, '=' and ':'), the
# last one being completed; prints what is offered, one a line, sorted.
complete() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  # the line as typed: a blank between words, none around '=' and ':'
  COMP_LINE=$1
  local previous=$1 word
  for word in "${@:2}"; do
    [[ $word == [=:] || $previous == [=:] ]] || COMP_LINE+=" "
    COMP_LINE+=$word previous=$word
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function
  function=$(command complete -p "$1" | sed -E 's/.* -F ([^ ]+) .*/\1/')
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local wanted=$1
  shift
  local got
  got=$(complete "$@")
  if [[ "$got" != "$wanted" ]]; then
    echo "completing '$*': offered [$(tr '\n' ' ' <<<"$got")], expected [$(tr '\n' ' ' <<<"$wanted")]" >&2
    failures=$((failures + 1))
  fi
}

# every long option of --help, and no other (a value's '=' and the value left out)
for command in "${!binary[@]}"; do
  wanted=$(help_options "${binary[$command]}" | grep -- '^--')
  got=$(complete "$command" -- | sed 's/=.*//' | sort -u)
  [[ "$got" == "$wanted" ]] || { echo "$command --: options differ from --help" >&2; failures=$((failures + 1)); }
done
# only that difference may remain: --raw=cpuid offered as it is, the values' options with '='
expect $'--raw\n--raw=cpuid' pulsimo-info --ra

processors=$(seq 0 $(($(getconf _NPROCESSORS_ONLN) - 1)))
expect "$processors" pulsimo-info --processor ''
expect "$processors" pulsimo-info --json --processor = ''
expect "0" pulsimo-info --processor 0

dumps=$(mktemp -d)
trap 'rm -rf "$dumps"' EXIT
touch "$dumps/one.txt" "$dumps/two.txt"
mkdir "$dumps/sub"
expect "$(printf '%s\n' "$dumps/one.txt" "$dumps/sub" "$dumps/two.txt")" pulsimo-info --dump "$dumps/"
expect "$dumps/one.txt" pulsimo-info --speed --dump = "$dumps/o"

expect "cpuid" pulsimo-info --raw = ''
expect "" pulsimo-info --raw ''  # its value is never the next word
expect "" pulsimo-info --help ''
expect $'1\n10\n2\n5' pulsimo-info --watch = ''
expect "" pulsimo-info --watch ''  # its value is never the next word
expect "" pulsimo-info --watch --count ''

expect $'postgresql://\nsqlite:' pulsimo-scores --database ''
# readline replaces the word after its last ':', so the offer leaves out what stands before it
expect "$dumps/one.txt" pulsimo-scores --database sqlite : "$dumps/on"
if [[ -n "${binary[pulsimo]:-}" ]]; then
  expect $'http://\nhttps://' pulsimo --site ''
fi

((failures == 0)) || exit 1
echo "bash completions: ok"
