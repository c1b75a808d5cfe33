#!/bin/sh
# The score site's figures on SQLite and on PostgreSQL (a throwaway cluster, pg_virtualenv,
# fsync on): acknowledged submissions per second and latency at 16 clients, the same after
# 100,000 submissions that each bring a vendor text of their own, and the list, the text
# search, a model page and a result page with a million machines. Loopback only.
# Usage: bench/scores_bench.sh [submissions] [machines] [vendor texts]   (BUILD=... for another build)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bench=${BUILD:-$top/build}/bench/scores_bench
submissions=${1:-8000}
machines=${2:-1000000}
vendors=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh site, then `vendors` invented vendor texts, then the fresh rate again.
submit_series() {
  "$bench" submit "$1" "$submissions" 1
  "$bench" submit "$1" "$vendors" 1000000 vendors
  "$bench" submit "$1" "$submissions" 2000000
}

echo "== SQLite (WAL, synchronous=FULL) on $(df --output=fstype "$work" | tail -1)"
submit_series "sqlite:$work/submit.db"
"$bench" list "sqlite:$work/list.db" "$machines"

echo "== PostgreSQL $(pg_config --version 2>/dev/null | cut -d' ' -f2 || true)"
pg_virtualenv -t -o fsync=on sh -c "
  psql -XAtc 'SHOW fsync' | sed 's/^/fsync: /'; psql -XAtc 'SHOW synchronous_commit' | sed 's/^/synchronous_commit: /'
  createdb submit && createdb list &&
  '$bench' submit postgresql:///submit '$submissions' 1 &&
  '$bench' submit postgresql:///submit '$vendors' 1000000 vendors &&
  '$bench' submit postgresql:///submit '$submissions' 2000000 &&
  '$bench' list postgresql:///list '$machines'"
