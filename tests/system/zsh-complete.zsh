# What zsh's completion offers for a command line, one candidate a line, to a file. An
# interactive zsh in a pseudo-terminal (zpty) loads the completions of FOLDER with compinit,
# types LINE and a Tab; compadd is wrapped so that every candidate it is given that matches is
# written to OUT, and a last line "--finished--" says that the completion is over.
# Usage: zsh -f zsh-complete.zsh FOLDER OUT LINE
zmodload zsh/zpty
folder=$1 out=$2 line=$3
: >| $out
zpty completing zsh -f -i
zpty -w completing "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D; PS1='> '"
# compadd -O, -A and -D only ask which candidates match: left to the builtin as they are
zpty -w completing "compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi
  local -a matching; builtin compadd -A matching \"\$@\"
  (( \$#matching )) && print -rl -- \$matching >> ${(q)out}
  builtin compadd \"\$@\"
}"
zpty -w completing "finished() { print -r -- --finished-- >> ${(q)out} }; comppostfuncs=(finished)"
zpty -w -n completing "$line"$'\t'
for i in {1..200}; do
  grep -qx -- --finished-- $out && break
  sleep 0.05
done
zpty -d completing
grep -qx -- --finished-- $out
