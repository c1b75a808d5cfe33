#!/usr/bin/env bash
# Checks the zsh completions: each parses, is bound to its command by #compdef, and names
# every long option of the command's --help and no other (-h beside --help where it exists);
# then completes command lines in an interactive zsh and checks what it offers: the options,
# this machine's processor numbers after pulsimo-info --processor, files after --dump.
# Usage: check-zsh-completion.sh COMPLETIONS_FOLDER PROGRAM...
set -euo pipefail
folder=$1
shift
source "$(dirname "$0")/options.sh"
command -v zsh >/dev/null || { echo "zsh is not installed" >&2; exit 1; }
failures=0
for program in "$@"; do
  command=$(basename "$program")
  file=$folder/_$command
  fail() { echo "_$command: $*" >&2; failures=$((failures + 1)); }
  zsh -n "$file" || fail "does not parse"
  [[ "$(head -n1 "$file")" == "#compdef $command" ]] || fail "first line is not '#compdef $command'"
  # the option specs of _arguments, one a line: '(EXCLUDED)--name...' or '(EXCLUDED)'{-h,--help}...
  # ('*' before the name: the option may be given more than once)
  named=$(grep -oE -- "^ *'(\([^)]*\)'?)?\*?(\{[^}]*\}|--?[[:alnum:]][[:alnum:]-]*)" "$file" |
    sed -E "s/^ *'(\([^)]*\)'?)?\*?//" | tr -d '{}' | tr ',' '\n' | sort -u)
  wanted=$(help_options "$program")
  [[ "$named" == "$wanted" ]] ||
    fail "options differ from --help: $(diff <(echo "$wanted") <(echo "$named") | grep '^[<>]' | tr '\n' ' ')"
done

# complete LINE: what zsh offers, sorted
offered=$(mktemp)
dumps=$(mktemp -d)
trap 'rm -rf "$offered" "$dumps"' EXIT
complete() {
  zsh -f "$(dirname "$0")/zsh-complete.zsh" "$folder" "$offered" "$1" || echo "(no answer)"
  grep -vx -- --finished-- "$offered" | sort -u
}
expect() {
  local got
  got=$(complete "$2")
  [[ "$got" == "$1" ]] ||
    { echo "completing '$2': offered [$(tr '\n' ' ' <<<"$got")], expected [$(tr '\n' ' ' <<<"$1")]" >&2; failures=$((failures + 1)); }
}
for program in "$@"; do
  expect "$(help_options "$program" | grep -- '^--')" "$(basename "$program") --"
done
touch "$dumps/one.txt" "$dumps/two.txt"
expect "$(seq 0 $(($(getconf _NPROCESSORS_ONLN) - 1)))" "pulsimo-info --processor "
expect "$(seq 0 $(($(getconf _NPROCESSORS_ONLN) - 1)))" "pulsimo-info --json --processor="
expect $'one.txt\ntwo.txt' "pulsimo-info --dump $dumps/"
expect "cpuid" "pulsimo-info --raw="
expect $'postgresql://\nsqlite:' "pulsimo-scores --database "

((failures == 0)) || exit 1
echo "zsh completions: ok"
