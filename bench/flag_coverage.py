#!/usr/bin/env python3
"""How many of the feature bits a processor sets pulsimo-info names, on recorded dumps and on
this machine.

Dumps: processor 0 of every dump under the folders given (default tests/data) that records
sub-leaves. Two figures:
  - kernel bits: the set bits the Linux kernel defines a feature for, by its cpufeatures.h
    (the words it reads straight from a register, from the word comments there) and by the
    bits it gathers from other leaves (listed below, from the makers' manuals); a bit counts as
    named when processor 0's modern.flags holds the kernel's name for it;
  - every bit: all set bits of the feature registers of the leaves the flags come from (fields
    that hold numbers left out), named when docs/flags.md gives a flag for the bit that
    modern.flags holds.
This machine (--live): the flags the kernel shows in /proc/cpuinfo that the report of this
machine names, and those it names that the kernel does not show.

Usage: bench/flag_coverage.py [--info build/app/pulsimo-info] [--live] [--verbose] [FOLDER...]
"""
import argparse
import collections
import glob
import json
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The leaves the flags come from.
LEAVES = {0x1, 0x6, 0x7, 0xA, 0xD, 0x12, 0x14, 0x19, 0x24, 0x80000001, 0x80000007, 0x80000008,
          0x8000000A, 0x8000001F, 0x80000021, 0x80000022, 0xC0000001}

# Bits the kernel gathers from leaves outside its register-wide words (its scattered bits and
# the invariant TSC), and the bits it keeps no name for that the flags name as the kernel's
# KVM code or the issue names them: name -> (leaf, sub-leaf, register, bit).
GATHERED = {
    "aperfmperf": (0x6, 0, "ecx", 0), "epb": (0x6, 0, "ecx", 3),
    "intel_ppin": (0x7, 1, "ebx", 0),
    "rrsba_ctrl": (0x7, 2, "edx", 2), "bhi_ctrl": (0x7, 2, "edx", 4),
    "intel_psfd": (0x7, 2, "edx", 0), "ipred_ctrl": (0x7, 2, "edx", 1), "ddpd_u": (0x7, 2, "edx", 3),
    "mcdt_no": (0x7, 2, "edx", 5),
    "sha512": (0x7, 1, "eax", 0), "sm3": (0x7, 1, "eax", 1), "sm4": (0x7, 1, "eax", 2),
    "avx_vnni_int8": (0x7, 1, "edx", 4), "avx_ne_convert": (0x7, 1, "edx", 5),
    "amx_complex": (0x7, 1, "edx", 8), "avx_vnni_int16": (0x7, 1, "edx", 10),
    "prefetchi": (0x7, 1, "edx", 14), "avx10": (0x7, 1, "edx", 19), "apx_f": (0x7, 1, "edx", 21),
    "sgx1": (0x12, 0, "eax", 0), "sgx2": (0x12, 0, "eax", 1), "sgx_edeccssa": (0x12, 0, "eax", 11),
    "hw_pstate": (0x80000007, 0, "edx", 7), "constant_tsc": (0x80000007, 0, "edx", 8),
    "cpb": (0x80000007, 0, "edx", 9), "proc_feedback": (0x80000007, 0, "edx", 11),
    "acc_power": (0x80000007, 0, "edx", 12), "rapl": (0x80000007, 0, "edx", 14),
    "fast_cppc": (0x80000007, 0, "edx", 15),
    "mba": (0x80000008, 0, "ebx", 6),
    "perfmon_v2": (0x80000022, 0, "eax", 0), "amd_lbr_v2": (0x80000022, 0, "eax", 1),
    "amd_lbr_pmc_freeze": (0x80000022, 0, "eax", 2),
}

