#!/usr/bin/env python3
"""Start-up benchmark of the real brimora program (a measurement, not a test).

Runs the release binary N times on a virtual display of its own (Xvfb), answers
the resolution prompt with Return after a simulated reading time, lets the
first frame be drawn, ends the program with space and reads the figures that
BRIMORA_PLATFORM_STATS=1 makes it write at exit:

  first_frame_count_ms      prompt answered -> the first frame's first draw
  first_frame_presented_ms  prompt answered -> the first frame's Present returned

the time from the start to the prompt's appearance (as seen by polling), and
the start-up spans the Vulkan backend notes (the line brimora-startup:
instance, device, swap chain, each compilation, pipeline, first present,
warm-up), which it breaks down relative to the answer. Mesa's own on-disk
shader cache is measured off (MESA_SHADER_CACHE_DISABLE=true: every run cold)
and on (warmed by one unmeasured run first); --cache picks one or both.

  bench_startup.py [--brimora build/release/brimora ...] [--runs 10] [--cache both]
                   [--reading-time 1.0] [--json out.json]

The machine's load average is printed before and after: figures taken on a
busy machine are noisy. Needs Xvfb, xdotool and xwininfo.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from virtual_display import VirtualDisplay, VirtualDisplayError  # noqa: E402
from x11_windows import X11Error, press, window_titled  # noqa: E402


def log(message):
    print(message, flush=True)


class Failure(Exception):
    pass


def wait_until(what, predicate, seconds, interval=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


def one_run(args, brimora, display, cache_on, workdir):
    """The figures of one run: {'count': ms, 'presented': ms, 'spans': {name: (begin, dur)}}
    with span begins relative to the answer; None when the run must be repeated."""
    env = dict(display.env, SDL_AUDIODRIVER="dummy", BRIMORA_PLATFORM_STATS="1")
    if cache_on:
        env.pop("MESA_SHADER_CACHE_DISABLE", None)
    else:
        env["MESA_SHADER_CACHE_DISABLE"] = "true"
    stderr_path = os.path.join(workdir, "brimora.stderr")
    with open(stderr_path, "wb") as err, open(os.devnull, "wb") as out:
        started = time.monotonic()
        process = subprocess.Popen([brimora], env=env, stdout=out, stderr=err, cwd=workdir)
        try:
            prompt = wait_until("the prompt", lambda: window_titled(env, "Guru Meditation"), 60)
            prompt_ms = (time.monotonic() - started) * 1000.0
            time.sleep(args.reading_time)
            press(env, prompt, "Return")
            wid = wait_until("the window", lambda: window_titled(env, "Brimora"), 60)
            # Space ends the program at its next key-state query: pressed after
            # the first frame's Present, the figures are complete.
            time.sleep(args.settle)
            press(env, wid, "space")
            process.wait(60)
        except (Failure, X11Error) as failure:
            with open(stderr_path, "rb") as f:
                raise Failure("%s (program status %s, standard error %r)" % (
                    failure, process.poll(), f.read().decode(errors="replace")[-400:]))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    with open(stderr_path, "rb") as f:
        text = f.read().decode(errors="replace")
    m = re.search(r"first_frame_count_ms=(-?\d+) first_frame_presented_ms=(-?\d+)", text)
    if not m:
        raise Failure("no start-up figures in standard error: %r" % text)
    count, presented = int(m.group(1)), int(m.group(2))
    if count < 0 or presented < 0:
        return None  # space came before the first frame: repeat with more time
    spans = {}
    t = re.search(r"brimora-startup: trace_ms(.*)", text)
    if t:
        for name, begin, dur in re.findall(r"([\w.]+)@([\d.]+)\+([\d.]+)", t.group(1)):
            spans[name] = (float(begin), float(dur))
    # The answer on the trace's clock: the program's one pipeline is created
    # by the first frame's draw, which comes first_frame_count_ms after the
    # answer.
    if "pipeline" in spans:
        anchor = spans["pipeline"][0] - count
        spans = {k: (b - anchor, d) for k, (b, d) in spans.items()}
    else:
        spans = {}
    return {"count": count, "presented": presented, "prompt": prompt_ms, "spans": spans}


def summary(values):
    return "median %6.1f  min %6.1f  max %6.1f" % (
        statistics.median(values), min(values), max(values))


def report(label, results):
    log("== %s: %d runs" % (label, len(results)))
    log("first_frame_count_ms      " + summary([r["count"] for r in results]))
    log("first_frame_presented_ms  " + summary([r["presented"] for r in results]))
    log("prompt shown after (ms)   " + summary([r["prompt"] for r in results]) +
        "  (start -> prompt seen, 20 ms polls)")
    names = []
    for r in results:
        for name in r["spans"]:
            if name not in names:
                names.append(name)
    names.sort(key=lambda n: statistics.median(
        [r["spans"][n][0] for r in results if n in r["spans"]]))
    report_phases(results)
    log("  span (ms from the answer, medians)     begin    duration")
    for name in names:
        begins = [r["spans"][name][0] for r in results if name in r["spans"]]
        durs = [r["spans"][name][1] for r in results if name in r["spans"]]
        log("  %-36s %7.1f %9.1f" % (name, statistics.median(begins), statistics.median(durs)))


def phases(r):
    """The start-up cut into consecutive phases (ms), from one run's spans."""
    s = r["spans"]
    need = ("acquire_instance", "swapchain", "compile_vs", "compile_ps", "pipeline", "present")
    if any(n not in s for n in need):
        return None
    end = lambda n: s[n][0] + s[n][1]
    device_begin = min(s[n][0] for n in ("device", "wait_for_warm_device") if n in s)
    return [
        ("window (answer -> first DXGI adapter query)", s["acquire_instance"][0]),
        ("DXGI query (instance, adapter, modes)", device_begin - s["acquire_instance"][0]),
        ("device + swap chain", end("swapchain") - device_begin),
        ("views, depth, states, buffers", s["compile_vs"][0] - end("swapchain")),
        ("D3DCompile vertex program", s["compile_vs"][1]),
        ("shader, layout", s["compile_ps"][0] - end("compile_vs")),
        ("D3DCompile pixel program", s["compile_ps"][1]),
        ("-> first frame's first draw", r["count"] - end("compile_ps")),
        ("first frame: pipeline creation", s["pipeline"][1]),
        ("first frame: rest of the recording", s["present"][0] - end("pipeline")),
        ("first Present (frame drawn and shown)", s["present"][1]),
        ("-> Present returns", r["presented"] - end("present")),
    ]


