# SPDX-License-Identifier: GPL-2.0-or-later
"""Builds the gallery page from the built plug-ins.

Every figure and clip is the output of `maruvane render` on a generated input;
the captions are the texts the plug-in itself displays for the settings,
asked through maruvane-gallerytool. Run through scripts/gallery.sh.
"""
import argparse
import base64
import concurrent.futures
import hashlib
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import matplotlib

matplotlib.use('Agg')
import matplotlib.pyplot as plt  # noqa: E402

import signals  # noqa: E402
import wavfile  # noqa: E402

RATE = signals.RATE
# The plug-ins shown: those the build made, in its order (read from its
# plugins.txt when the gallery starts).
PLUGINS = ()


def built_plugins(build):
    """The plug-in names the build lists in plugins.txt, one a line."""
    path = os.path.join(build, 'plugins.txt')
    try:
        with open(path, encoding='utf-8') as listing:
            names = tuple(line.strip() for line in listing if line.strip())
    except OSError:
        raise Failed(f'no {path}: build the release preset first')
    if not names:
        raise Failed(f'{path} lists no plug-in')
    return names

plt.rcParams.update({
    'svg.fonttype': 'none', 'svg.hashsalt': 'maruvane', 'font.size': 9,
    'axes.grid': True, 'grid.alpha': 0.3, 'figure.dpi': 100, 'legend.fontsize': 7.5,
    'axes.titlesize': 9.5, 'lines.linewidth': 1.2,
})


class Failed(Exception):
    pass


def text_of(settings):
    """Settings as command-line arguments: ("--program", n) or (name, host value)."""
    args = []
    for name, value in settings:
        if name == '--program':
            args += ['--program', str(value)]
        else:
            args.append(f'{name}={value!r}')
    return args