# The feature registers of those leaves, with the bits that hold numbers rather than features
# left out: leaf 6 ECX bits 8-15 (classes of the hardware feedback), leaf 7 ECX bits 17-21
# (MPX's address width adjust).
FEATURE_REGISTERS = {
    (0x1, 0): {"ecx": 0xFFFFFFFF, "edx": 0xFFFFFFFF},
    (0x6, 0): {"eax": 0xFFFFFFFF, "ecx": 0xFF},
    (0x7, 0): {"ebx": 0xFFFFFFFF, "ecx": 0xFFFFFFFF & ~(0x1F << 17), "edx": 0xFFFFFFFF},
    (0x7, 1): {"eax": 0xFFFFFFFF, "ebx": 0xFFFFFFFF, "ecx": 0xFFFFFFFF, "edx": 0xFFFFFFFF},
    (0x7, 2): {"edx": 0xFFFFFFFF},
    (0xD, 1): {"eax": 0xFFFFFFFF},
    (0x12, 0): {"eax": 0xFFFFFFFF},
    (0x14, 0): {"ebx": 0xFFFFFFFF, "ecx": 0xFFFFFFFF},
    (0x19, 0): {"eax": 0xFFFFFFFF, "ebx": 0xFFFFFFFF, "ecx": 0xFFFFFFFF},
    (0x80000001, 0): {"ecx": 0xFFFFFFFF, "edx": 0xFFFFFFFF},
    (0x80000007, 0): {"ebx": 0xFFFFFFFF, "edx": 0xFFFFFFFF},
    (0x80000008, 0): {"ebx": 0xFFFFFFFF},
    (0x8000000A, 0): {"edx": 0xFFFFFFFF},
    (0x8000001F, 0): {"eax": 0xFFFFFFFF},
    (0x80000021, 0): {"eax": 0xFFFFFFFF},
    (0x80000022, 0): {"eax": 0xFFFFFFFF},
    (0xC0000001, 0): {"edx": 0xFFFFFFFF},
}
# AMD repeats leaf 1 EDX's bits in 0x80000001 EDX: counted once, with leaf 1.
AMD_REPEATS = sum(1 << b for b in list(range(0, 10)) + list(range(12, 18)) + [23, 24])
REGISTERS = ("eax", "ebx", "ecx", "edx")


def kernel_header():
    found = sorted(glob.glob("/usr/src/linux-headers-*-common/arch/x86/include/asm/cpufeatures.h"))
    if not found:
        sys.exit("no cpufeatures.h: scripts/install-deps.sh --test installs the kernel's headers")
    return found[-1]


def kernel_bits(header):
    """name -> (leaf, sub-leaf, register, bit) of every feature the header places in a
    register-wide word, plus GATHERED."""
    words = {}
    bits = {}
    word_re = re.compile(r"CPUID level (0x[0-9a-fA-F]+)(?::(\d+))?\b(.*?)word (\d+)")
    define_re = re.compile(r"#define X86_FEATURE_(\w+)\s+\(\s*(\d+)\s*\*\s*32\s*\+\s*(\d+)\)\s*/\*\s*(\"([^\"]*)\")?")
    for line in open(header):
        w = word_re.search(line)
        if w:
            register = re.search(r"E([ABCD])X", w.group(3))
            words[int(w.group(4))] = (int(w.group(1), 16), int(w.group(2) or 0),
                                      "e%sx" % register.group(1).lower() if register else "edx")
            continue
        d = define_re.search(line)
        if d:
            word, bit = int(d.group(2)), int(d.group(3))
            if word in words and words[word][0] in LEAVES:
                name = d.group(5) if d.group(5) is not None else d.group(1).lower()
                leaf, sub, register = words[word]
                bits[name] = (leaf, sub, register, bit)
    bits.update(GATHERED)
    return bits


def documented_bits():
    """(leaf, sub-leaf, register, bit) -> flag, from docs/flags.md."""
    row_re = re.compile(r"^\| `([a-z0-9_]+)` \| (0x[0-9A-F]+) \| (\d+) \| (E[ABCD]X) \| (\d+) \|")
    bits = {}
    for line in open(os.path.join(TOP, "docs", "flags.md")):
        r = row_re.match(line)
        if r:
            bits[(int(r.group(2), 16), int(r.group(3)), r.group(4).lower(), int(r.group(5)))] = r.group(1)
    return bits


def processor0(info, dump):
    """Processor 0's leaves {(leaf, sub-leaf): {register: value}}, whether the dump records
    sub-leaves, and its flags."""
    raw = subprocess.run([info, "--dump", dump, "--raw"], capture_output=True, text=True, check=True).stdout
    leaves = {}
    sub_leaves = False
    line_re = re.compile(r"CPUID ([0-9A-F]{8}): ([0-9A-F]{8})-([0-9A-F]{8})-([0-9A-F]{8})-([0-9A-F]{8})(?: \[SL ([0-9A-F]+)\])?")
    blocks = 0
    for line in raw.splitlines():
        if "Logical CPU" in line:
            blocks += 1
            if blocks > 1:
                break
        m = line_re.match(line)
        if m:
            sub = int(m.group(6), 16) if m.group(6) else 0
            sub_leaves |= m.group(6) is not None
            leaves[(int(m.group(1), 16), sub)] = dict(zip(REGISTERS, (int(m.group(i), 16) for i in range(2, 6))))
    report = json.loads(subprocess.run([info, "--dump", dump, "--json", "--processor", "0"],
                                       capture_output=True, text=True, check=True).stdout)
    return leaves, sub_leaves, set(report["processors"][0]["modern"]["flags"])


