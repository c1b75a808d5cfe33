# The options a program's --help lists, one a line (--name, and -x for a short form), sorted.
# Sourced by the checks of the manual pages and completions.
help_options() {
  "$1" --help | grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]][[:alnum:]-]*' | grep -oE -- '--?[[:alnum:]][[:alnum:]-]*' | sort -u
}
