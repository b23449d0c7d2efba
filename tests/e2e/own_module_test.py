#!/usr/bin/env python3
"""A build of the program carrying a module of its own (-DBRIMORA_MODULE=FILE).

  own_module_test.py --source DIR --modplay PATH --workdir DIR [--cmake-arg ARG ...]

Configures the source tree a second time in WORKDIR/build:
  1. with a file that is not a module: the configuration stops, naming the
     file as refused with the tool's reason;
  2. with a small module made here, which relies on E93 (a retrigger, which the
     demo's player ignores): the configuration prints that finding.
Then builds only brimora-capture there (what draws and plays the program's
module offline), captures one frame, and checks that its music is exactly
brimora-modplay's render of that module (--modplay, from the ordinary build),
and not the tune's.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys


def small_module():
    """One position at speed 6: a square-wave sample, a note every 8 rows."""
    data = bytearray(b'own module'.ljust(20, b'\0'))
    sample = bytes([0x40] * 16 + [0xC0] * 16) * 8  # 256 bytes, looped whole
    for slot in range(1, 32):
        name = (b's%d' % slot).ljust(22, b'\0')
        if slot == 1:
            data += name + struct.pack('>HBBHH', len(sample) // 2, 0, 48, 0, len(sample) // 2)
        else:
            data += name + struct.pack('>HBBHH', 0, 0, 0, 0, 1)
    data += bytes([1, 0]) + bytes(128) + b'M.K.'
    pattern = bytearray(64 * 4 * 4)
    periods = [428, 381, 339, 320, 285, 254, 226, 214]
    for row in range(0, 64, 8):
        period = periods[row // 8]
        pattern[row * 16:row * 16 + 4] = bytes([period >> 8, period & 0xFF, 0x10, 0x00])
    pattern[4 * 16 + 4:4 * 16 + 8] = bytes([0, 0, 0x0E, 0x93])  # row 4, channel 2: E93
    return bytes(data + pattern + sample)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def says(output, text):
    """Whether the output holds the text, however CMake wrapped its lines."""
    return ' '.join(text.split()) in ' '.join(output.split())


def configure(opts, build, module):
    args = ['cmake', '-S', opts.source, '-B', build, '-DBRIMORA_MODULE=' + module,
            '-DBRIMORA_TESTS=OFF', '-DBRIMORA_BENCH=OFF'] + opts.cmake_arg
    return run(args)


def fail(text):
    print('FAIL: ' + text)
    sys.exit(1)


def wav_data(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b'RIFF':
        fail('%s is not a WAV file' % path)
    return data[44:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--modplay', required=True)
    parser.add_argument('--workdir', required=True)
    parser.add_argument('--cmake-arg', action='append', default=[])
    opts = parser.parse_args()

    os.makedirs(opts.workdir, exist_ok=True)
    build = os.path.join(opts.workdir, 'build')
    junk = os.path.join(opts.workdir, 'junk.mod')
    with open(junk, 'wb') as f:
        f.write(b'not a module\n' * 8)
    module = os.path.join(opts.workdir, 'own.mod')
    with open(module, 'wb') as f:
        f.write(small_module())

    refused = configure(opts, build, junk)
    if refused.returncode == 0:
        fail('a build carrying %s was configured:\n%s' % (junk, refused.stdout))
    if not says(refused.stdout, 'BRIMORA_MODULE: %s is refused' % junk) or not says(refused.stdout, 'not a module'):
        fail('the refusal does not name the file and the reason:\n' + refused.stdout)

    accepted = configure(opts, build, module)
    if accepted.returncode != 0:
        fail('configuring with %s failed:\n%s' % (module, accepted.stdout))
    if not says(accepted.stdout, 'row 4, channel 2: E93 (retrigger) does nothing here'):
        fail('the configuration does not print the findings:\n' + accepted.stdout)

    built = run(['cmake', '--build', build, '--target', 'brimora-capture'])
    if built.returncode != 0:
        fail('building brimora-capture failed:\n' + built.stdout)

    capture = os.path.join(opts.workdir, 'capture')
    shutil.rmtree(capture, ignore_errors=True)
    captured = run([os.path.join(build, 'brimora-capture'), '--fps', '1', '--frames', '0..0', '--out', capture])
    if captured.returncode != 0:
        fail('brimora-capture failed:\n' + captured.stdout)
    music = wav_data(os.path.join(capture, 'music.wav'))

    # The tool's renders run longer than the capture's one second of music.
    renders = {}
    for name, source in (('own', [module]), ('tune', [])):
        path = os.path.join(opts.workdir, name + '.wav')
        # --force: an earlier run's render may still be in the work folder.
        rendered = run([opts.modplay] + source + ['--seconds', '2', '--force', '-o', path])
        if rendered.returncode != 0:
            fail('brimora-modplay failed:\n' + rendered.stdout)
        renders[name] = wav_data(path)[:len(music)]

    if len(music) < 44100 * 4:
        fail('the capture holds %d bytes of music, less than one second' % len(music))
    if not any(music):
        fail('the capture\'s music is silent')
    if music == renders['tune']:
        fail('the capture plays the tune, not the module it was built with')
    if music != renders['own']:
        first = next(i for i in range(len(music)) if music[i] != renders['own'][i])
        fail('the capture\'s music differs from brimora-modplay\'s render of the module from byte %d' % first)
    print('a capture of the build carrying %s plays it: %d bytes of music equal to its render' % (module, len(music)))


if __name__ == '__main__':
    main()