def enumerated(leaves, leaf, sub):
    base = leaf & 0xFFFF0000
    top = leaves.get((base, 0), {}).get("eax", 0)
    if not (base <= top <= base + 0xFFFF) or leaf > top:
        return False
    if leaf == 7 and sub > leaves.get((7, 0), {}).get("eax", 0):
        return False
    return (leaf, sub) in leaves


def is_amd(leaves):
    vendor = leaves.get((0, 0), {})
    return vendor.get("ebx") in (0x68747541, 0x6F677948)  # "Auth", "Hygo"


def set_bits(leaves):
    """Every set bit of the feature registers, as (leaf, sub-leaf, register, bit)."""
    for (leaf, sub), masks in FEATURE_REGISTERS.items():
        if not enumerated(leaves, leaf, sub):
            continue
        for register, mask in masks.items():
            value = leaves[(leaf, sub)][register] & mask
            if leaf == 0x80000001 and register == "edx" and is_amd(leaves):
                value &= ~AMD_REPEATS
            for bit in range(32):
                if value >> bit & 1:
                    yield (leaf, sub, register, bit)


def measure_dumps(info, folders, verbose):
    by_bit = {where: name for name, where in kernel_bits(kernel_header()).items()}
    documented = documented_bits()
    dumps = sorted(f for folder in folders for f in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
                   if f.endswith((".test", ".txt")) and os.path.isfile(f) and "SOURCE" not in f
                   and "FILES" not in f and "COPYING" not in f)
    # [with sub-leaves, all]: set and named, of the kernel's bits and of every bit
    counts = {key: [[0, 0], [0, 0]] for key in ("kernel", "every")}
    used = 0
    missing_kernel = collections.Counter()
    missing_every = collections.Counter()
    for dump in dumps:
        try:
            leaves, sub_leaves, flags = processor0(info, dump)
        except subprocess.CalledProcessError:
            continue
        used += sub_leaves
        for where in set_bits(leaves):
            named = documented.get(where) in flags
            for group in ([0, 1] if sub_leaves else [1]):
                counts["every"][group][0] += 1
                counts["every"][group][1] += named
            if not named and sub_leaves:
                missing_every["%#x.%d %s %d" % where] += 1
            if where in by_bit:
                named = by_bit[where] in flags
                for group in ([0, 1] if sub_leaves else [1]):
                    counts["kernel"][group][0] += 1
                    counts["kernel"][group][1] += named
                if not named and sub_leaves:
                    missing_kernel[by_bit[where]] += 1
    for group, what in ((0, "the %d dumps with sub-leaves" % used), (1, "all %d dumps" % len(dumps))):
        print("%s:" % what)
        for key, label in (("kernel", "the kernel's feature bits"), ("every", "every feature bit")):
            total, named = counts[key][group]
            print("  %s named: %d of %d set, %.2f %%" % (label, named, total, 100.0 * named / max(total, 1)))
    if verbose:
        print("kernel bits not named (dumps with sub-leaves):",
              ", ".join("%s %d" % kv for kv in missing_kernel.most_common()))
        print("other bits not named (dumps with sub-leaves):",
              ", ".join("%s %d" % kv for kv in missing_every.most_common(40)))


def measure_live(info):
    kernel = []
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("flags"):
                kernel = line.split(":", 1)[1].split()
                break
    report = json.loads(subprocess.run([info, "--json", "--processor", "0"], capture_output=True, text=True,
                                       check=True).stdout)
    ours = report["processors"][0]["modern"]["flags"]
    shown = set(kernel)
    named = [f for f in kernel if f in ours]
    print("this machine: %d of the kernel's %d flags named, %.1f %%" % (len(named), len(shown), 100.0 * len(named) / max(len(shown), 1)))
    print("  the kernel's, not named:", " ".join(f for f in kernel if f not in ours))
    print("  named, not shown by the kernel:", " ".join(f for f in ours if f not in shown))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--info", default=os.path.join(TOP, "build", "app", "pulsimo-info"))
    parser.add_argument("--live", action="store_true", help="also this machine against /proc/cpuinfo")
    parser.add_argument("--verbose", action="store_true", help="the bits not named, most frequent first")
    parser.add_argument("folders", nargs="*", default=[os.path.join(TOP, "tests", "data")])
    args = parser.parse_args()
    measure_dumps(args.info, args.folders, args.verbose)
    if args.live:
        measure_live(args.info)


if __name__ == "__main__":
    main()
