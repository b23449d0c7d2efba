#!/usr/bin/env python3
"""Fails when the platform layer's seams stop running one way.

platform/ is drawn in layers (platform/README.md): windowing (user32, sdl,
web) at the bottom of the window seam, the window-system room (wsi) above it,
drawing (d3d11, vulkan, webgl) above the room; beside them the sound, the
XAudio2 front (xaudio2) and its backends (sdl_audio, web_audio). Two checks
keep it so:

  links     the libraries CMake defines under platform/ and what each links,
            as CMake resolved it (a file that cmake/BrimoraLayerGraph.cmake
            writes when the build is generated): no windowing library links a
            drawing library or the room, directly or through others; no
            drawing library reaches a windowing library except through the
            room; the room links no drawing library; the audio front links no
            audio backend; no audio library links windowing, drawing or the
            room, and none of those links an audio library;
  includes  the sources of the drawing folders include no SDL header and no
            windowing header, those of the audio front no SDL header and no
            header of an audio backend, windowing, drawing or the room, those
            of the audio backends no header of windowing, drawing or the
            room; directly or through the headers of platform/ they include
            (the room's headers for the drawing side stay free of SDL and
            windowing, so only the room's own sources see SDL).

A library's layer is the folder of platform/ it is defined in.

  check_layers.py --graph GRAPH.tsv --source-dir platform
  check_layers.py --self-test --cmake CMAKE [--generator G] [--cxx CXX]
      (configures a small tree that plants each fault beside what is allowed,
       and checks that exactly the planted faults are found)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from collections import deque

LAYERS = {
    "user32": "windowing", "sdl": "windowing", "web": "windowing",
    "wsi": "room",
    "d3d11": "drawing", "vulkan": "drawing", "webgl": "drawing",
    "xaudio2": "audio front",
    "sdl_audio": "audio", "web_audio": "audio",
}
SOUND = {"audio front", "audio"}
# layer: (layers it may not reach, layers it does not look past)
LINK_RULES = {
    "windowing": ({"drawing", "room"} | SOUND, set()),
    "drawing": ({"windowing"} | SOUND, {"room"}),
    "room": ({"drawing"} | SOUND, set()),
    "audio front": ({"audio", "windowing", "drawing", "room"}, set()),
    "audio": ({"windowing", "drawing", "room"}, set()),
}
# layer of a source: (whether it may include SDL headers, layers of platform/
# whose headers it may not include)
INCLUDE_RULES = {
    "drawing": (False, {"windowing"}),
    "audio front": (False, {"audio", "windowing", "drawing", "room"}),
    "audio": (True, {"windowing", "drawing", "room"}),
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SDL_HEADER = re.compile(r"^(SDL2/)?SDL[^/]*\.h$")
GENEX = re.compile(r"\$<[A-Z_]+:([^<>]*)>")


def layer_of(path, root):
    """The layer of a file or folder below root, or None."""
    rel = os.path.relpath(os.path.abspath(path), os.path.abspath(root))
    if rel.startswith(".."):
        return None
    return LAYERS.get(rel.split(os.sep)[0])


def read_graph(path):
    """{target: (source dir, [linked names])} from the generated file."""
    graph = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise SystemExit("%s:%d: expected 4 fields, got %d" % (path, number, len(fields)))
            name, folder, links, interface = fields
            names = []
            for item in (links + ";" + interface).split(";"):
                while GENEX.search(item):
                    item = GENEX.sub(r"\1", item)
                if "$<" in item:
                    raise SystemExit("%s:%d: cannot read %r" % (path, number, item))
                item = item.split("::@")[0]  # a link made from another folder
                if item and item not in names:
                    names.append(item)
            graph[name] = (folder, names)
    return graph


def link_findings(graph, root):
    """(finding, way) for each library of a layer that reaches a library it
    may not: the first such library on each way, and the way to it."""
    layer = {name: layer_of(folder, root) for name, (folder, _) in graph.items()}
    findings = []
    for start in sorted(graph):
        if layer[start] not in LINK_RULES:
            continue
        banned, opaque = LINK_RULES[layer[start]]
        ways = {start: [start]}
        queue = deque([start])
        while queue:
            current = queue.popleft()
            for linked in graph[current][1]:
                if linked not in graph or linked in ways:
                    continue
                ways[linked] = ways[current] + [linked]
                if layer[linked] in banned:
                    findings.append(("%s (%s) links %s (%s)" % (start, layer[start], linked, layer[linked]),
                                     " -> ".join(ways[linked])))
                elif layer[linked] not in opaque:
                    queue.append(linked)
    return findings


def platform_headers(root):
    """{basename: [paths]} of the headers below root."""
    headers = {}
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith((".h", ".hpp", ".inc")):
                headers.setdefault(name, []).append(os.path.join(folder, name))
    return headers


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def resolve(name, including, headers):
    """The platform headers a quoted include may name: the one beside the
    including file, else every header of that name in platform/ (which one
    the compiler takes depends on the include path)."""
    beside = os.path.join(os.path.dirname(including), name)
    if os.path.isfile(beside):
        return [beside]
    return headers.get(os.path.basename(name), [])


def include_findings(root):
    headers = platform_headers(root)
    findings = []
    for folder, _, files in sorted(os.walk(root)):
        source_layer = layer_of(folder, root)
        if source_layer not in INCLUDE_RULES:
            continue
        sdl_allowed, banned = INCLUDE_RULES[source_layer]
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            source = os.path.join(folder, name)
            # Depth-first through the quoted includes, each header once.
            seen = set()
            stack = [(source, [])]
            while stack:
                path, chain = stack.pop()
                for number, kind, included in includes_of(path):
                    where = " via ".join(["%s:%d" % (path, number)] + chain)
                    if SDL_HEADER.match(included):
                        if not sdl_allowed:
                            findings.append("%s includes the SDL header %s" % (where, included))
                        continue
                    if kind != '"':
                        continue
                    for header in resolve(included, path, headers):
                        if header in seen:
                            continue
                        seen.add(header)
                        header_layer = layer_of(header, root)
                        if header_layer in banned:
                            findings.append("%s includes the %s header %s" % (where, header_layer, included))
                        elif header_layer != source_layer:  # one of its own is checked as a source
                            stack.append((header, ["%s:%d" % (path, number)] + chain))
    return findings


# --- self-test -------------------------------------------------------------

FIXTURE_CMAKE = """cmake_minimum_required(VERSION 3.25)
project(layer_fixture CXX)
include(%(module)s)
add_subdirectory(platform)
brimora_write_link_graph(${CMAKE_BINARY_DIR}/graph.tsv ${CMAKE_CURRENT_SOURCE_DIR}/platform)
"""

FIXTURE_FILES = {
    "platform/CMakeLists.txt": "foreach(d sdl user32 wsi vulkan d3d11 webgl stats xaudio2 sdl_audio\n"
                               "        web_audio)\n"
                               "  add_subdirectory(${d})\nendforeach()\n",
    "platform/stats/CMakeLists.txt": "add_library(stats STATIC s.cpp)\n"
                                     "add_library(stats_bad INTERFACE)\n"
                                     "target_link_libraries(stats_bad INTERFACE wsi)\n"
                                     "add_library(stats_drawing INTERFACE)\n"
                                     "target_link_libraries(stats_drawing INTERFACE webgl)\n",
    "platform/stats/s.cpp": "",
    # Windowing: the shared manager below the backend, as allowed; one
    # backend that links drawing (planted) and one that reaches the room
    # through a library of no layer (planted).
    "platform/user32/CMakeLists.txt": "add_library(user32 STATIC u.cpp)\n"
                                      "target_link_libraries(user32 PUBLIC stats)\n",
    "platform/user32/u.cpp": "",
    "platform/user32/hooks.h": "#include <SDL.h>\n",
    "platform/sdl/CMakeLists.txt": "add_library(sdl STATIC w.cpp)\n"
                                   "target_link_libraries(sdl PUBLIC user32)\n"
                                   "add_library(sdl_bad STATIC w.cpp)\n"
                                   "target_link_libraries(sdl_bad PRIVATE vulkan)\n"
                                   "add_library(sdl_worse STATIC w.cpp)\n"
                                   "target_link_libraries(sdl_worse PUBLIC stats_bad)\n",
    "platform/sdl/w.cpp": "#include <SDL.h>\n",
    # The room links windowing, as allowed, and includes SDL, as allowed;
    # its header for drawing is clean.
    "platform/wsi/CMakeLists.txt": "add_library(wsi_headers INTERFACE)\n"
                                   "add_library(wsi STATIC r.cpp)\n"
                                   "target_link_libraries(wsi PUBLIC wsi_headers PRIVATE sdl)\n"
                                   "add_library(wsi_bad STATIC r.cpp)\n"
                                   "target_link_libraries(wsi_bad PRIVATE d3d11)\n",
    "platform/wsi/r.cpp": "#include <SDL2/SDL_vulkan.h>\n#include \"window_system.h\"\n",
    "platform/wsi/window_system.h": "#include <vector>\n",
    # Drawing: through the room to windowing, as allowed; one library that
    # links windowing itself (planted).
    "platform/vulkan/CMakeLists.txt": "add_library(vulkan STATIC v.cpp)\n"
                                      "target_link_libraries(vulkan PRIVATE d3d11 wsi stats)\n"
                                      "add_library(vulkan_bad STATIC v.cpp)\n"
                                      "target_link_libraries(vulkan_bad PRIVATE user32)\n"
                                      "add_library(vulkan_sound STATIC v.cpp)\n"
                                      "target_link_libraries(vulkan_sound PRIVATE web_audio)\n",
    "platform/vulkan/v.cpp": "#include <vulkan/vulkan.h>\n#include \"window_system.h\"\n"
                             "#include \"leaky.h\"\n",
    "platform/stats/leaky.h": "#pragma once\n#include <SDL2/SDL.h>\n",
    "platform/d3d11/CMakeLists.txt": "add_library(d3d11 OBJECT f.cpp)\n"
                                     "target_link_libraries(d3d11 PUBLIC wsi_headers stats)\n",
    "platform/d3d11/f.cpp": "#include \"window_system.h\"\n#include <SDL_syswm.h>\n",
    "platform/webgl/CMakeLists.txt": "add_library(webgl INTERFACE)\n",
    "platform/webgl/g.cpp": "#include \"hooks.h\"\n",
    # Audio: the front below each backend, as allowed; a front that links a
    # backend (planted), a backend that links windowing (planted) and one
    # that reaches drawing through a library of no layer (planted); a
    # drawing library that links audio (planted).
    "platform/xaudio2/CMakeLists.txt": "add_library(xaudio2 OBJECT x.cpp)\n"
                                       "target_link_libraries(xaudio2 PUBLIC stats)\n"
                                       "add_library(xaudio2_bad OBJECT x.cpp)\n"
                                       "target_link_libraries(xaudio2_bad PUBLIC sdl_audio)\n",
    "platform/xaudio2/x.cpp": "#include \"shared.h\"\n#include \"device.h\"\n",
    "platform/xaudio2/shared.h": "#include <xaudio2.h>\n#include <SDL_audio.h>\n",
    "platform/sdl_audio/CMakeLists.txt": "add_library(sdl_audio STATIC a.cpp)\n"
                                         "target_link_libraries(sdl_audio PUBLIC xaudio2 stats)\n"
                                         "add_library(sdl_audio_bad STATIC a.cpp)\n"
                                         "target_link_libraries(sdl_audio_bad PRIVATE sdl)\n",
    "platform/sdl_audio/a.cpp": "#include <SDL.h>\n#include \"shared.h\"\n#include \"device.h\"\n",
    "platform/sdl_audio/device.h": "#include \"leaky.h\"\n",
    "platform/web_audio/CMakeLists.txt": "add_library(web_audio STATIC b.cpp)\n"
                                         "target_link_libraries(web_audio PUBLIC xaudio2)\n"
                                         "add_library(web_audio_bad STATIC b.cpp)\n"
                                         "target_link_libraries(web_audio_bad PUBLIC stats_drawing)\n",
    "platform/web_audio/b.cpp": "#include \"canvas.h\"\n",
    "platform/web_audio/canvas.h": "#include \"window_system.h\"\n",
}

EXPECTED = [
    "sdl_bad (windowing) links vulkan (drawing): sdl_bad -> vulkan",
    "sdl_worse (windowing) links wsi (room): sdl_worse -> stats_bad -> wsi",
    "vulkan_bad (drawing) links user32 (windowing): vulkan_bad -> user32",
    "wsi_bad (room) links d3d11 (drawing): wsi_bad -> d3d11",
    "platform/stats/leaky.h:2 via platform/vulkan/v.cpp:3 includes the SDL header SDL2/SDL.h",
    "platform/d3d11/f.cpp:2 includes the SDL header SDL_syswm.h",
    "platform/webgl/g.cpp:1 includes the windowing header hooks.h",
    "xaudio2_bad (audio front) links sdl_audio (audio): xaudio2_bad -> sdl_audio",
    "sdl_audio_bad (audio) links sdl (windowing): sdl_audio_bad -> sdl",
    "web_audio_bad (audio) links webgl (drawing): web_audio_bad -> stats_drawing -> webgl",
    "platform/xaudio2/shared.h:2 includes the SDL header SDL_audio.h",
    "vulkan_sound (drawing) links web_audio (audio): vulkan_sound -> web_audio",
    "platform/xaudio2/x.cpp:2 includes the audio header device.h",
    "platform/web_audio/canvas.h:1 includes the room header window_system.h",
]


def self_test(cmake, generator, cxx):
    module = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake",
                          "BrimoraLayerGraph.cmake")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
            f.write(FIXTURE_CMAKE % {"module": os.path.abspath(module)})
        for name, text in FIXTURE_FILES.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        command = [cmake, "-S", work, "-B", os.path.join(work, "build")]
        if generator:
            command += ["-G", generator]
        if cxx:
            command.append("-DCMAKE_CXX_COMPILER=" + cxx)
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print("self-test: the fixture does not configure:\n" + result.stdout + result.stderr,
                  file=sys.stderr)
            return 1
        root = os.path.join(work, "platform")
        graph = read_graph(os.path.join(work, "build", "graph.tsv"))
        got = ["%s: %s" % finding for finding in link_findings(graph, root)]
        got += [f.replace(work + os.sep, "") for f in include_findings(root)]
    failures = []
    for finding in sorted(set(EXPECTED) - set(got)):
        failures.append("not found: " + finding)
    for finding in sorted(set(got) - set(EXPECTED)):
        failures.append("found, not planted: " + finding)
    for failure in failures:
        print("self-test: " + failure, file=sys.stderr)
    if not failures:
        print("self-test: the %d planted faults found, nothing else" % len(EXPECTED))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graph")
    parser.add_argument("--source-dir")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator")
    parser.add_argument("--cxx")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.cmake, args.generator, args.cxx)
    if not args.graph or not args.source_dir:
        parser.error("--graph and --source-dir are needed")
    graph = read_graph(args.graph)
    findings = ["%s: %s" % finding for finding in link_findings(graph, args.source_dir)]
    findings += include_findings(args.source_dir)
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        print("%d fault(s) in the platform layer's seams" % len(findings), file=sys.stderr)
        return 1
    print("the seams run one way: %d libraries; the drawing and audio sources include only what "
          "their layers may" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
