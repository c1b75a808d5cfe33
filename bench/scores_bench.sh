#!/bin/sh
# The score site's figures on SQLite and on PostgreSQL (a throwaway cluster, pg_virtualenv):
# submissions per second and latency at 16 clients, and cpulist.php with a million machines.
# Usage: bench/scores_bench.sh [submissions] [machines]   (BUILD=... for another build directory)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bench=${BUILD:-$top/build}/bench/scores_bench
submissions=${1:-8000}
machines=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== SQLite (WAL, synchronous=FULL) on $(df --output=fstype "$work" | tail -1)"
"$bench" submit "sqlite:$work/submit.db" "$submissions"
"$bench" list "sqlite:$work/list.db" "$machines"

echo "== PostgreSQL $(pg_config --version 2>/dev/null | cut -d' ' -f2 || true)"
pg_virtualenv -t -o fsync=on sh -c "
  psql -XAtc 'SHOW fsync' | sed 's/^/fsync: /'; psql -XAtc 'SHOW synchronous_commit' | sed 's/^/synchronous_commit: /'
  createdb submit && createdb list &&
  '$bench' submit postgresql:///submit '$submissions' &&
  '$bench' list postgresql:///list '$machines'"
