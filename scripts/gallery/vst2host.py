# SPDX-License-Identifier: GPL-2.0-or-later
"""A minimal VST 2 host in Python (ctypes), for renders `maruvane render` cannot make: settings
changed between blocks. It drives a 64-bit Linux plug-in library as the command-line host does
(open, sample rate, block size, settings, resume, processReplacing in blocks), and applies
each scheduled change before the block it names."""
import ctypes

import numpy as np

EFF_OPEN, EFF_CLOSE, EFF_SET_PROGRAM = 0, 1, 2
EFF_SET_SAMPLE_RATE, EFF_SET_BLOCK_SIZE, EFF_MAINS_CHANGED = 10, 11, 12
AUDIO_MASTER_VERSION = 1

MASTER = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                          ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_float)
DISPATCHER = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                              ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_float)
PROCESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_float)),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_float)), ctypes.c_int32)
SET_PARAMETER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_float)
GET_PARAMETER = ctypes.CFUNCTYPE(ctypes.c_float, ctypes.c_void_p, ctypes.c_int32)


class AEffect(ctypes.Structure):
    _fields_ = [('magic', ctypes.c_int32), ('dispatcher', DISPATCHER), ('process', ctypes.c_void_p),
                ('setParameter', SET_PARAMETER), ('getParameter', GET_PARAMETER),
                ('numPrograms', ctypes.c_int32), ('numParams', ctypes.c_int32),
                ('numInputs', ctypes.c_int32), ('numOutputs', ctypes.c_int32), ('flags', ctypes.c_int32),
                ('resvd1', ctypes.c_ssize_t), ('resvd2', ctypes.c_ssize_t), ('initialDelay', ctypes.c_int32),
                ('realQualities', ctypes.c_int32), ('offQualities', ctypes.c_int32), ('ioRatio', ctypes.c_float),
                ('object', ctypes.c_void_p), ('user', ctypes.c_void_p), ('uniqueID', ctypes.c_int32),
                ('version', ctypes.c_int32), ('processReplacing', PROCESS), ('reserved', ctypes.c_void_p),
                ('future', ctypes.c_char * 56)]


@MASTER
def _master(effect, opcode, index, value, ptr, opt):
    return 2400 if opcode == AUDIO_MASTER_VERSION else 0


def render(library, signal, rate, settings, schedule, block=128):
    """signal: mono float32 samples (fed to every input); settings and schedule as the
    playground's worklet takes them. Returns frames x outputs float32."""
    lib = ctypes.CDLL(library)
    lib.main.restype = ctypes.POINTER(AEffect)
    lib.main.argtypes = [MASTER]
    pointer = lib.main(_master)
    fx = pointer.contents
    me = ctypes.cast(pointer, ctypes.c_void_p)

    def apply(change):
        if change['kind'] == 'program':
            fx.dispatcher(me, EFF_SET_PROGRAM, 0, change['value'], None, 0.0)
        else:
            fx.setParameter(me, change['index'], change['value'])

    fx.dispatcher(me, EFF_OPEN, 0, 0, None, 0.0)
    fx.dispatcher(me, EFF_SET_SAMPLE_RATE, 0, 0, None, float(rate))
    fx.dispatcher(me, EFF_SET_BLOCK_SIZE, 0, block, None, 0.0)
    for change in settings:
        apply(change)
    fx.dispatcher(me, EFF_MAINS_CHANGED, 0, 1, None, 0.0)
    ins = [np.zeros(block, dtype=np.float32) for _ in range(fx.numInputs)]
    outs = [np.zeros(block, dtype=np.float32) for _ in range(fx.numOutputs)]
    as_pointers = lambda planes: (ctypes.POINTER(ctypes.c_float) * len(planes))(
        *[p.ctypes.data_as(ctypes.POINTER(ctypes.c_float)) for p in planes])
    in_pointers, out_pointers = as_pointers(ins), as_pointers(outs)
    result = np.zeros((len(signal), fx.numOutputs), dtype=np.float32)
    pending = sorted(schedule, key=lambda c: c['at'])
    for k, start in enumerate(range(0, len(signal), block)):
        while pending and pending[0]['at'] <= k:
            apply(pending.pop(0))
        frames = min(block, len(signal) - start)
        for plane in ins:
            plane[:frames] = signal[start:start + frames]
        fx.processReplacing(me, in_pointers, out_pointers, frames)
        for c, plane in enumerate(outs):
            result[start:start + frames, c] = plane[:frames]
    fx.dispatcher(me, EFF_MAINS_CHANGED, 0, 0, None, 0.0)
    fx.dispatcher(me, EFF_CLOSE, 0, 0, None, 0.0)
    return result
