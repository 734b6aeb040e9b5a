# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading and writing the 32-bit float WAV files that `maruvane render` takes and writes."""
import struct

import numpy as np

_FLOAT = 3
_EXTENSIBLE = 0xFFFE


def write(path, samples, rate):
    """samples: frames, or frames x channels, written as 32-bit float."""
    data = np.asarray(samples, dtype='<f4')
    channels = 1 if data.ndim == 1 else data.shape[1]
    payload = data.tobytes()
    fmt = struct.pack('<HHIIHH', _FLOAT, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(payload)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(payload)) + payload)


def read(path):
    """Returns (frames x channels float array, sample rate)."""
    with open(path, 'rb') as f:
        raw = f.read()
    if raw[:4] != b'RIFF' or raw[8:12] != b'WAVE':
        raise ValueError(f'{path}: not a WAV file')
    at, channels, rate, data = 12, None, None, None
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
        body = raw[at + 8:at + 8 + size]
        if tag == b'fmt ':
            code, channels, rate = struct.unpack('<HHI', body[:8])
            bits = struct.unpack('<H', body[14:16])[0]
            if code == _EXTENSIBLE:
                code = struct.unpack('<H', body[24:26])[0]
            if code != _FLOAT or bits != 32:
                raise ValueError(f'{path}: not 32-bit float samples')
        elif tag == b'data':
            data = body
        at += 8 + size + (size & 1)
    if channels is None or data is None:
        raise ValueError(f'{path}: no format or no data')
    return np.frombuffer(data, dtype='<f4').reshape(-1, channels).astype(np.float64), rate
