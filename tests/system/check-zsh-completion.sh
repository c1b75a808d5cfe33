#!/usr/bin/env bash
# Checks the zsh completions: each parses, is bound to its command by #compdef, and names
# every long option of the command's --help and no other (-h beside --help where it exists).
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
  named=$(grep -oE -- "^ *'(\([^)]*\)'?)?(\{[^}]*\}|--?[[:alnum:]][[:alnum:]-]*)" "$file" |
    sed -E "s/^ *'(\([^)]*\)'?)?//" | tr -d '{}' | tr ',' '\n' | sort -u)
  wanted=$(help_options "$program")
  [[ "$named" == "$wanted" ]] ||
    fail "options differ from --help: $(diff <(echo "$wanted") <(echo "$named") | grep '^[<>]' | tr '\n' ' ')"
done
((failures == 0)) || exit 1
echo "zsh completions: ok"
