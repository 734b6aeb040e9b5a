# SPDX-License-Identifier: GPL-2.0-or-later
"""The gallery's input signals, generated: the same numbers on every run."""
import numpy as np

RATE = 44100


def _seconds(duration):
    return np.arange(int(round(duration * RATE))) / RATE


def drums(duration):
    """Kick on every beat, snare on beats 2 and 4, closed hi-hat on eighths, at 120 bpm."""
    rng = np.random.default_rng(1)
    out = np.zeros(len(_seconds(duration)))
    beat = RATE // 2

    def add(start, hit):
        end = min(len(out), start + len(hit))
        if start < end:
            out[start:end] += hit[:end - start]

    t = _seconds(0.4)
    pitch = 50 + 100 * np.exp(-t / 0.03)
    kick = np.sin(2 * np.pi * np.cumsum(pitch) / RATE) * np.exp(-t / 0.12)
    t = _seconds(0.25)
    snare = (0.6 * rng.standard_normal(len(t)) + 0.5 * np.sin(2 * np.pi * 185 * t)) * np.exp(-t / 0.06)
    t = _seconds(0.06)
    hat = np.diff(rng.standard_normal(len(t) + 1)) * 0.25 * np.exp(-t / 0.012)
    for n, start in enumerate(range(0, len(out), beat)):
        add(start, 0.9 * kick)
        if n % 2 == 1:
            add(start, 0.5 * snare)
        add(start, hat)
        add(start + beat // 2, hat)
    return out


def _additive(t, f0, amplitude_of, top=9000.0):
    """Harmonics of a time-varying fundamental f0(t), each weighted by amplitude_of(frequency)."""
    phase = 2 * np.pi * np.cumsum(f0) / RATE
    out = np.zeros(len(t))
    for k in range(1, int(top / f0.min()) + 1):
        frequency = k * f0
        out += np.where(frequency < top, amplitude_of(frequency, k), 0.0) * np.sin(k * phase)
    return out


def chord(duration):
    """An A minor seventh of bright saw-like tones with a soft attack and release."""
    t = _seconds(duration)
    out = np.zeros(len(t))
    for note, detune in ((110.0, 0.3), (130.81, -0.4), (164.81, 0.5), (196.0, -0.2)):
        f0 = np.full(len(t), note + detune)
        out += _additive(t, f0, lambda f, k: 1.0 / k)
    envelope = np.minimum(1.0, t / 0.04) * np.minimum(1.0, (duration - t) / 0.15) * (0.6 + 0.4 * np.exp(-t / 0.3))
    return out * envelope


def voice(duration):
    """A sung vowel gliding a - i - u around 150 Hz with vibrato: harmonics shaped by three formants."""
    t = _seconds(duration)
    f0 = 150 * (1 + 0.012 * np.sin(2 * np.pi * 5.5 * t)) * (1 + 0.05 * t / duration)
    # Formant frequencies (Hz) moving through three vowels.
    position = np.clip(t / duration * 2, 0, 2)
    vowels = np.array([[800, 1150, 2800], [300, 2300, 3000], [320, 800, 2300]], dtype=float)
    low = np.minimum(position.astype(int), 1)
    frac = position - low
    formants = vowels[low] * (1 - frac)[:, None] + vowels[low + 1] * frac[:, None]
    widths = np.array([90.0, 120.0, 160.0])
    gains = np.array([1.0, 0.6, 0.3])

    def amplitude_of(frequency, k):
        peaks = sum(g / (1 + ((frequency - formants[:, i]) / widths[i]) ** 2)
                    for i, g in enumerate(gains))
        return peaks / np.sqrt(k)

    envelope = np.minimum(1.0, t / 0.06) * np.minimum(1.0, (duration - t) / 0.1)
    return _additive(t, f0, amplitude_of, top=6000.0) * envelope


def normalised(signal, peak):
    return signal * (peak / np.max(np.abs(signal)))


def test_signal():
    """Four seconds: drums, then a chord, then a voice, then all three together; peak 0.8."""
    second = RATE
    d, c, v = (normalised(f(1.0), 0.8) for f in (drums, chord, voice))
    together = normalised(0.5 * drums(1.0) / np.max(np.abs(drums(1.0))) +
                          0.35 * normalised(chord(1.0), 1.0) + 0.45 * normalised(voice(1.0), 1.0), 0.8)
    out = np.concatenate([d, c, v, together])
    assert len(out) == 4 * second
    return out


def ramp(low, high, count=4001):
    return np.linspace(low, high, count)


def sine(frequency, amplitude, duration):
    return amplitude * np.sin(2 * np.pi * frequency * _seconds(duration))


def noise(duration, amplitude=0.25, seed=2):
    return amplitude * np.random.default_rng(seed).standard_normal(len(_seconds(duration)))


def impulse(before, after, height):
    out = np.zeros(before + after)
    out[before] = height
    return out
