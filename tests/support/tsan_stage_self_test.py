#!/usr/bin/env python3
"""The ThreadSanitizer stage's self-test: passes only when TSan reports the
race planted in tsan_stage_planted_race.cpp.

The program runs with the environment the stage gives every test (the test
preset's TSAN_OPTIONS, suppressions included). A stage that silently stopped
detecting races fails here: a tree built without -fsanitize=thread, options
that hide reports or let a process with a report end with status 0 or run on
past it, or a suppression that swallows our own code.

  tsan_stage_self_test.py PLANTED_RACE_PROGRAM
"""

import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    result = subprocess.run([sys.argv[1]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=60)
    output = result.stdout.decode(errors="replace")
    failures = []
    if "WARNING: ThreadSanitizer: data race" not in output:
        failures.append("no data race reported")
    elif output.count("PlantedRaceWrite") < 2:
        failures.append("the report does not name PlantedRaceWrite in both stacks")
    if "went unreported" in output:
        failures.append("the process ran on past the race (halt_on_error is not in force)")
    if result.returncode == 0:
        failures.append("the process ended with status 0, so a report would not fail a test")
    if failures:
        print("TSan stage self-test failed: %s.\nTSAN_OPTIONS or the build no longer catch a "
              "race. The planted program printed (status %d):\n%s" % (
                  "; ".join(failures), result.returncode, output), file=sys.stderr)
        return 1
    print("the planted race was reported and ended the process with status %d" % result.returncode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
