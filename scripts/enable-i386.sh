#!/usr/bin/env bash
# Makes this machine run i386 (32-bit x86) programs, and says whether it does. A kernel with
# IA32 emulation runs them as they are; a kernel without it (some virtual machines' kernels)
# runs them through Debian's qemu-i386 (qemu-user), registered with the kernel's binfmt_misc for
# 32-bit x86 ELF programs ('F': the emulator is opened once, at registration). Registering
# needs root (or sudo) and lasts until the machine restarts.
# Exit status 0 when i386 programs run, with "native" or "emulated" on stdout; otherwise 1,
# with the reason in one line on stdout.
set -euo pipefail
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
case "$(uname -m)" in
  x86_64 | i?86) ;;
  *) echo "this processor is not x86"; exit 1 ;;
esac
emulator=/usr/bin/qemu-i386
binfmt=/proc/sys/fs/binfmt_misc
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
# The kernel's registrations of emulators, mounted where this /proc lacks them (a chroot's own
# /proc, say: a registration made outside still runs programs inside).
show_binfmt() {
  [[ -e "$binfmt/register" ]] ||
    { grep -qw binfmt_misc /proc/filesystems && "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; }
}

echo 'int main(void) { return 0; }' | gcc -m32 -x c - -o "$probe/probe"
if "$probe/probe" 2>/dev/null; then
  # a registration made before may be what runs it
  show_binfmt || true
  [[ "$(head -n1 "$binfmt/qemu-i386" 2>/dev/null)" == enabled ]] && echo emulated || echo native
  exit 0
fi

[[ -x "$emulator" ]] || { echo "the kernel runs no i386 programs and $emulator is missing"; exit 1; }
show_binfmt || { echo "the kernel runs no i386 programs and binfmt_misc cannot be mounted here"; exit 1; }
if [[ -e "$binfmt/qemu-i386" ]]; then
  # registered before, and switched off since
  echo 1 | "${sudo[@]}" tee "$binfmt/qemu-i386" >/dev/null 2>&1 || true
else
  # ELF, 32-bit, little-endian, an executable or a shared object (PIE), machine 3 (i386)
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$emulator:F" | "${sudo[@]}" tee "$binfmt/register" >/dev/null 2>&1 ||
    { echo "the kernel runs no i386 programs and the emulator cannot be registered"; exit 1; }
fi
"$probe/probe" 2>/dev/null || { echo "i386 programs do not run, not even through $emulator"; exit 1; }
echo emulated
