#!/usr/bin/env python3
"""Checks that CTest runs every GoogleTest case with the properties its
registration asked for.

  check_test_properties.py --ctest CTEST --build-dir DIR --registrations FOLDER

FOLDER holds what brimora_add_gtest (cmake/BrimoraTests.cmake) wrote at
configure time, one JSON file per registration: the executable, the name
prefix, the labels, the timeout, the environment and the failure expression.
The properties CTest will apply are read from `ctest --show-only=json-v1`.
Fails when a case lacks a label or has another timeout, environment or failure
expression, when a registration yields no case (its executable not built), or
when a GoogleTest case was registered some other way.
"""

import argparse
import glob
import json
import os
import subprocess
import sys


def properties_of(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def registration_of(test, registrations):
    """The registration that made this case: same executable, longest prefix."""
    command = test.get("command") or []
    if not command:
        return None
    matches = [r for r in registrations
               if r["executable"] == command[0] and test["name"].startswith(r["prefix"])]
    return max(matches, key=lambda r: len(r["prefix"]), default=None)


def problems_of(test, registration):
    props = properties_of(test)
    found = []
    labels = sorted(props.get("LABELS", []))
    if labels != sorted(registration["labels"]):
        found.append("labels %s, expected %s" % (labels, sorted(registration["labels"])))
    timeout = props.get("TIMEOUT")
    if timeout != registration.get("timeout"):
        found.append("timeout %s, expected %s" % (timeout, registration.get("timeout")))
    environment = sorted(props.get("ENVIRONMENT", []))
    if environment != sorted(registration["environment"]):
        found.append("environment %s, expected %s" % (environment, sorted(registration["environment"])))
    fail_regex = props.get("FAIL_REGULAR_EXPRESSION", [])
    if fail_regex != registration["fail_regex"]:
        found.append("failure expression %s, expected %s" % (fail_regex, registration["fail_regex"]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--registrations", required=True)
    args = parser.parse_args()

    registrations = []
    for path in sorted(glob.glob(os.path.join(args.registrations, "*.json"))):
        with open(path) as f:
            registrations.append(json.load(f))
    if not registrations:
        print("no registrations in %s" % args.registrations)
        return 1
    listing = subprocess.run([args.ctest, "--test-dir", args.build_dir, "--show-only=json-v1"],
                             check=True, stdout=subprocess.PIPE).stdout
    tests = json.loads(listing)["tests"]

    errors = []
    counts = {id(r): 0 for r in registrations}
    for test in tests:
        command = test.get("command") or []
        if test["name"].endswith("_NOT_BUILT"):
            errors.append("%s: the executable was not built, its cases are unknown" % test["name"])
            continue
        if not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
            continue
        registration = registration_of(test, registrations)
        if registration is None:
            errors.append("%s: a GoogleTest case not registered by brimora_add_gtest (%s)"
                          % (test["name"], command[0]))
            continue
        counts[id(registration)] += 1
        errors += ["%s: %s" % (test["name"], p) for p in problems_of(test, registration)]
    for r in registrations:
        if counts[id(r)] == 0:
            errors.append("%s (prefix '%s'): no case registered" % (r["executable"], r["prefix"]))

    for error in errors:
        print(error)
    print("%d GoogleTest cases of %d registrations checked, %d problems"
          % (sum(counts.values()), len(registrations), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
