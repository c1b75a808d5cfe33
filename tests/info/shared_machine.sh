#!/usr/bin/env bash
# pulsimo-info on this real machine, run where the process may not use every processor:
#   cpuset   in a cgroup (v2, else v1) whose cpuset is one processor
#   quota    in a cgroup (v2, else v1) allowed half a processor's time
#   taskset  under taskset -c of one processor
#   offline  with a processor taken offline, brought back whatever happens
# Each checks that no record stands under another processor's number (the APIC identifier of
# every processor read is the kernel's for that number) and that only the processors the
# process may use are measured. Where the kernel or the user cannot set the case up, the
# check is skipped (exit 77) with a one-line reason.
# Usage: shared_machine.sh PULSIMO_INFO cpuset|quota|taskset|offline
set -uo pipefail
bin=$1 mode=$2
export LC_ALL=C

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v python3 >/dev/null || skip "python3 is not installed"
online=$(cat /sys/devices/system/cpu/online 2>/dev/null) || skip "no /sys/devices/system/cpu/online"
# The processor the cases keep: the highest online one, so that processor 0 is left out.
target=$(python3 -c '
import sys
cpus = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cpus += range(int(a), int(b or a) + 1)
print(max(cpus) if len(cpus) > 1 else "")' "$online")
[ -n "$target" ] || skip "one processor online: nothing to leave out"
root_needed() { [ "$(id -u)" = 0 ] || skip "needs root to $1"; }

# A mount point of the cgroup hierarchy of filesystem type $1 (and v1 controller $2).
mount_of() {
  awk -v type="$1" -v controller="${2:-}" '{
    for (i = 1; i <= NF; ++i) if ($i == "-") break
    if ($(i + 1) != type) next
    if (controller != "") {
      n = split($(i + 3), options, ",")
      found = 0
      for (k = 1; k <= n; ++k) if (options[k] == controller) found = 1
      if (!found) next
    }
    print $5
    exit
  }' /proc/self/mountinfo
}

