#!/usr/bin/env bash
# Runs the README's commands inside a fresh Debian 12 system: a minbase root made by
# debootstrap, with nothing in it but this project's files. It shows that the two commands
# install everything they need on a machine that has nothing.
#
# Usage: scripts/fresh-root.sh [--reuse] COMMAND...
#   COMMAND  run (scripts/run.sh) or test (scripts/test.sh); several run one after the
#            other in the same root, in the order given ("run test", "test run").
#   --reuse  go on in the root the last check left, instead of a fresh copy of the base.
#
# The base root is made once and kept (PULSIMO_FRESH_ROOT, /var/tmp/pulsimo-fresh-root by
# default), so a second check only copies it. Every check starts from a copy of that base,
# with /proc, /sys and /dev bound into it, and unmounts them when it ends, however it ends.
# Needs root (or sudo) and debootstrap, which it installs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

usage() { echo "usage: scripts/fresh-root.sh [--reuse] {run|test}..." >&2; exit 2; }
reuse=0
commands=()
for arg in "$@"; do
  case "$arg" in
    --reuse) reuse=1 ;;
    run | test) commands+=("scripts/$arg.sh") ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/fresh-root.sh: unknown command '$arg': expected run or test" >&2; usage ;;
  esac
done
[[ ${#commands[@]} -gt 0 ]] || usage

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=PULSIMO_FRESH_ROOT,PULSIMO_MIRROR,CI,NODE_EXTRA_CA_CERTS "$0" "$@"
fi

top=${PULSIMO_FRESH_ROOT:-/var/tmp/pulsimo-fresh-root}
mirror=${PULSIMO_MIRROR:-http://deb.debian.org/debian}
base=$top/base
root=$top/root
mkdir -p "$top"

# The base: Debian 12 as debootstrap's minbase variant lays it down, with the package
# sources of an installed system (updates and security too).
if [[ ! -e "$base/.complete" ]]; then
  command -v debootstrap >/dev/null || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  }
  echo "== making the base root in $base" >&2
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >/dev/null
  security=${mirror%/debian}/debian-security
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  # Services that packages would start are not started inside the root: nothing would stop
  # them, and the tests start the ones they need themselves.
  printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
  chmod 755 "$base/usr/sbin/policy-rc.d"
  touch "$base/.complete"
fi

if [[ $reuse -eq 0 || ! -d "$root" ]]; then
  rm -rf "$root"
  cp -a --reflink=auto "$base" "$root"
fi
# the name service of this machine, as an installed system would have its own
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The certificate authorities this machine adds to its trust, where it reaches the network
# through a proxy of its own: the root's store takes them in when its ca-certificates package
# is installed (at once if it is already), and Node.js (npm) is pointed at that store as here.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  if [[ -x "$root/usr/sbin/update-ca-certificates" ]]; then
    chroot "$root" /usr/sbin/update-ca-certificates >/dev/null 2>&1 || true
  fi
fi
[[ -s "$root/etc/hosts" ]] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"

# The project: its files as the checkout has them, tracked or new, without build folders.
rm -rf "$root/root/pulsimo"
mkdir -p "$root/root/pulsimo"
if git -C "$project" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$project" ls-files -z --cached --others --exclude-standard |
    tar -C "$project" --null -T - --ignore-failed-read -cf - | tar -C "$root/root/pulsimo" -xf -
else
  tar -C "$project" --exclude='./build*' -cf - . | tar -C "$root/root/pulsimo" -xf -
fi

unmount() {
  # whatever the commands left running inside the root holds its mounts
  local pid
  for pid in /proc/[0-9]*; do
    [[ "$(readlink "$pid/root" 2>/dev/null)" == "$root" ]] && kill -9 "${pid#/proc/}" 2>/dev/null || true
  done
  for m in dev sys proc; do
    mountpoint -q "$root/$m" && umount -R "$root/$m" || true
  done
}
trap unmount EXIT
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"

status=0
for command in "${commands[@]}"; do
  echo "== $command in a fresh Debian 12 root" >&2
  start=$SECONDS
  chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" ${CI:+CI=$CI} \
    ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/pulsimo && $command </dev/null" || status=$?
  echo "== $command: exit status $status, $((SECONDS - start)) s" >&2
  [[ $status -eq 0 ]] || break
done
exit $status