class Gallery:
    def __init__(self, build, work, jobs):
        self.build = build
        self.work = work
        self.maruvane = os.path.join(build, 'maruvane')
        self.tool = os.path.join(build, 'maruvane-gallerytool')
        global PLUGINS
        PLUGINS = built_plugins(build)
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        self.inputs = {}
        self.renders = {}
        self.sections = {name: {'figures': [], 'clips': []} for name in ('signal',) + PLUGINS}
        self.demo_files = []
        self.playgrounds = ()
        self.playground_later = False
        for program in (self.maruvane, self.tool):
            if not os.access(program, os.X_OK):
                raise Failed(f'no {program}: build the release preset first')
        for plugin in PLUGINS:
            if not os.path.isfile(self.plugin_path(plugin)):
                raise Failed(f'no plug-in {self.plugin_path(plugin)}: build the release preset first')

    def plugin_path(self, plugin):
        return os.path.join(self.build, 'vst', plugin + '.so')

    # --- inputs and renders ----------------------------------------------------

    def input(self, name, samples):
        """Writes a generated input once; returns its path."""
        if name not in self.inputs:
            path = os.path.join(self.work, f'in-{name}.wav')
            wavfile.write(path, samples, RATE)
            self.inputs[name] = path
        return self.inputs[name]

    def _render(self, plugin, source, settings, out):
        command = [self.maruvane, 'render', self.plugin_path(plugin), source, out] + text_of(settings)
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            message = result.stderr.strip().splitlines()[-1] if result.stderr.strip() else f'exit {result.returncode}'
            raise Failed(f'render of {plugin} {" ".join(text_of(settings))} failed: {message}')
        return out

    def render(self, plugin, source, settings):
        """Starts one render (at most once per plug-in, input and settings); returns its future."""
        key = (plugin, source, tuple(settings))
        if key not in self.renders:
            digest = hashlib.sha1(repr(key).encode()).hexdigest()[:12]
            out = os.path.join(self.work, f'out-{plugin}-{digest}.wav')
            self.renders[key] = self.pool.submit(self._render, plugin, source, settings, out)
        return self.renders[key]

    def outputs(self, plugin, source, cases):
        """Renders every settings of cases (in parallel); returns the output arrays."""
        futures = [self.render(plugin, source, settings) for settings in cases]
        return [wavfile.read(f.result())[0] for f in futures]

    def texts(self, plugin, cases):
        """What the plug-in shows after each settings: program name and parameter texts."""
        lines = '\n'.join('\t'.join(text_of(settings)) for settings in cases) + '\n'
        result = subprocess.run([self.tool, 'texts', self.plugin_path(plugin)], input=lines,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failed(f'texts of {plugin}: {result.stderr.strip()}')
        return [json.loads(line) for line in result.stdout.splitlines()]

    def shown(self, plugin, cases, names=None):
        """Per settings, the texts of the parameters set (or of names) as the host shows them:
        (name, display, label) with the blanks around each trimmed; a program as ("program", name, "")."""
        out = []
        for settings, shown in zip(cases, self.texts(plugin, cases)):
            parts = []
            wanted = names if names is not None else [n for n, _ in settings]
            for name in wanted:
                if name == '--program':
                    part = ('program', f'“{shown["program"]}”', '')
                else:
                    p = self.find(shown, name)
                    part = (p['name'].strip(), p['display'].strip(), p['label'].strip())
                if part not in parts:
                    parts.append(part)
            out.append(parts)
        return out

    def describe(self, plugin, cases, names=None):
        """One caption text per settings: "Boost 6.000000 Soyuz, Knee 0.300000 Zorvik"."""
        return [', '.join(' '.join(x for x in part if x) for part in parts)
                for parts in self.shown(plugin, cases, names)]

    @staticmethod
    def find(shown, name):
        parameters = shown['parameters']
        if str(name).isdigit():
            return parameters[int(name)]
        for parameter in parameters:
            if parameter['name'].strip().lower() == str(name).strip().lower():
                return parameter
        raise Failed(f'no parameter {name!r}')

    # --- page parts ----------------------------------------------------------------

    def figure(self, section, name, fig, caption, raster=False, dpi=100):
        ext = 'png' if raster else 'svg'
        path = os.path.join(self.out, 'figures', f'{name}.{ext}')
        if raster:
            fig.savefig(path, dpi=dpi, metadata={'Software': None})
        else:
            fig.savefig(path, metadata={'Date': None, 'Creator': None})
        plt.close(fig)
        self.sections[section]['figures'].append((f'figures/{name}.{ext}', caption))

    def clip(self, section, name, wav, caption, demo_name=None):
        target = os.path.join(self.out, 'clips', f'{name}.ogg')
        self.pool_ogg.append(self.pool.submit(self._ogg, wav, target))
        self.sections[section]['clips'].append((f'clips/{name}.ogg', caption))
        if demo_name:
            self.demo_files.append((wav, demo_name))

    def _ogg(self, wav, target):
        result = subprocess.run([self.tool, 'ogg', wav, target], capture_output=True, text=True)
        if result.returncode != 0:
            raise Failed(f'listening copy of {wav}: {result.stderr.strip()}')


def slug(text):
    text = text.replace('+', ' plus ').replace('−', '-')
    text = re.sub(r'(^|[^\w.])-(?=\w)', r'\1minus ', text)
    text = re.sub(r'(\d+\.\d*?)0+\b', r'\1', text)
    text = re.sub(r'\.(?!\d)', '', text)
    text = re.sub(r'[^a-z0-9.]+', '-', text.lower())
    return text.strip('-')


def db(x, floor=-140.0):
    return np.maximum(20 * np.log10(np.maximum(np.abs(x), 1e-30)), floor)


def spectrum(x, size=32768):
    window = np.blackman(size)
    return np.fft.rfftfreq(size, 1 / RATE), db(np.fft.rfft(x[:size] * window) / (window.sum() / 2))


def spectrogram(ax, x, title, top=20000, size=1024, hop=256, vmin=-100):
    """A spectrogram in dB on a logarithmic frequency axis, at most 600 columns and 240 rows."""
    hop = max(hop, (len(x) - size) // 600)
    window = np.hanning(size)
    frames = 1 + (len(x) - size) // hop
    index = np.arange(size)[None, :] + hop * np.arange(frames)[:, None]
    power = db(np.fft.rfft(x[index] * window, axis=1) / (window.sum() / 2)).T
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    rows = np.unique(np.searchsorted(freqs, np.geomspace(30, top, 240)))
    times = (np.arange(frames) * hop + size / 2) / RATE
    ax.grid(False)
    mesh = ax.pcolormesh(times, freqs[rows], power[rows], shading='nearest', cmap='magma',
                         vmin=vmin, vmax=0, rasterized=True)
    ax.set_yscale('log')
    ax.set_ylim(30, top)
    ax.set_title(title)
    ax.set_xlabel('time (s)')
    ax.set_ylabel('Hz')
    return mesh


def response(ax, impulse_response, height, label, **style):
    freqs = np.fft.rfftfreq(len(impulse_response), 1 / RATE)
    magnitude = db(np.fft.rfft(impulse_response) / height)
    ax.semilogx(freqs[1:], magnitude[1:], label=label, **style)


# --- test signal ----------------------------------------------------------------------


def section_signal(g):
    test = signals.test_signal()
    g.test = g.input('test', test)
    fig, ax = plt.subplots(figsize=(9, 3.2), constrained_layout=True)
    spectrogram(ax, test, 'test signal: drums, chord, voice, then all three')
    for t in (1, 2, 3):
        ax.axvline(t, color='white', lw=0.8, ls='--')
    g.figure('signal', 'test-signal', fig,
             'The test signal every clip starts from (4 s, 44.1 kHz, peak 0.8): a drum pattern at 120 bpm, '
             'an A minor seventh chord of bright saw-like tones, a voice-like tone gliding through the vowels '
             'a, i and u, then all three together.', raster=True)
    g.clip('signal', 'test-signal', g.test, 'Test signal (dry)', demo_name='input.wav')


# --- Kneecrush --------------------------------------------------------------------------


def transfer_cases(g, plugin, cases, low=-1.0, high=1.0, name='ramp'):
    x = signals.ramp(low, high)
    source = g.input(f'{name}{low}{high}', x)
    return x, [out[:, 0] for out in g.outputs(plugin, source, cases)]


def section_kneecrush(g):
    panels = [
        ('Boost', [[('Boost', v)] for v in (0.0, 0.1, 0.2, 0.5, 1.0)], ['Boost']),
        ('Knee', [[('Boost', 0.2), ('Knee', v)] for v in (0.0, 0.25, 0.5, 0.75, 1.0)], ['Knee']),
        ('Hardness', [[('Boost', 0.2), ('Knee', 0.3), ('Hardness', v)] for v in (0.0, 0.25, 0.5, 0.75, 1.0)],
         ['Hardness']),
    ]
    fig, axes = plt.subplots(1, 3, figsize=(10, 3.6), constrained_layout=True, sharey=True)
    captions = []
    for ax, (title, cases, varied) in zip(axes, panels):
        x, ys = transfer_cases(g, 'kneecrush', cases)
        labels = g.describe('kneecrush', cases, varied)
        for y, label in zip(ys, labels):
            ax.plot(x, y, label=label)
        fixed = g.describe('kneecrush', cases[:1], ['Boost', 'Knee', 'Hardness'])[0]
        ax.set_title(f'{title} varied')
        ax.set_xlabel('input level')
        ax.legend(loc='upper left')
        captions.append(f'{title}: from {fixed}, {title} varied')
    axes[0].set_ylabel('output level')
    g.figure('kneecrush', 'kneecrush-transfer', fig,
             'Kneecrush transfer curves, input level (−1 to 1) to output level, rendered from a ramp. '
             + '; '.join(captions) + '.')

    cases = [[('Boost', 0.1)], [('Boost', 0.5)]]
    x = signals.sine(441.0, 0.5, 1.0)
    ys = g.outputs('kneecrush', g.input('sine441', x), cases)
    labels = g.describe('kneecrush', cases, ['Boost', 'Knee', 'Hardness'])
    fig, axes = plt.subplots(1, 2, figsize=(10, 3.2), constrained_layout=True, sharey=True)
    for ax, y, title in zip(axes, ys, g.describe('kneecrush', cases, ['Boost'])):
        f, s = spectrum(y[4410:, 0])
        ax.plot(f, s, lw=0.8)
        ax.set_xlim(0, 10000)
        ax.set_ylim(-140, 5)
        ax.set_title(title)
        ax.set_xlabel('Hz')
    axes[0].set_ylabel('dB (full scale)')
    g.figure('kneecrush', 'kneecrush-harmonics', fig,
             'Kneecrush: spectrum of a 441 Hz sine at half scale, at two drive settings '
             f'({labels[0]}; {labels[1]}). Only odd harmonics: the curve is symmetric.')

    clips = [
        [('Boost', 0.2), ('Knee', 0.5), ('Hardness', 0.0)],
        [('Boost', 0.5), ('Knee', 0.3), ('Hardness', 0.5)],
        [('Boost', 1.0), ('Knee', 0.1), ('Hardness', 1.0)],
        [('Boost', 0.0), ('Knee', 0.0), ('Hardness', 0.0)],
    ]
    add_clips(g, 'kneecrush', clips)


def add_clips(g, plugin, cases, source=None, tag=''):
    source = source or g.test
    futures = [g.render(plugin, source, settings) for settings in cases]
    for future, label, parts in zip(futures, g.describe(plugin, cases), g.shown(plugin, cases)):
        # File names: parameter names and display texts, without the unit labels.
        name = f'{plugin}-{slug(" ".join(n + " " + d for n, d, _ in parts))}{tag}'
        g.clip(plugin, name, future.result(), label, demo_name=name + '.wav')


# --- Bitgrind ----------------------------------------------------------------------------

OPERATORS = {'XOR': 0.0, 'AND': 0.2, 'OR': 0.4, 'Shift Left': 0.6, 'Shift Right': 0.8, 'Roll Left': 1.0}
WET = [('Dry Mix', 0.0), ('Wet Mix', 1.0)]
FROM_LEFT, FROM_RIGHT = [('1-Stream', 0.5)], [('1-Stream', 1.0)]


def section_bitgrind(g):
    patterns = {
        'XOR': [[('0', 0.0)], [('0', 0.25)], FROM_RIGHT + [('0', 0.75)]],
        'AND': [FROM_LEFT + [('0', 0.25)], FROM_LEFT + [('0', 0.375)], [('0', 0.75)]],
        'OR': [[('0', 0.0)], FROM_RIGHT + [('0', 0.75)], [('0', 0.75)]],
        'Shift Left': [[('0', 0.0625)], [('0', 0.125)], [('0', 0.1875)]],
        'Shift Right': [[('0', 0.0625)], [('0', 0.125)], [('0', 0.25)]],
        'Roll Left': [[('0', 0.0625)], [('0', 0.125)], [('0', 0.1875)]],
    }
    fig, axes = plt.subplots(2, 3, figsize=(10, 6.4), constrained_layout=True, sharex=True, sharey=True)
    for ax, (operator, variants) in zip(axes.flat, patterns.items()):
        cases = [WET + [('Operator', OPERATORS[operator])] + v for v in variants]
        x, ys = transfer_cases(g, 'bitgrind', cases)
        labels = g.describe('bitgrind', cases, ['1-Stream', '0'])
        # The busiest curve first, so that the simpler ones stay visible on top.
        for n, (y, label) in reversed(list(enumerate(zip(ys, labels)))):
            ax.plot(x, y, lw=0.8, color=f'C{n}', label=label.replace('1-Stream Off, ', ''), zorder=3 - n)
        handles, texts = ax.get_legend_handles_labels()
        ax.legend(handles[::-1], texts[::-1], loc='upper left', framealpha=0.9)
        ax.set_title(g.describe('bitgrind', cases[:1], ['Operator'])[0])
    for ax in axes[1]:
        ax.set_xlabel('input level')
    for ax in axes[:, 0]:
        ax.set_ylabel('output level')
    wet = g.describe('bitgrind', [WET], ['Dry Mix', 'Wet Mix'])[0]
    g.figure('bitgrind', 'bitgrind-operators', fig,
             f'Bitgrind transfer curves of each operator at three patterns or distances ({wet}), '
             'rendered from a ramp from −1 to 1. 1-Stream From Left sets the pattern’s highest bits, '
             'From Right its lowest.')

    cases = [[('--program', p)] for p in range(5)]
    x, ys = transfer_cases(g, 'bitgrind', cases)
    labels = g.describe('bitgrind', cases, ['--program', 'Operator', '0', 'Dry Mix', 'Wet Mix'])
    fig, axes = plt.subplots(1, 5, figsize=(11, 2.8), constrained_layout=True, sharey=True)
    for ax, y, label, shown in zip(axes, ys, labels, g.texts('bitgrind', cases)):
        ax.plot(x, y, lw=0.9)
        ax.set_title(f'“{shown["program"]}”')
        ax.set_xlabel('input level')
    axes[0].set_ylabel('output level')
    g.figure('bitgrind', 'bitgrind-programs', fig,
             'Bitgrind’s five programs as transfer curves: ' + '; '.join(labels) + '.')

    clips = [[('--program', p)] for p in (1, 2, 4)] + [
        [('Operator', OPERATORS['AND'])] + FROM_LEFT + [('0', 0.25)] + WET,
        [('Operator', OPERATORS['XOR'])] + FROM_RIGHT + [('0', 0.75), ('Dry Mix', 0.7), ('Wet Mix', 0.5)],
        [('Operator', OPERATORS['Roll Left']), ('0', 0.25)] + WET,
    ]
    add_clips(g, 'bitgrind', clips)


# --- Sievenest ---------------------------------------------------------------------------

TYPES = {'LowPass': 0.0, 'HighPass': 0.25, 'BandPass': 0.5, 'Resonant': 0.75, 'Thru': 1.0}
IMPULSE = 0.001  # well below the stages' limiter
FAST = [('Smooth', 0.0)]  # glide one row per sample: at the target before the impulse


def impulse_responses(g, cases):
    source = g.input('impulse', signals.impulse(1024, 16384, IMPULSE))
    return [out[1024:, 0] for out in g.outputs('sievenest', source, cases)]


def section_sievenest(g):
    freqs = (0.0, 0.3, 0.6, 0.9)
    fig, axes = plt.subplots(1, 5, figsize=(12, 3.4), constrained_layout=True, sharey=True)
    for ax, (name, value) in zip(axes, TYPES.items()):
        res = [('Res', 0.5)] if name == 'Resonant' else []
        cases = [FAST + [('Type', value)] + res + [('Freq', f)] for f in freqs]
        for ir, label in zip(impulse_responses(g, cases), g.describe('sievenest', cases, ['Freq'])):
            response(ax, ir, IMPULSE, label)
        ax.set_title(g.describe('sievenest', cases[:1], ['Type'] + (['Res'] if res else []))[0])
        ax.set_xlim(30, 20000)
        ax.set_ylim(-80, 40)
        ax.set_xlabel('Hz')
        ax.legend(loc='lower left' if name != 'LowPass' else 'lower left')
    axes[0].set_ylabel('dB')
    one = g.describe('sievenest', [FAST], ['Cutoff', 'Res', 'Dry/Wet', 'Level'])[0]
    g.figure('sievenest', 'sievenest-types', fig,
             f'Sievenest magnitude responses of each filter type at four Freq settings ({one}), '
             'from impulse responses at 44.1 kHz. The Resonant type is the resonator alone.')

    cases = [FAST + [('Freq', 0.5), ('Cutoff', c)] for c in (0.0, 0.34, 0.67, 1.0)]
    fig, ax = plt.subplots(figsize=(5.5, 3.4), constrained_layout=True)
    for ir, label in zip(impulse_responses(g, cases), g.describe('sievenest', cases, ['Cutoff'])):
        response(ax, ir, IMPULSE, label)
    ax.set_xlim(30, 20000)
    ax.set_ylim(-120, 10)
    ax.set_xlabel('Hz')
    ax.set_ylabel('dB')
    ax.legend()
    base = g.describe('sievenest', cases[:1], ['Type', 'Freq', 'Res'])[0]
    ax.set_title(base)
    g.figure('sievenest', 'sievenest-cutoff', fig,
             f'Sievenest: the four Cutoff slopes (one to four stages in a row), {base}.')

    res = (0.0, 0.05, 0.1, 0.2, 0.4, 1.0)
    fig, axes = plt.subplots(1, 2, figsize=(10, 3.4), constrained_layout=True, sharey=True)
    for ax, kind in zip(axes, ('LowPass', 'BandPass')):
        cases = [FAST + [('Type', TYPES[kind]), ('Freq', 0.5), ('Res', r)] for r in res]
        for ir, label in zip(impulse_responses(g, cases), g.describe('sievenest', cases, ['Res'])):
            response(ax, ir, IMPULSE, label)
        ax.set_title(g.describe('sievenest', cases[:1], ['Type', 'Freq'])[0])
        ax.set_xlim(30, 20000)
        ax.set_ylim(-80, 50)
        ax.set_xlabel('Hz')
        ax.legend(loc='lower left')
    axes[0].set_ylabel('dB')
    g.figure('sievenest', 'sievenest-resonance', fig,
             'Sievenest: resonance steps. Res adds a resonator at the cutoff to the last stage; '
             'below 0.05 there is none.')

    start = g.describe('sievenest', [[('Freq', 19.5 / 79)]], ['Freq'])[0]
    cases = [[('Type', 0.0), ('Res', 0.6), ('Smooth', 0.5), ('Freq', 1.0)],
             [('Type', 0.0), ('Res', 0.6), ('Smooth', 1.0), ('Freq', 0.0)]]
    x = signals.noise(3.0)
    outs = g.outputs('sievenest', g.input('noise', x), cases)
    labels = g.describe('sievenest', cases, ['Smooth', 'Freq'])
    fig, axes = plt.subplots(1, 2, figsize=(10, 3.4), constrained_layout=True, sharey=True)
    for ax, out, label in zip(axes, outs, labels):
        spectrogram(ax, out[:, 0], f'to {label}')
    g.figure('sievenest', 'sievenest-glide', fig,
             f'Sievenest glide: white noise through a LowPass with Res 0.6 while the cutoff glides one row '
             f'of its table per Smooth period, from where a freshly loaded instance starts ({start}) to the '
             f'Freq set: {labels[0]} (left), {labels[1]} (right).', raster=True)

    clips = [
        [('Type', 0.0), ('Freq', 0.4), ('Res', 0.5), ('Cutoff', 0.34)],
        [('Type', 0.25), ('Freq', 0.6), ('Cutoff', 0.67)],
        [('Type', 0.5), ('Freq', 0.5), ('Res', 0.8)],
        [('Type', 0.75), ('Freq', 0.45), ('Res', 1.0), ('Dry/Wet', 0.5)],
        [('Type', 0.0), ('Freq', 1.0), ('Smooth', 0.5), ('Res', 0.75), ('Cutoff', 0.34)],
    ]
    add_clips(g, 'sievenest', clips)


# --- Orbitone ----------------------------------------------------------------------------


def section_orbitone(g):
    cases = [[('Mod depth', 1.0), ('Mod freq', 0.45), ('Modulator', k / 12)] for k in range(13)]
    source = g.input('dc', np.ones(4096))
    outs = g.outputs('orbitone', source, cases)
    labels = g.describe('orbitone', cases, ['Modulator'])
    fig, axes = plt.subplots(3, 5, figsize=(11, 5.6), constrained_layout=True, sharex=True, sharey=True)
    span = 1120  # two periods at 78.8 Hz
    t = np.arange(span) / RATE * 1000
    for ax, out, label in zip(axes.flat, outs, labels):
        ax.plot(t, out[:span, 0], lw=0.9)
        ax.set_title(label)
    for ax in axes.flat[len(outs):]:
        ax.axis('off')
    for ax in axes[-1]:
        ax.set_xlabel('ms')
    fixed = g.describe('orbitone', cases[:1], ['Mod freq', 'Mod depth', 'Freq Mode'])[0]
    g.figure('orbitone', 'orbitone-waveforms', fig,
             f'Orbitone’s 13 modulator waveforms as the plug-in plays them: the output for a constant input of 1 '
             f'({fixed}), first two periods.')

    common = [('Mod depth', 1.0)]
    cases = [common + [('Freq Mode', 0.0), ('Mod freq', 0.55)],
             common + [('Freq Mode', 0.5), ('Mod freq', 0.55), ('LFO Freq', 0.6), ('LFO2Freq', 1.0)],
             common + [('Freq Mode', 1.0), ('Mod freq', 0.7)]]
    x = signals.sine(660.0, 0.5, 3.0)
    outs = g.outputs('orbitone', g.input('sine660', x), cases)
    labels = g.describe('orbitone', cases)
    fig, axes = plt.subplots(1, 3, figsize=(12, 3.6), constrained_layout=True, sharey=True)
    for ax, out, label in zip(axes, outs, labels):
        spectrogram(ax, out[:, 0], label.replace('Mod depth 100.00 %, ', ''), top=5000, size=4096, hop=512)
    g.figure('orbitone', 'orbitone-modes', fig,
             'Orbitone’s three frequency modes on a 660 Hz sine at half scale (Mod depth 100.00 %): Fixed '
             'gives two steady sidebands; LFO sweeps the modulator’s frequency with the slow oscillator; LEnv '
             'lets the input itself drive it. Settings: ' + '; '.join(labels) + '.', raster=True)

    clips = [
        [('Mod depth', 1.0), ('Mod freq', 0.55)],
        [('Modulator', 1 / 12), ('Mod depth', 0.7), ('Mod freq', 0.35)],
        [('Mod depth', 1.0), ('Freq Mode', 0.5), ('Mod freq', 0.6), ('LFO Freq', 0.55), ('LFO2Freq', 0.8)],
        [('Mod depth', 1.0), ('Freq Mode', 1.0), ('Mod freq', 0.75)],
        [('Modulator', 8 / 12), ('Mod depth', 0.5), ('Mod freq', 0.8)],
    ]
    add_clips(g, 'orbitone', clips)


# --- Smearfold ---------------------------------------------------------------------------

SIZES = {512: 0.25, 2048: 0.5, 8192: 0.7, 65536: 1.0}


def section_smearfold(g):
    padded = g.input('test-padded', np.concatenate([signals.test_signal(), np.zeros(int(1.6 * RATE))]))
    sizes, diffusions = (512, 2048, 8192), (0.0, 0.5, 1.0)
    cases = [[('FFT size', SIZES[n]), ('Diffusion', d)] for d in diffusions for n in sizes]
    outs = g.outputs('smearfold', padded, cases)
    labels = g.describe('smearfold', cases)
    dry = wavfile.read(padded)[0][:, 0]
    fig, axes = plt.subplots(4, 3, figsize=(12, 11), constrained_layout=True, sharex=True, sharey=True)
    spectrogram(axes[0, 0], dry, 'input (dry)')
    axes[0, 1].axis('off')
    axes[0, 2].axis('off')
    for ax, out, settings, label in zip(axes[1:].flat, outs, cases, labels):
        spectrogram(ax, out[:, 0], label)
        latency = int(g.find(g.texts('smearfold', [settings])[0], 'FFT size')['display'])
        ax.axvspan(0, latency / RATE, color='cyan', alpha=0.25, lw=0)
        ax.axvline(latency / RATE, color='cyan', lw=1)
    for ax in axes.flat:
        ax.set_xlim(0, 4.0 + max(sizes) / RATE + 0.1)
    g.figure('smearfold', 'smearfold-spectrograms', fig,
             'Smearfold before and after, at Diffusion 0, 50 and 100 % (rows) and FFT size 512, 2048 and 8192 '
             'samples (columns). The cyan band marks the latency: the output lags the input by one '
             'transform, FFT size samples (11.6, 46.4 and 185.8 ms at 44.1 kHz). At Diffusion 0 the sound '
             'passes unchanged; more Diffusion smears each transform’s sound across its length.', raster=True, dpi=80)

    clips = [[('FFT size', SIZES[n]), ('Diffusion', d)]
             for n, d in ((2048, 0.25), (512, 1.0), (8192, 1.0), (65536, 1.0))]
    add_clips(g, 'smearfold', clips, source=padded)


def section_generic(g, plugin):
    """A plug-in without a section of its own: the test signal through every program."""
    count = g.texts(plugin, [[]])[0]['programs']
    add_clips(g, plugin, [[('--program', p)] for p in range(count)])


# --- programs for the demo -----------------------------------------------------------------


def demo_programs(g):
    """Every program of every plug-in rendered from the test signal, once per distinct program."""
    for plugin in PLUGINS:
        count = g.texts(plugin, [[]])[0]['programs']
        cases = [[('--program', p)] for p in range(count)]
        seen = {}
        for settings, shown in zip(cases, g.texts(plugin, cases)):
            key = json.dumps(shown)
            name = f'{plugin}-program-{slug(shown["program"])}.wav'
            if key in seen:
                print(f'  {plugin} program {settings[0][1]} “{shown["program"]}” is the same as program '
                      f'{seen[key]}: rendered once')
                continue
            seen[key] = settings[0][1]
            g.demo_files.append((g.render(plugin, g.test, settings), name))


# --- the page ---------------------------------------------------------------------------------

INTRO = {
    'signal': ('The test signal', 'Every clip below is this signal through one plug-in. It is generated '
               'by the gallery script, so every run hears the same notes.'),
    'kneecrush': ('Kneecrush', 'A waveshaping distortion: the input is boosted (1 to 11 times), passes '
                  'unchanged up to the knee and is bent above it onto a curve that approaches full scale. '
                  'Hardness sets how sharply it bends, from a smooth curve to a hard clip at the knee.'),
    'bitgrind': ('Bitgrind', 'A bitwise distortion: each sample becomes a 16-bit word, combined with a pattern '
                 '(XOR, AND, OR) or moved by a number of bits (Shift Left, Shift Right, Roll Left), then mixed '
                 'with the dry signal. Five programs hold ready-made settings.'),
    'sievenest': ('Sievenest', 'A mono-in, stereo-out filter: one to four low-pass, high-pass or band-pass stages, '
                  'or a resonator alone, with a resonance on the last stage; cutoff and resonance glide to new '
                  'settings, and every stage has a soft limiter.'),
    'orbitone': ('Orbitone', 'A ring modulator: the input is multiplied by a blend of unity and one of 13 '
                 'waveforms (1 Hz to 16 kHz). A slow oscillator can sweep the frequency and the depth, or the '
                 'input itself can drive the frequency.'),
    'smearfold': ('Smearfold', 'A spectral phase diffuser: it keeps the level of every frequency and moves its '
                  'phase toward random by the amount of Diffusion, over transforms of 128 to 65536 samples. '
                  'Its output lags the input by one transform.'),
}


def intro(key):
    """A section's title and text; a plug-in without words of its own is named and its programs played."""
    return INTRO.get(key, (key.capitalize(), 'The test signal through each of its programs.'))

STYLE = """
body { font-family: sans-serif; max-width: 72rem; margin: 0 auto; padding: 1rem 1.5rem; color: #222; }
nav a { margin-right: 1rem; }
section { border-top: 1px solid #ccc; margin-top: 2rem; }
figure { margin: 1.2rem 0; }
figure img { max-width: 100%; height: auto; border: 1px solid #eee; }
figcaption { font-size: 0.9rem; color: #444; margin-top: 0.3rem; }
table.clips td { padding: 0.25rem 0.8rem 0.25rem 0; vertical-align: middle; font-size: 0.9rem; }
audio { height: 2rem; width: 20rem; }
.playground { background: #f6f6f4; padding: 0.2rem 1rem 0.8rem; margin: 1rem 0; }
.playground .drop { border: 2px dashed #999; padding: 0.6rem; margin: 0.4rem 0; }
.playground .drop.over { border-color: #226; background: #eef; }
.playground table.parameters th { text-align: left; font-weight: normal; padding-right: 1rem; }
.playground .status.problem { color: #a00; font-weight: bold; }
"""


def page(g):
    parts = ['<!DOCTYPE html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
             '<title>Maruvane plug-ins: gallery</title>', f'<style>{STYLE}</style>', '</head>', '<body>',
             '<h1>Maruvane plug-ins: see and hear each effect</h1>',
             '<p>Every figure and clip on this page was made by running the built plug-ins on generated '
             'signals with <code>maruvane render</code>. Captions name the settings as the plug-in shows '
             'them in a host; parameters not named are at their defaults.</p>', '<nav>']
    parts += [f'<a href="#{key}">{html.escape(intro(key)[0])}</a>' for key in g.sections]
    parts.append('</nav>')
    for key, content in g.sections.items():
        title, text = intro(key)
        parts += [f'<section id="{key}">', f'<h2>{html.escape(title)}</h2>', f'<p>{html.escape(text)}</p>']
        if key in g.playgrounds:
            parts.append(playground_div(key, title))
        elif g.playground_later and key in PLUGINS:
            parts.append(f'<div class="playground pending" data-effect="{key}">The playground of '
                         f'{html.escape(title)} is added to this page when its WebAssembly module is '
                         'built (<code>scripts/demo.sh</code> does that after the rest of the page): '
                         'reload the page then.</div>')
        if content['clips']:
            parts.append('<table class="clips">')
            if key != 'signal':
                parts.append('<tr><td>Dry (the test signal)</td><td><audio controls preload="metadata" '
                             'src="clips/test-signal.ogg"></audio></td></tr>')
            for src, caption in content['clips']:
                parts.append(f'<tr><td>{html.escape(caption)}</td><td><audio controls preload="metadata" '
                             f'src="{src}"></audio></td></tr>')
            parts.append('</table>')
        for src, caption in content['figures']:
            parts += ['<figure>', f'<img src="{src}" alt="{html.escape(caption)}">',
                      f'<figcaption>{html.escape(caption)}</figcaption>', '</figure>']
        parts.append('</section>')
    if g.playgrounds:
        parts.append(playground_scripts(g.playgrounds))
    elif g.playground_later:
        parts.append(SCRIPTS_LATER)
    parts += ['</body>', '</html>', '']
    return '\n'.join(parts)


# Where a page made before its playground takes the playground's scripts.
SCRIPTS_LATER = '<!-- the playground scripts -->'


def playground_div(key, title):
    return (f'<div class="playground" data-effect="{key}">The playground of {html.escape(title)} '
            'needs JavaScript and a browser with WebAssembly and Web Audio.</div>')


def playground_scripts(names):
    scripts = ['maruvane-web.js', 'test-signal.js'] + [f'{name}.wasm.js' for name in names]
    return '\n'.join(f'<script src="playground/{name}"></script>' for name in scripts + ['playground.js'])


def add_playground_later(out, web_build):
    """Adds the playground to a page made with --playground-later: the modules into
    playground/ and the page's notes replaced by the playgrounds (a note whose effect has no
    module goes). The page is replaced whole, at the end."""
    index = os.path.join(out, 'index.html')
    try:
        with open(index, encoding='utf-8') as f:
            text = f.read()
    except OSError:
        raise Failed(f'no page {index}: make the page first (--playground-later)')
    if SCRIPTS_LATER not in text:
        raise Failed(f'{index} was not made with --playground-later')
    global PLUGINS
    PLUGINS = tuple(re.findall(r'<div class="playground pending" data-effect="([a-z0-9]+)"', text))
    g = argparse.Namespace(out=out)
    staging = tempfile.mkdtemp(prefix='.playground-', dir=out)
    try:
        g.out = staging
        names = add_playgrounds(g, web_build)
        for key in PLUGINS:
            note = re.compile(r'<div class="playground pending" data-effect="' + key + r'">.*?</div>', re.S)
            div = playground_div(key, intro(key)[0]) if key in names else ''
            text = note.sub(lambda _: div, text, count=1)
        text = text.replace(SCRIPTS_LATER, playground_scripts(names))
        folder = os.path.join(out, 'playground')
        shutil.rmtree(folder, ignore_errors=True)
        os.rename(os.path.join(staging, 'playground'), folder)
        with open(index + '.new', 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(index + '.new', index)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--build', default='build/release')
    parser.add_argument('--out', default='build/gallery')
    parser.add_argument('--demo', help='also write every program and clip as a 32-bit float WAV file here')
    parser.add_argument('--verbose', action='store_true', help='print the time of each section')
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
    parser.add_argument('--web', help='the web build folder (build/web): adds the playground of every effect it made')
    parser.add_argument('--playground-later', action='store_true',
                        help='the page says where each playground comes, for --add-playground to add it')
    parser.add_argument('--add-playground', metavar='WEB',
                        help='adds the playground of the web build folder WEB to the page at --out, made '
                             'with --playground-later; makes nothing else')
    args = parser.parse_args()
    start = time.monotonic()
    if args.add_playground:
        try:
            names = add_playground_later(args.out, args.add_playground)
        except Failed as failure:
            print(f'gallery: {failure}', file=sys.stderr)
            return 1
        print(f'gallery: playground of {", ".join(names)} added: {os.path.abspath(args.out)}/index.html')
        return 0

    parent = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(parent, exist_ok=True)
    staging = tempfile.mkdtemp(prefix='.gallery-', dir=parent)
    g = None
    try:
        g = Gallery(args.build, os.path.join(staging, 'work'), args.jobs)
        g.out = os.path.join(staging, 'page')
        g.pool_ogg = []
        for folder in (g.work, os.path.join(g.out, 'figures'), os.path.join(g.out, 'clips')):
            os.makedirs(folder)
        for name in ('signal',) + PLUGINS:
            began = time.monotonic()
            section = globals().get('section_' + name)
            if section:
                section(g)
            else:
                section_generic(g, name)
            if args.verbose:
                print(f'  {name}: {time.monotonic() - began:.1f} s')
        if args.demo:
            demo_programs(g)
        g.playgrounds = add_playgrounds(g, args.web) if args.web else ()
        g.playground_later = args.playground_later and not args.web
        for future in g.pool_ogg:
            future.result()
        with open(os.path.join(g.out, 'index.html'), 'w', encoding='utf-8') as f:
            f.write(page(g))

        if args.demo:
            write_demo(g, args.demo)
        # The finished page replaces the old one only now.
        old = os.path.join(staging, 'old')
        if os.path.exists(args.out):
            os.rename(args.out, old)
        os.rename(g.out, args.out)
    except Failed as failure:
        print(f'gallery: {failure}', file=sys.stderr)
        return 1
    finally:
        if g is not None:  # renders still running write into staging: stop them first
            g.pool.shutdown(wait=True, cancel_futures=True)
        shutil.rmtree(staging, ignore_errors=True)
    figures = sum(len(s['figures']) for s in g.sections.values())
    clips = sum(len(s['clips']) for s in g.sections.values())
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(args.out) for f in files)
    print(f'gallery: {figures} figures, {clips} clips, {size / 1e6:.1f} MB, '
          f'{time.monotonic() - start:.1f} s: {os.path.abspath(args.out)}/index.html')
    return 0


def add_playgrounds(g, web_build):
    """Copies the effects' WebAssembly modules (as scripts), their page script and the test signal
    into playground/; returns the effects that have one."""
    modules = os.path.join(web_build, 'web')
    names = tuple(name for name in PLUGINS if os.path.isfile(os.path.join(modules, f'{name}.wasm.js')))
    if not names or not os.path.isfile(os.path.join(modules, 'maruvane-web.js')):
        raise Failed(f'no WebAssembly modules in {modules}: build the web preset first')
    folder = os.path.join(g.out, 'playground')
    os.makedirs(folder)
    for name in ('maruvane-web.js',) + tuple(f'{name}.wasm.js' for name in names):
        shutil.copyfile(os.path.join(modules, name), os.path.join(folder, name))
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'playground.js'),
                    os.path.join(folder, 'playground.js'))
    # The test signal exactly as the clips' renders read it (32-bit floats).
    samples = np.asarray(signals.test_signal(), dtype='<f4')
    with open(os.path.join(folder, 'test-signal.js'), 'w', encoding='ascii') as f:
        f.write('// The gallery\'s test signal, mono 32-bit float samples in base64.\n'
                f'self.maruvaneTestSignal = {{rate: {RATE}, base64: "{base64.b64encode(samples.tobytes()).decode()}"}};\n')
    return names


def write_demo(g, folder):
    files = {}
    for wav, name in g.demo_files:
        path = wav.result() if hasattr(wav, 'result') else wav
        if files.setdefault(name, path) != path:
            raise Failed(f'two different renders would both be named {name}')
    names = list(files)
    os.makedirs(folder, exist_ok=True)
    for name, path in files.items():
        shutil.copyfile(path, os.path.join(folder, name))
    print(f'demo: {len(names)} files in {os.path.abspath(folder)}/')
    for name in sorted(names):
        print(f'  {name}')


if __name__ == '__main__':
    sys.exit(main())
