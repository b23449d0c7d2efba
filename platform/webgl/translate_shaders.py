#!/usr/bin/env python3
"""Build-time translation of the program's HLSL texts for the WebGL2 backend.

For each program (file, entry point, target profile) this runs glslang's HLSL
front end (HLSL -> SPIR-V, with the HLSL IO mapping and the HLSL constant-buffer
packing the desktop layer uses)
and spirv-cross (SPIR-V -> GLSL ES 3.00, plus its JSON reflection), and
writes a C++ table the web D3DCompile looks texts up in:

  {exact HLSL text, entry, target, GLSL ES 3.00 text or the reason there is
   none, vertex inputs (semantic, index, location, components),
   constant blocks (register, byte size, GLSL block name)}

Direct3D conventions carried into the GLSL: the vertex program flips clip-space
y (targets are stored top row first, so gl_FragCoord equals SV_POSITION) and
maps depth 0..w to GL's -w..w; stage interfaces are renamed by location
(brimora_varying_N), because ESSL 3.00 matches them by name.

A program that does not translate is written with its error, so the build
goes on and D3DCompile reports the reason at run time. That includes constant
buffers whose HLSL packing std140 cannot express (a float2 right after a
float, for one): spirv-cross refuses them rather than moving members.

Usage: translate_shaders.py --glslang PATH --spirv-cross PATH --work DIR
                            --out FILE.cpp [--table NAME] SOURCE:ENTRY:TARGET ...

SOURCE is an HLSL file, or FILE.cpp@NAME for the raw string literal
`const char NAME[] = R"(...)";` in a C++ file (tests keep small programs so).
--table names the table (kTranslatedPrograms, the program's own, by default;
kExtraTranslatedPrograms for a second table a test program links in).
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys

OP_NAME = 5
OP_ENTRY_POINT = 15
OP_VARIABLE = 59
OP_DECORATE = 71
OP_DECORATE_STRING = 5632
DEC_LOCATION = 30
DEC_BUILTIN = 11
DEC_USER_SEMANTIC = 5635
STORAGE_INPUT = 1

COMPONENTS = {"float": 1, "int": 1, "uint": 1, "bool": 1}


def components(glsl_type):
    if glsl_type in COMPONENTS:
        return 1
    m = re.fullmatch(r"[iub]?vec([234])", glsl_type)
    if m:
        return int(m.group(1))
    m = re.fullmatch(r"mat([234])(?:x([234]))?", glsl_type)
    if m:
        return int(m.group(1)) * int(m.group(2) or m.group(1))
    return 0


def spirv_string(words):
    raw = b"".join(struct.pack("<I", w) for w in words)
    return raw.split(b"\0", 1)[0].decode("utf-8")


def vertex_inputs(spirv_bytes):
    """(semantic, index, location) of each user input of the module."""
    words = struct.unpack("<%dI" % (len(spirv_bytes) // 4), spirv_bytes)
    if words[0] != 0x07230203:
        raise ValueError("not SPIR-V")
    pos = 5
    location, semantic, builtin, inputs = {}, {}, set(), []
    while pos < len(words):
        count, op = words[pos] >> 16, words[pos] & 0xFFFF
        if count == 0:
            raise ValueError("damaged SPIR-V")
        operands = words[pos + 1:pos + count]
        if op == OP_DECORATE and operands[1] == DEC_LOCATION:
            location[operands[0]] = operands[2]
        elif op == OP_DECORATE and operands[1] == DEC_BUILTIN:
            builtin.add(operands[0])
        elif op == OP_DECORATE_STRING and operands[1] == DEC_USER_SEMANTIC:
            semantic[operands[0]] = spirv_string(operands[2:])
        elif op == OP_VARIABLE and operands[2] == STORAGE_INPUT:
            inputs.append(operands[1])
        pos += count
    result = []
    for var in inputs:
        if var in builtin or var not in location:
            continue
        text = semantic.get(var, "").upper()
        m = re.fullmatch(r"(.*?)(\d*)", text)
        name, index = m.group(1), int(m.group(2) or 0)
        if not name or name.startswith("SV_"):
            continue
        result.append((name, index, location[var]))
    return sorted(result, key=lambda r: r[2])


def run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def read_source(item):
    """The exact bytes of an HLSL file or of a C++ raw string literal."""
    if "@" not in item:
        with open(item, "rb") as f:
            return f.read()
    path, name = item.rsplit("@", 1)
    with open(path, "rb") as f:
        text = f.read()
    m = re.search(rb"const char " + re.escape(name.encode()) + rb'\[\] = R"\((.*?)\)";', text, re.S)
    if m is None:
        raise SystemExit("translate_shaders: no raw string %s in %s" % (name, path))
    return m.group(1)


def translate(args, source, entry, target, index):
    stage = {"vs": "vert", "ps": "frag"}.get(target.split("_", 1)[0])
    if stage is None:
        return None, "target profile %s is not translated" % target
    base = os.path.join(args.work, "%d_%s" % (index, entry))
    spv = base + ".spv"
    hlsl = base + ".hlsl"
    with open(hlsl, "wb") as f:
        f.write(source)
    rc, out = run([args.glslang, "-D", "-V", "--target-env", "vulkan1.1", "-S", stage, "-e", entry,
                   "--hlsl-iomap", "--hlsl-offsets", "-fhlsl_functionality1", "-o", spv, hlsl])
    if rc != 0:
        return None, "glslang: " + out.strip()
    rc, out = run([args.spirv_cross, spv, "--reflect"])
    if rc != 0:
        return None, "spirv-cross reflection: " + out.strip()
    reflection = json.loads(out)
    cmd = [args.spirv_cross, spv, "--es", "--version", "300"]
    if stage == "vert":
        cmd += ["--flip-vert-y", "--fixup-clipspace"]
        for var in reflection.get("outputs", []):
            cmd += ["--rename-interface-variable", "out", str(var["location"]),
                    "brimora_varying_%d" % var["location"]]
    else:
        for var in reflection.get("inputs", []):
            cmd += ["--rename-interface-variable", "in", str(var["location"]),
                    "brimora_varying_%d" % var["location"]]
    rc, glsl = run(cmd)
    if rc != 0:
        return None, "spirv-cross: " + glsl.strip()
    # spirv-cross gives fragment programs a mediump default; HLSL floats are
    # 32-bit, so every float without its own precision is highp.
    glsl = glsl.replace("precision mediump float;", "precision highp float;")
    inputs = []
    if stage == "vert":
        types = {v["location"]: v["type"] for v in reflection.get("inputs", [])}
        with open(spv, "rb") as f:
            for name, sem_index, loc in vertex_inputs(f.read()):
                inputs.append((name, sem_index, loc, components(types.get(loc, ""))))
    blocks = sorted((u["binding"], u["block_size"], u["name"]) for u in reflection.get("ubos", []))
    return {"glsl": glsl, "inputs": inputs, "blocks": blocks}, None


def literal(data):
    """A C++ string literal of `data` (bytes), byte for byte."""
    out, line = [], []
    for b in data:
        if b == 0x5C:
            line.append("\\\\")
        elif b == 0x22:
            line.append('\\"')
        elif b == 0x0A:
            line.append("\\n")
            out.append('"' + "".join(line) + '"')
            line = []
            continue
        elif 0x20 <= b < 0x7F and b != 0x3F:
            line.append(chr(b))
        else:
            line.append("\\%03o" % b)
    if line or not out:
        out.append('"' + "".join(line) + '"')
    return "\n    ".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--glslang", required=True)
    parser.add_argument("--spirv-cross", dest="spirv_cross", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--table", default="kTranslatedPrograms",
                        choices=["kTranslatedPrograms", "kExtraTranslatedPrograms"])
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    parts = ['// Generated by platform/webgl/translate_shaders.py. Do not edit.',
             '#include "shader_table.h"', '', 'namespace brimora::webgl {', 'namespace {', '']
    entries = []
    for i, item in enumerate(args.programs):
        path, entry, target = item.rsplit(":", 2)
        source = read_source(path)
        result, error = translate(args, source, entry, target, i)
        if error is not None:
            print("translate_shaders: %s (%s, %s): %s" % (path, entry, target, error), file=sys.stderr)
        inputs = result["inputs"] if result else []
        blocks = result["blocks"] if result else []
        if inputs:
            parts.append("const TranslatedInput kInputs%d[] = {" % i)
            for name, sem_index, loc, comps in inputs:
                parts.append('    {"%s", %d, %d, %d},' % (name, sem_index, loc, comps))
            parts.append("};")
        if blocks:
            parts.append("const TranslatedBlock kBlocks%d[] = {" % i)
            for reg, size, name in blocks:
                parts.append('    {%d, %d, "%s"},' % (reg, size, name))
            parts.append("};")
        parts.append("const char kSource%d[] =\n    %s;" % (i, literal(source)))
        glsl = literal(result["glsl"].encode("utf-8")) if result else "nullptr"
        err = literal(error.encode("utf-8")) if error else "nullptr"
        entries.append("    {kSource%d, %d, \"%s\", \"%s\",\n     %s,\n     %s,\n     %s, %d, %s, %d}," % (
            i, len(source), entry, target, glsl, err,
            "kInputs%d" % i if inputs else "nullptr", len(inputs),
            "kBlocks%d" % i if blocks else "nullptr", len(blocks)))
        parts.append("")
    parts.append("}  // namespace")
    parts.append("")
    parts.append("const TranslatedProgram %s[] = {" % args.table)
    parts.extend(entries)
    parts.append("};")
    # kTranslatedPrograms -> kTranslatedProgramCount
    parts.append("const size_t %sCount = %d;" % (args.table[:-1], len(entries)))
    if args.table == "kExtraTranslatedPrograms":
        # Handed to D3DCompile while the program's statics are initialised.
        parts.append("")
        parts.append("namespace {")
        parts.append("const bool kExtraRegistered =")
        parts.append("    (RegisterExtraTranslatedPrograms(kExtraTranslatedPrograms, kExtraTranslatedProgramCount), true);")
        parts.append("}  // namespace")
    parts.append("")
    parts.append("}  // namespace brimora::webgl")
    text = "\n".join(parts) + "\n"
    if os.path.exists(args.out):
        with open(args.out, "r", encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