work=$(mktemp -d)
group=""
cleanup() {
  [ -n "$group" ] && rmdir "$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Makes $group: a new cgroup with controller $1 (cpuset or cpu), in v2 where the controller is
# free there, else in v1; sets $version.
make_group() {
  local v2 v1
  v2=$(mount_of cgroup2)
  if [ -z "$v2" ] && mkdir -p "$work/v2" && mount -t cgroup2 none "$work/v2" 2>/dev/null; then
    v2=$work/v2
  fi
  if [ -n "$v2" ] && grep -qw "$1" "$v2/cgroup.controllers" 2>/dev/null; then
    echo "+$1" >"$v2/cgroup.subtree_control" 2>/dev/null
    group=$v2/pulsimo-test.$$
    mkdir "$group" || fail "cannot make $group"
    if grep -qw "$1" "$group/cgroup.controllers"; then
      version=v2
      return
    fi
    rmdir "$group"
    group=""
  fi
  v1=$(mount_of cgroup "$1")
  [ -n "$v1" ] || skip "no cgroup v2 or v1 hierarchy with the $1 controller free"
  group=$v1/pulsimo-test.$$
  mkdir "$group" || fail "cannot make $group"
  version=v1
}

# Runs pulsimo-info with $@ inside $group; standard output to $work/out, error to $work/err.
in_group() {
  local procs=$group/cgroup.procs
  [ "$version" = v1 ] && procs=$group/tasks
  sh -c 'echo $$ >"$1" && shift && exec "$@"' sh "$procs" "$bin" "$@" >"$work/out" 2>"$work/err"
}

# The kernel's APIC identifiers, where an unrestricted report of this machine gives each
# processor the one /proc/cpuinfo gives it (some hypervisors' CPUID answers another): then a
# record under another processor's number shows.
"$bin" --json >"$work/whole" 2>/dev/null || fail "pulsimo-info --json failed"
python3 - "$work/whole" >"$work/apic" <<'EOF'
import json, sys
apic = {}
for block in open("/proc/cpuinfo").read().split("\n\n"):
    fields = {k.strip(): v.strip() for k, _, v in (line.partition(":") for line in block.splitlines())}
    if "processor" in fields and "apicid" in fields:
        apic[int(fields["processor"])] = int(fields["apicid"])
report = json.load(open(sys.argv[1]))
if all(apic.get(p["cpu"]) == p["modern"]["apicId"] for p in report["processors"]):
    print(json.dumps(apic))
EOF
[ -s "$work/apic" ] || echo "note: CPUID's APIC identifiers are not the kernel's here; records are checked by number only"

# Checks a JSON report: every processor read has its own APIC identifier (where they can be
# told apart); processors not read are those named; only $allowed is measured.
check_json() {
  python3 - "$work/out" "$1" "$2" "$work/apic" <<'EOF' || fail "the JSON report (above)"
import json, sys
report = json.load(open(sys.argv[1]))
allowed = {int(c) for c in sys.argv[2].split(",") if c}
unread = {int(c) for c in sys.argv[3].split(",") if c}
known = open(sys.argv[4]).read().strip()
apic = {int(k): v for k, v in json.loads(known).items()} if known else {}
problems = []
for p in report["processors"]:
    cpu = p["cpu"]
    if p.get("captured", True):
        if cpu in unread:
            problems.append("processor %d was read" % cpu)
        if cpu in apic and p["modern"]["apicId"] != apic[cpu]:
            problems.append("processor %d holds APIC %d, the kernel's is %d" % (cpu, p["modern"]["apicId"], apic[cpu]))
        speed = p.get("speed")
        if speed and speed["effectiveMethod"] != "none" and cpu not in allowed:
            problems.append("processor %d was measured" % cpu)
    elif cpu not in unread:
        problems.append("processor %d was not read: %s" % (cpu, p["why"]))
for group in report["machine"].get("clocks", []):
    for cpu in group["processors"]:
        if cpu not in allowed:
            problems.append("clocks group %s lists processor %d" % (group["coreType"], cpu))
if problems:
    print("\n".join(problems))
    sys.exit(1)
EOF
}

# Checks a raw dump: one block per processor in $1, each under its own number.
check_raw() {
  local numbers
  numbers=$(grep -o 'Logical CPU #[0-9]*' "$work/out" | tr -dc '0-9\n' | paste -sd,)
  [ "$numbers" = "$1" ] || fail "the dump holds processors $numbers, not $1"
}

case $mode in
  cpuset)
    root_needed "make a cgroup"
    make_group cpuset
    if [ "$version" = v1 ]; then
      cat "$(dirname "$group")/cpuset.mems" >"$group/cpuset.mems"
    fi
    echo "$target" >"$group/cpuset.cpus" || fail "cannot set the cpuset"
    in_group --raw || fail "--raw: $(cat "$work/err")"
    check_raw "$target"
    grep -q "processor.* outside this process's cpuset: not read" "$work/err" || fail "--raw says nothing: $(cat "$work/err")"
    in_group --json --speed || fail "--json --speed: $(cat "$work/err")"
    others=$(python3 -c 'import json,sys; print(",".join(str(p["cpu"]) for p in json.load(open(sys.argv[1]))["processors"] if not p.get("captured", True)))' "$work/out")
    [ -n "$others" ] || fail "no processor is listed as not read"
    check_json "$target" "$others"
    grep -q "\"allowed\": \"$target\"" "$work/out" || fail "allowed is not $target"
    in_group || fail "the text report: $(cat "$work/err")"
    grep -q "^Usable: *1 of .*(cpuset $target" "$work/out" || fail "no Usable line: $(cat "$work/out")"
    echo "cgroup $version cpuset $target: checked"
    ;;
  quota)
    root_needed "make a cgroup"
    make_group cpu
    if [ "$version" = v2 ]; then
      echo "50000 100000" >"$group/cpu.max" || fail "cannot set cpu.max"
    else
      echo 100000 >"$group/cpu.cfs_period_us" && echo 50000 >"$group/cpu.cfs_quota_us" || fail "cannot set the quota"
    fi
    in_group --json || fail "--json: $(cat "$work/err")"
    grep -q '"quotaCpus": 0.5,' "$work/out" || fail "quotaCpus is not 0.5"
    grep -q '"usableProcessors": 1,' "$work/out" || fail "usableProcessors is not 1"
    in_group || fail "the text report: $(cat "$work/err")"
    grep -q "^Usable: *1 of .*quota 0.5)" "$work/out" || fail "no Usable line: $(cat "$work/out")"
    echo "cgroup $version quota 0.5: checked"
    ;;
  taskset)
    command -v taskset >/dev/null || skip "taskset is not installed"
    taskset -c "$target" "$bin" --raw >"$work/out" 2>"$work/err" || fail "--raw: $(cat "$work/err")"
    check_raw "$(python3 -c '
import sys
cpus = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cpus += range(int(a), int(b or a) + 1)
print(",".join(map(str, cpus)))' "$online")"
    taskset -c "$target" "$bin" --json --speed >"$work/out" 2>"$work/err" || fail "--json --speed: $(cat "$work/err")"
    check_json "$target" ""
    grep -q "\"allowed\": \"$target\"" "$work/out" || fail "allowed is not $target"
    echo "taskset -c $target: checked"
    ;;
  offline)
    root_needed "take a processor offline"
    switch=/sys/devices/system/cpu/cpu$target/online
    [ -w "$switch" ] || skip "processor $target cannot be taken offline here"
    # Back online whatever happens; the report runs in between, nothing else.
    trap 'echo 1 >"$switch"; cleanup' EXIT INT TERM
    echo 0 >"$switch" 2>/dev/null || skip "the kernel keeps processor $target online"
    "$bin" --json >"$work/out" 2>"$work/err"
    status=$?
    "$bin" >"$work/text" 2>>"$work/err"
    echo 1 >"$switch"
    [ $status = 0 ] || fail "--json: $(cat "$work/err")"
    check_json "" "$target"
    grep -q "\"offline\": \"$target\"" "$work/out" || fail "offline is not $target"
    grep -q "^Processor $target is offline: not read" "$work/text" || fail "no line for it: $(cat "$work/text")"
    [ "$(cat "$switch")" = 1 ] || fail "processor $target did not come back"
    echo "processor $target offline: checked"
    ;;
  *) fail "unknown case $mode" ;;
esac
