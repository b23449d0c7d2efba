#!/usr/bin/env python3
"""Fails when platform/ defines or references a weak symbol.

The parts of the platform layer reach each other through ordinary
definitions (platform/wsi/window_system.h and friends), so that a missing
library is a link error rather than a null function pointer at run time.
Two checks keep it so:

  sources   no `__attribute__((weak))`, `[[gnu::weak]]` or `#pragma weak`
            in platform/;
  objects   `nm` on the built libraries (static archives and object files):
            no undefined weak symbol ('w', 'v') and no weak definition
            ('W', 'V') of a C-linkage name. C++ inline functions and
            templates are weak definitions by nature and are left to the
            source check; names the compiler itself emits
            (`__cxa_pure_virtual`, `DW.ref.__gxx_personality_v0`, ...) are
            reserved ones, starting with "__", "_ITM_" or "DW.ref.".

  check_weak_symbols.py --source-dir platform LIB_OR_OBJECT ...
  check_weak_symbols.py --self-test   (the checks catch a weak reference and a
                                       weak definition compiled on purpose)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SOURCE_PATTERN = re.compile(r"__attribute__\s*\(\(\s*weak|\[\[\s*gnu::weak|#\s*pragma\s+weak")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def reserved(name):
    return name.startswith(("__", "_ITM_", "DW.ref."))


def source_findings(root):
    findings = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if SOURCE_PATTERN.search(line):
                        findings.append("%s:%d: %s" % (path, number, line.strip()))
    return findings


def object_findings(paths, nm="nm"):
    findings = []
    for path in paths:
        result = subprocess.run([nm, "-A", path], capture_output=True, text=True)
        if result.returncode != 0:
            findings.append("%s: nm failed: %s" % (path, result.stderr.strip()))
            continue
        for line in result.stdout.splitlines():
            # "file[:member]: [value] type name"
            parts = line.rsplit(" ", 2)
            if len(parts) != 3:
                continue
            where, kind, name = parts
            if kind in ("w", "v") and not reserved(name):
                findings.append("%s references %s weakly" % (where.split(" ")[0], name))
            elif kind in ("W", "V") and not name.startswith("_Z") and not reserved(name):
                findings.append("%s defines %s weakly" % (where.split(" ")[0], name))
    return findings


def self_test():
    compiler = os.environ.get("CXX", "c++")
    fixture = (
        'extern "C" void BrimoraProbeReference(void) __attribute__((weak));\n'
        'extern "C" __attribute__((weak)) int BrimoraProbeDefinition(void) { return 1; }\n'
        'int BrimoraProbeCaller() {\n'
        '  if (BrimoraProbeReference != nullptr) BrimoraProbeReference();\n'
        '  return BrimoraProbeDefinition();\n'
        '}\n')
    clean = '#include <memory>\nint BrimoraProbeClean() { return *std::make_shared<int>(3); }\n'
    with tempfile.TemporaryDirectory() as work:
        paths = {}
        for name, text in (("weak", fixture), ("clean", clean)):
            source = os.path.join(work, name + ".cpp")
            with open(source, "w") as f:
                f.write(text)
            paths[name] = os.path.join(work, name + ".o")
            subprocess.run([compiler, "-std=c++17", "-O2", "-c", source, "-o", paths[name]], check=True)
        weak = object_findings([paths["weak"]])
        clean_findings = object_findings([paths["clean"]])
        sources = source_findings(work)
    expected = {"references BrimoraProbeReference weakly", "defines BrimoraProbeDefinition weakly"}
    got = {f.split(" ", 1)[1] for f in weak}
    failures = []
    if got != expected:
        failures.append("objects: expected %s, got %s" % (sorted(expected), sorted(got)))
    if clean_findings:
        failures.append("objects: a clean C++ object was flagged: %s" % clean_findings)
    if len(sources) != 2 or not all("weak.cpp" in f for f in sources):
        failures.append("sources: expected the two weak lines of weak.cpp, got %s" % sources)
    for failure in failures:
        print("self-test: " + failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("objects", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    findings = []
    if args.source_dir:
        findings += source_findings(args.source_dir)
    findings += object_findings(args.objects, args.nm)
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        print("%d weak symbol(s) in the platform layer" % len(findings), file=sys.stderr)
        return 1
    print("no weak symbols in %d libraries/objects%s" %
          (len(args.objects), " or in " + args.source_dir if args.source_dir else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
