#!/usr/bin/env python3
"""Reads the JSON report of this machine and of every sample dump with Python's json module,
which rejects duplicate keys here, and checks the top-level keys and their order, and the
modern member, last in each processor, with its keys in order."""
import json
import pathlib
import subprocess
import sys

KEYS = ["source", "processorCount", "logicalProcessorCount", "classicLogicalProcessorSum", "processors", "machine"]
MODERN_KEYS = ["microarchitecture", "process", "isaLevel", "coreType", "hypervisor", "apicId", "packageId",
               "coreId", "threadId", "threadsPerCore", "coresPerPackage", "logicalPerPackage", "caches",
               "frequencyMHz", "tscHz", "frequencySources", "addressBits", "flags", "avx10Version", "osEnabled",
               "osKeepsOff"]


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %s" % keys)
    return dict(pairs)


def check(binary, extra):
    result = subprocess.run([binary, "--json"] + extra, capture_output=True, check=True)
    report = json.loads(result.stdout.decode("utf-8"), object_pairs_hook=no_duplicates)
    if list(report) != KEYS:
        raise ValueError("keys %s" % list(report))
    if len(report["processors"]) != min(report["processorCount"], 256):
        raise ValueError("processor list of %d" % len(report["processors"]))
    for processor in report["processors"]:
        if list(processor)[-1] != "modern" or list(processor["modern"]) != MODERN_KEYS:
            raise ValueError("processor %d: modern member %s" % (processor["index"], list(processor)))


def main():
    binary, dumps = sys.argv[1], pathlib.Path(sys.argv[2])
    check(binary, [])
    files = sorted(dumps.glob("*.txt"))
    if not files:
        raise SystemExit("no dumps in %s" % dumps)
    for path in files:
        try:
            check(binary, ["--dump", str(path)])
        except Exception as error:  # one line naming the dump
            raise SystemExit("%s: %s" % (path.name, error))
    print("%d reports read" % (len(files) + 1))


if __name__ == "__main__":
    main()