def report_phases(results):
    cut = [p for p in (phases(r) for r in results) if p]
    if not cut:
        return
    log("  phase (medians, ms)")
    for i, (name, _) in enumerate(cut[0]):
        log("  %-44s %7.1f" % (name, statistics.median(c[i][1] for c in cut)))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--brimora", action="append",
                        help="the program (default build/release/brimora); given more than once, "
                        "the programs take turns run by run, so that they share the machine's "
                        "load alike")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--cache", choices=("off", "on", "both"), default="both",
                        help="Mesa's on-disk shader cache")
    parser.add_argument("--reading-time", type=float, default=1.0,
                        help="seconds between the prompt appearing and the answer")
    parser.add_argument("--settle", type=float, default=4.0,
                        help="seconds between the window appearing and space")
    parser.add_argument("--json", help="write every run's figures here")
    parser.add_argument("--report", metavar="JSON", help="only report the figures of an earlier --json")
    args = parser.parse_args()
    if args.report:
        with open(args.report) as f:
            for label, results in json.load(f).items():
                report(label, results)
        return 0
    for tool in ("Xvfb", "xdotool", "xwininfo"):
        if shutil.which(tool) is None:
            log("%s is not installed" % tool)
            return 77
    programs = [os.path.abspath(p) for p in (args.brimora or [
        os.path.join(here, "..", "build", "release", "brimora")])]
    modes = {"off": [False], "on": [True], "both": [False, True]}[args.cache]
    log("load average before: " + load())
    all_results = {}
    with tempfile.TemporaryDirectory(prefix="bench_startup.") as workdir:
        try:
            display = VirtualDisplay().start()
        except VirtualDisplayError as e:
            raise Failure(str(e))
        try:
            for cache_on in modes:
                cache = "Mesa shader cache " + ("on (warm)" if cache_on else "off (cold)")
                results = {p: [] for p in programs}
                failures = 0
                if cache_on:
                    for p in programs:
                        one_run(args, p, display, True, workdir)  # fills the cache
                while any(len(r) < args.runs for r in results.values()):
                    for p in programs:
                        try:
                            r = one_run(args, p, display, cache_on, workdir)
                        except Failure as failure:
                            failures += 1
                            log("run of %s failed, repeated: %s" % (p, failure))
                            if failures > 3:
                                raise
                            continue
                        if r is None:
                            args.settle *= 2
                            log("space came before the first frame; settle time now %.1f s" %
                                args.settle)
                            continue
                        if len(results[p]) < args.runs:
                            results[p].append(r)
                for p in programs:
                    label = cache if len(programs) == 1 else "%s, %s" % (p, cache)
                    report(label, results[p])
                    all_results[label] = results[p]
        finally:
            display.close()
    log("load average after: " + load())
    if args.json:
        with open(args.json, "w") as f:
            json.dump(all_results, f, indent=1)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        log("FAILED: %s" % failure)
        sys.exit(1)
