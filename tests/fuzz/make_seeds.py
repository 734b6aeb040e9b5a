#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the fuzz harnesses' seed inputs into tests/fuzz/corpus/.

    tests/fuzz/make_seeds.py [FUZZERS]

The seeds are small command streams in the harnesses' own encoding
(tests/fuzz/fuzzinput.h, vst_fuzz.cpp, lv2_fuzz.cpp, settings_fuzz.cpp): a
host's ordinary session and a few awkward ones, from which libFuzzer mutates.
corpus/vst serves every fuzz_vst_* harness, corpus/lv2 every fuzz_lv2_* one
(their commands do not depend on the plug-in: indices wrap to its counts),
except corpus/lv2/state-NAME: a session that restores plug-in NAME's state
as a fresh instance saves it, as bytes of the input, so that mutations of
them reach the checks behind the state's header and hash. Those bytes come
from a fuzz build: FUZZERS is its folder of harnesses (build/fuzz/fuzzers,
after scripts/fuzz.sh), whose fuzz_lv2_NAME writes them when asked
(MARUVANE_FUZZ_SAVE_STATE); without FUZZERS the state-* seeds already in
corpus/lv2 stay as they are. Run it again after changing the encoding (with
FUZZERS after changing an effect's state) and commit what it writes.
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# --- operands (fuzz::Input) --------------------------------------------------

FLOAT = {"0": [0], "1": [1], "0.5": [2], "-0": [3], "nan": [4], "inf": [5], "-inf": [6],
         "denormal": [7], "-denormal": [8], "max": [9], "-1": [10], "1e30": [11],
         "above 1": [12], "below 1": [13], "-max": [14]}


def any_float(name):
    return FLOAT[name]


def grid(value):  # anyFloat's in-range grid: u16 / 65535
    return [16] + list(struct.pack("<H", round(value * 65535)))


def unit(value):  # unitFloat
    if value in (0.0, 1.0):
        return [int(value)]
    return [16] + list(struct.pack("<H", round(value * 65535)))


def index(k):  # fuzz::Input::index for k in -1 .. count
    return [k + 1]


def value(k):  # fuzz::Input::value
    return [0] + index(k)


FRAMES = {0: 0, 1: 1, 2: 2, 3: 3, 7: 4, 16: 5, 31: 6, 32: 7, 64: 8, 100: 9, 128: 10, 256: 11,
          441: 12, 511: 13, 512: 14, 1000: 15, 1024: 16, 2048: 17, 3000: 18, 4096: 19}


def frames(n):
    return [FRAMES[n]]


SIGNAL = {"silence": 0, "noise": 1, "square": 2, "impulses": 3, "denormals": 4, "nan": 5,
          "inf": 6, "huge": 7, "mixed": 8}

# --- VST 2 (vst_fuzz.cpp) ----------------------------------------------------

(DISPATCH, SET_PARAMETER, SET_PARAMETER_IN_RANGE, GET_PARAMETER, TEXTS, SET_PROGRAM,
 PROGRAM_NAME, PROCESS_REPLACING, PROCESS, SAMPLE_RATE, SUSPEND_RESUME, REOPEN) = range(12)
PARAMS = 10  # more than any plug-in has: the extra indices wrap or name nothing


def replacing(n, signal="noise", seed=1, in_place=False, mix="silence"):
    return [PROCESS_REPLACING] + frames(n) + [SIGNAL[signal], seed, 0, 0 if in_place else 1,
                                              SIGNAL[mix]]


def accumulating(n, signal="noise", seed=1, mix="noise"):
    return [PROCESS] + frames(n) + [SIGNAL[signal], seed, 0, SIGNAL[mix]]


def set_parameter(i, name):
    return [SET_PARAMETER] + index(i) + any_float(name)


def texts(i):
    return [TEXTS] + index(i) + [0, 1, 0, 1]


TEXT_IN = (4, 27, 51)  # vst_fuzz.cpp's takesTextIn, takesTextOut, takesPointerValue
TEXT_OUT = (5, 6, 7, 8, 29, 45, 46, 47, 48, 70)
POINTER_VALUE = (24, 42, 69)


def dispatch(opcode, i=0, v=0, opt="0"):
    out = [DISPATCH, opcode] + index(i)
    if opcode not in POINTER_VALUE:
        out += value(v)
    out += any_float(opt)
    if opcode in TEXT_IN:
        out += [4] + list(b"Gain")
    elif opcode in TEXT_OUT:
        out += [1]  # a buffer filled with a pattern
    return out


def vst_seeds():
    seeds = {}
    seeds["session"] = (sum((texts(i) for i in range(PARAMS)), []) + replacing(512) +
                        replacing(512, seed=2) + accumulating(512) + [SUSPEND_RESUME] + value(1) +
                        replacing(256, "square"))
    s = []
    for top in ("1", "0", "0.5"):
        for i in range(PARAMS):
            s += set_parameter(i, top)
        s += replacing(256, seed=3) + texts(0) + texts(1) + texts(2)
    seeds["every-parameter-at-its-ends"] = s
    s = []
    for p in range(6):
        s += [SET_PROGRAM] + value(p) + [PROGRAM_NAME, 0, 0] + index(p) + [1]
        s += replacing(128, seed=p + 1) + texts(p)
    s += [PROGRAM_NAME, 30] + list(b"A program name well over 24 ch") + [1] + index(0) + [0]
    seeds["programs"] = s
    s = []
    for signal in ("nan", "inf", "denormals", "huge", "mixed", "noise"):
        for n in (0, 1, 7, 4096):
            s += replacing(n, signal, seed=n % 251 + 1, in_place=n == 7)
        s += accumulating(441, signal, mix="nan" if signal == "nan" else "noise")
    seeds["awkward-input"] = s
    s = []
    for i in range(PARAMS):
        for v in ("nan", "inf", "-inf", "-1", "denormal", "1e30", "above 1", "-max"):
            s += set_parameter(i, v)
        s += texts(i) + [GET_PARAMETER] + index(i)
    s += replacing(100) + accumulating(100)
    seeds["parameters-out-of-range"] = s
    s = []
    for opcode in range(0, 80):
        s += dispatch(opcode, 0, 0, "0")
        s += dispatch(opcode, -1, -1, "nan")
    s += replacing(64)
    seeds["every-opcode"] = s
    s = []
    for rate in ("0", "-1", "nan", "inf", "max", "denormal"):
        s += [SAMPLE_RATE, 1] + any_float(rate) + value(64) + replacing(256, seed=5)
    s += [SAMPLE_RATE, 0, 0xFF, 0xFF] + value(200) + [REOPEN] + replacing(3000)
    seeds["sample-rates"] = s
    return seeds


# --- LV2 (lv2_fuzz.cpp) ------------------------------------------------------

(SET_CONTROL, SET_CONTROL_IN_RANGE, RUN, MOVE_CONTROL, RESTART, DISCONNECT, RESTORE_BYTES,
 RESTORE_SAVED) = range(8)
RATE = {44100: 0, 48000: 1, 96000: 2, 8000: 3, 1: 8, 768000: 9}
CONTROLS = 10


def run(n, signal="noise", seed=1, in_place=False):
    return [RUN] + frames(n) + [SIGNAL[signal], seed, 0, 0 if in_place else 1]


# A restore's offer (lv2_fuzz.cpp's Offer), plus PORTS: the host then sets
# the control ports to the values restored.
AS_CHUNK, AS_OTHER_TYPE, UNDER_OTHER_KEY, NOTHING, PORTS = 0, 5, 6, 7, 0x80
VALUES_AT = 64  # the first parameter value in the state bytes


def restore_tail(reseal, offer, after):  # after: run()'s bytes, run after the restore
    return [1 if reseal else 0, offer] + after[1:]


def restore_bytes(data, reseal=False, offer=AS_CHUNK, after=None):
    return ([RESTORE_BYTES] + list(struct.pack("<H", len(data))) + list(data) +
            restore_tail(reseal, offer, after or run(256)))


# The instance's own state with changes: each a kind (0 a byte, 1 the word at
# the parameter values' offset plus the position's word as a float, 2 a word,
# 3 the length) at a position.
def set_byte(at, b):
    return [0] + list(struct.pack("<H", at)) + [b]


def set_value(k, name):  # parameter k's value, an anyFloat
    return [1] + list(struct.pack("<H", 4 * k)) + any_float(name)


def set_word(at, word):
    return [2] + list(struct.pack("<H", at)) + list(struct.pack("<I", word))


def cut(at):
    return [3] + list(struct.pack("<H", at)) + [1]


def extend(n, b):
    return [3, 0, 0, 0, n, b]


def restore_saved(changes=(), reseal=True, offer=AS_CHUNK, after=None):
    return ([RESTORE_SAVED, len(changes)] + sum(changes, []) +
            restore_tail(reseal, offer, after or run(256)))


def lv2_seeds():
    seeds = {}
    seeds["restore-own-and-reset"] = (
        [RATE[44100]] + run(256) + restore_saved(reseal=False) +
        [SET_CONTROL_IN_RANGE, 0] + unit(0.3) + restore_saved(offer=AS_CHUNK | PORTS) +
        restore_bytes(b"", offer=NOTHING, after=run(64)) +
        [SET_CONTROL_IN_RANGE, 1] + unit(0.7) +
        restore_saved(offer=UNDER_OTHER_KEY, after=run(64)) +
        restore_saved(offer=AS_OTHER_TYPE, after=run(64, "square")))
    seeds["restore-changed"] = (
        [RATE[48000]] +
        restore_saved([set_value(0, "1")], offer=AS_CHUNK | PORTS) +
        restore_saved([set_value(1, "nan"), set_value(2, "-1")]) +
        restore_saved([set_value(0, "0.5")], reseal=False) +
        restore_saved([set_word(28, 1)]) +            # the current program
        restore_saved([set_word(28, 0xFFFFFFFF)]) +
        restore_saved([set_word(12, 4096)]) +         # the parameter count
        restore_saved([set_byte(63, 0x41)]) +         # the name's last byte
        restore_saved([cut(40)]) + restore_saved([extend(4, 0)]) +
        restore_bytes(b"MRVS\x01\x00\x00\x00", reseal=True))
    seeds["session"] = ([RATE[44100]] + run(512) + run(512, seed=2) + [RESTART] +
                        run(256, "square", in_place=True))
    s = [RATE[48000]]
    for v in (0.0, 1.0, 0.5):
        for port in range(CONTROLS):
            s += [SET_CONTROL_IN_RANGE, port] + unit(v)
        s += run(256, seed=3)
    seeds["every-control-at-its-ends"] = s
    s = [RATE[44100]]
    for port in range(CONTROLS):
        for v in ("nan", "inf", "-1", "denormal", "1e30", "above 1"):
            s += [SET_CONTROL, port] + any_float(v) + run(16)
    seeds["controls-out-of-range"] = s
    s = [RATE[96000]]
    for signal in ("nan", "inf", "denormals", "huge", "mixed", "noise"):
        for n in (0, 1, 7, 4096):
            s += run(n, signal, seed=n % 251 + 1, in_place=n == 7)
    seeds["awkward-input"] = s
    s = [RATE[8000]]
    for port in range(CONTROLS):
        s += [MOVE_CONTROL, port] + [SET_CONTROL_IN_RANGE, port] + unit(0.25)
    # After a disconnection a run reads one more byte: odd leaves the input
    # disconnected, even connects it again.
    s += [DISCONNECT, 0] + run(64) + [1] + run(64, seed=9) + [0] + run(32)
    seeds["ports-moved-and-disconnected"] = s
    seeds["extreme-rates-low"] = [RATE[1]] + run(1024) + [SET_CONTROL, 0] + grid(0.9) + run(1024)
    seeds["extreme-rates-high"] = [RATE[768000]] + run(4096) + [SET_CONTROL, 1] + grid(0.1) + run(7)
    return seeds


# --- settings (settings_fuzz.cpp) --------------------------------------------

def settings_seeds():
    # First byte: the plug-in, in the build's order (kneecrush, orbitone,
    # sievenest, smearfold, bitgrind), modulo their number.
    lines = {
        "kneecrush": (0, "Boost=0.5\tKnee=0.3\tHardness=1\n0=1\t1=0\t2=0.25"),
        "orbitone": (1, "--program\t0\n0=1\t1=0.5\t2=0\t3=1e-3\n Mod depth =0.7"),
        "sievenest": (2, "--program\t init \n--program\t1\nFreq=0\tres=1\tTYPE=0.75"),
        "smearfold": (3, "FFT size=1\tDiffusion=0\n--program\tMaruvane\n0=0.1"),
        "bitgrind": (4, "--program\tInverter\n--program\t3\n--program\t-6 dB\n0=1\t5=0.5"),
        "bad-values": (0, "-1\n99999999999999999999\n--program\t-0\n--program\t\nBoost=nan\n"
                          "Boost=1x\n=1\nBoost=\n0=-0\n1=inf\n2=0x1p-149\n9=0.5\n000000001=1"),
    }
    return {name: bytes([first]) + text.encode() for name, (first, text) in lines.items()}


def state_seeds(fuzzers):
    """state-NAME for every fuzz_lv2_NAME in the folder fuzzers."""
    seeds = {}
    with tempfile.TemporaryDirectory() as scratch:
        for harness in sorted(glob.glob(os.path.join(fuzzers, "fuzz_lv2_*"))):
            name = os.path.basename(harness)[len("fuzz_lv2_"):]
            path = os.path.join(scratch, name)
            subprocess.run([harness], env=dict(os.environ, MARUVANE_FUZZ_SAVE_STATE=path),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(path, "rb") as saved:
                state = saved.read()
            seeds["state-" + name] = (
                [RATE[44100]] + restore_bytes(state, after=run(512)) +
                restore_bytes(state, offer=AS_CHUNK | PORTS, after=run(64, "square")) +
                restore_saved([set_value(1, "0")]))
    if not seeds:
        sys.exit("make_seeds: no fuzz_lv2_* harnesses in " + fuzzers)
    return seeds


def write(folder, seeds, keep=None):
    """Replaces the seeds in corpus/FOLDER, leaving the files named keep*."""
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        if not (keep and old.startswith(keep)):
            os.remove(os.path.join(path, old))
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(bytes(data))


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    write("vst", vst_seeds())
    lv2 = lv2_seeds()
    if len(sys.argv) == 2:
        write("lv2", {**lv2, **state_seeds(sys.argv[1])})
    else:
        write("lv2", lv2, keep="state-")
    write("settings", settings_seeds())


if __name__ == "__main__":
    main()
