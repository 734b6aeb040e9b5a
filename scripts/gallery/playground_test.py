# SPDX-License-Identifier: GPL-2.0-or-later
"""The gallery's playgrounds in headless Chromium, against the native plug-ins (browser_test.py runs it).

For every effect with a playground:
- a table of cases (defaults, every program, every choice of every menu,
  every parameter at 0 and at 1) rendered offline through the AudioWorklet
  from the page's test signal equals `maruvane render --block 128` of the
  native VST 2 library with the same settings, bit for bit (Smearfold within
  the cross-target tolerance: its transforms round differently off x86-64);
  and a render with a parameter and the program changed at block boundaries
  equals the library driven block by block with the same changes (vst2host.py);
- a value set through a slider or a menu shows the plug-in's own text, and a
  program chosen from the menu updates every control's text, as
  `maruvane render --list` shows them;
- bypassed, the input passes bit for bit;
- bad files (undecodable, more than two channels, an hour long) get a clear
  message, and mono files or odd sample rates play with a note.
Prints the load time, the time from Play to the first block and the cost
of a 128-frame block per effect (measurements, not checked).
"""
import base64
import os
import re
import struct
import subprocess
import tempfile

import numpy as np

import vst2host
import wavfile

TOLERANCE = {'smearfold': 1e-6}

# Resolves once every playground has started; the descriptions.
DESCRIBE = """
const done = arguments[arguments.length - 1];
if (!self.maruvanePlaygroundsReady) return done(null);
maruvanePlaygroundsReady.then(() => {
  const out = {};
  out[''] = {readyMs: self.maruvanePlaygroundsReadyAt};
  for (const [name, p] of Object.entries(maruvanePlaygrounds))
    out[name] = p.description ? Object.assign({loadMs: p.loadMilliseconds}, p.description) : null;
  done(out);
});
"""

# Renders the test signal offline through the worklet: interleaved 32-bit
# floats in base64, or an error.
RENDER = """
const [name, settings, schedule, bypass, done] = arguments;
MaruvaneWeb.renderOffline(name, maruvaneTestBuffer(), settings, schedule, bypass).then(out => {
  const frames = out.length, planes = [out.getChannelData(0), out.getChannelData(1)];
  const all = new Float32Array(frames * 2);
  for (let i = 0; i < frames; ++i) { all[2 * i] = planes[0][i]; all[2 * i + 1] = planes[1][i]; }
  const bytes = new Uint8Array(all.buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  done({data: btoa(text)});
}, error => done({error: String(error)}));
"""

# Sets a control as a visitor would and returns every control's text.
SET_CONTROL = """
const [name, selector, value] = arguments;
const p = maruvanePlaygrounds[name];
const control = p.root.querySelector(selector);
control.value = value;
control.dispatchEvent(new Event(control.tagName === 'SELECT' ? 'change' : 'input'));
return p.controls.map(c => c.shown.textContent);
"""

# Offers a file to the playground as the picker would; the status after it.
USE_FILE = """
const [name, fileName, data, done] = arguments;
const p = maruvanePlaygrounds[name];
const text = atob(data), bytes = new Uint8Array(text.length);
for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
p.useFile(new File([bytes], fileName)).then(async () => {
  const problem = p.status.classList.contains('problem');
  let rendered = null;
  if (!problem) { const out = await p.render(); rendered = [out.length, out.sampleRate]; }
  done({text: p.status.textContent, problem, rendered, frames: p.source.buffer.length});
}).catch(error => done({text: String(error), problem: null, rendered: null, frames: 0}));
"""

# Time from Play to the worklet's first block, then Stop.
FIRST_SOUND = """
const [name, done] = arguments;
const p = maruvanePlaygrounds[name];
p.togglePlay().then(() => {
  const began = performance.now();
  const wait = () => {
    if (p.firstSoundMilliseconds !== undefined || performance.now() - began > 5000) {
      const ms = p.firstSoundMilliseconds;
      p.stop();
      done(ms === undefined ? null : ms);
    } else setTimeout(wait, 5);
  };
  wait();
});
"""

# Microseconds per 128-frame block of a fresh instance on noise.
BLOCK_COST = """
const [name, done] = arguments;
MaruvaneWeb.moduleOf(name).then(module => {
  const x = new MaruvaneWeb.Mirror(module, 44100).x;
  x.mv_resume();
  let state = 1;
  const fill = () => {
    for (const c of [0, 1]) {
      const block = new Float32Array(x.memory.buffer, x.mv_input(c), 128);
      for (let i = 0; i < 128; ++i) { state = (state * 1103515245 + 12345) >>> 0; block[i] = state / 4294967296 - 0.5; }
    }
  };
  for (let b = 0; b < 200; ++b) { fill(); x.mv_process(128); }
  const blocks = 3000;
  let spent = 0;
  for (let b = 0; b < blocks; ++b) {
    fill();
    const t = performance.now();
    x.mv_process(128);
    spent += performance.now() - t;
  }
  done(1000 * spent / blocks);
});
"""


def wav_bytes(channels, rate, frames, declared_frames=None):
    """A 16-bit PCM WAV file of a quiet ramp; the header may declare more frames than it holds."""
    data = b''.join(struct.pack('<h', (i * 37) % 2000 - 1000) for i in range(frames * channels))
    declared = (declared_frames if declared_frames is not None else frames) * channels * 2
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    return (b'RIFF' + struct.pack('<I', 36 + declared) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt +
            b'data' + struct.pack('<I', declared) + data)


# name, bytes, whether refused, words the message has
BAD_FILES = [
    ('not-audio.wav', b'this is no audio file at all\n' * 64, True, 'could not read'),
    ('mono.wav', wav_bytes(1, 44100, 4410), False, 'mono'),
    ('three.wav', wav_bytes(3, 44100, 4410), False, 'first two'),
    ('hour.wav', wav_bytes(2, 44100, 1000, declared_frames=3600 * 44100), True, '60 minutes'),
    ('odd-rate.wav', wav_bytes(1, 7350, 7350), False, '7350 Hz'),
]


def cases(description):
    """(name, settings) per case: the settings as the worklet takes them, in the order applied."""
    parameters = description['parameters']
    table = [('defaults', [])]
    table += [(f'program {p}', [{'kind': 'program', 'value': p}]) for p in range(len(description['programs']))]
    for p in parameters:
        for c in p['choices']:
            table.append((f'{p["symbol"]}={c["label"]}', [{'kind': 'parameter', 'index': p['index'], 'value': c['value']}]))
    for end in (0.0, 1.0):
        table.append((f'all at {end:g}', [{'kind': 'parameter', 'index': p['index'], 'value': end} for p in parameters]))
    return table


def native_args(settings):
    args = ['--block', '128']
    for s in settings:
        if s['kind'] == 'program':
            args += ['--program', str(s['value'])]
        else:
            # The shortest text of the 32-bit value: strtof reads the same float back.
            args.append(f'{s["index"]}={float(np.float32(s["value"]))!r}')
    return args


def native_texts(maruvane, plugin, settings):
    """The display texts `maruvane render --list` shows after settings, as the page shows them."""
    result = subprocess.run([maruvane, 'render', plugin, '--list'] + native_args(settings)[2:],
                            capture_output=True, text=True, check=True)
    texts = []
    for line in result.stdout.splitlines():
        m = re.match(r'^(\d+)\s+"(.*?)"\s+"(.*?)"\s+\S+\s+"(.*)"$', line)
        if m:
            display, label = m.group(4).strip(), m.group(3)
            texts.append(f'{display} {label}' if label else display)
    return texts


def check(driver, folder, native, faults):
    """Checks every playground of the open page; returns how many there were."""
    descriptions = driver.execute_async_script(DESCRIBE)
    if not descriptions:
        return 0
    ready = descriptions.pop('')['readyMs']
    maruvane = os.path.join(native, 'maruvane')
    if not os.access(maruvane, os.X_OK):
        faults.append(f'playground: no {maruvane} to compare with (build the release preset)')
        return 0
    driver.set_script_timeout(300)
    driver.execute_script("""
      self.maruvaneTestBuffer = () => {
        const s = self.maruvaneTestSignal, text = atob(s.base64), bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
        const samples = new Float32Array(bytes.buffer);
        const b = new AudioBuffer({length: samples.length, numberOfChannels: 1, sampleRate: s.rate});
        b.copyToChannel(samples, 0);
        return b;
      };""")
    work = tempfile.mkdtemp(prefix='maruvane-playground-')
    try:
        # The test signal exactly as the page holds it.
        with open(os.path.join(folder, 'playground', 'test-signal.js'), encoding='ascii') as f:
            script = f.read()
        rate = int(re.search(r'rate: (\d+)', script).group(1))
        signal = np.frombuffer(base64.b64decode(re.search(r'base64: "([^"]*)"', script).group(1)), dtype='<f4')
        source = os.path.join(work, 'test-signal.wav')
        wavfile.write(source, signal, rate)
        measured = []
        for name, description in descriptions.items():
            if description is None:
                faults.append(f'playground {name}: did not start')
                continue
            plugin = os.path.join(native, 'vst', name + '.so')
            check_renders(driver, name, description, plugin, maruvane, source, signal, rate, work, faults)
            check_bypass(driver, name, signal, faults)
            check_controls(driver, name, description, plugin, maruvane, faults)
            check_bad_files(driver, name, faults)
            first = driver.execute_async_script(FIRST_SOUND, name)
            cost = driver.execute_async_script(BLOCK_COST, name)
            measured.append(f'{name}: load {description["loadMs"]:.0f} ms, Play to first block '
                            f'{"?" if first is None else f"{first:.0f}"} ms, {cost:.1f} us per 128-frame block')
        print(f'playground: every playground ready {ready:.0f} ms after the page began loading')
        for line in measured:
            print(f'playground {line}')
        return len(descriptions)
    finally:
        import shutil
        shutil.rmtree(work, ignore_errors=True)


def schedule_of(description):
    """Changes between blocks: the first parameter to its far end after about a second, then the
    last program after about two."""
    first = description['parameters'][0]
    value = first['choices'][-1]['value'] if first['choices'] else 0.9
    changes = [{'at': 344, 'kind': 'parameter', 'index': first['index'], 'value': value}]
    if description['programs']:
        changes.append({'at': 700, 'kind': 'program', 'value': len(description['programs']) - 1})
    return changes


def compare(name, case, want, web, tolerance, faults):
    if want.shape != web.shape:
        faults.append(f'playground {name} {case}: {web.shape[0]} frames, the native render has {want.shape[0]}')
    elif tolerance == 0.0:
        differ = np.flatnonzero(want.view('<u4') != web.view('<u4'))
        if differ.size:
            faults.append(f'playground {name} {case}: {differ.size} samples differ from the native render, '
                          f'the first at frame {differ[0] // 2}')
    else:
        worst = float(np.max(np.abs(want.astype(np.float64) - web.astype(np.float64))))
        if not worst <= tolerance:
            faults.append(f'playground {name} {case}: differs from the native render by {worst:g}')


def check_renders(driver, name, description, plugin, maruvane, source, signal, rate, work, faults):
    tolerance = TOLERANCE.get(name, 0.0)
    # Changes at block boundaries, against the plug-in driven block by block from here.
    schedule = schedule_of(description)
    got = driver.execute_async_script(RENDER, name, [], schedule, False)
    if 'error' in got:
        faults.append(f'playground {name} changed mid-render: the render failed: {got["error"]}')
    else:
        web = np.frombuffer(base64.b64decode(got['data']), dtype='<f4').reshape(-1, 2)
        compare(name, 'changed mid-render', vst2host.render(plugin, signal, rate, [], schedule), web,
                tolerance, faults)
    for case, settings in cases(description):
        got = driver.execute_async_script(RENDER, name, settings, [], False)
        if 'error' in got:
            faults.append(f'playground {name} {case}: the render failed: {got["error"]}')
            continue
        web = np.frombuffer(base64.b64decode(got['data']), dtype='<f4').reshape(-1, 2)
        out = os.path.join(work, 'native.wav')
        result = subprocess.run([maruvane, 'render', plugin, source, out] + native_args(settings),
                                capture_output=True, text=True)
        if result.returncode != 0:
            faults.append(f'playground {name} {case}: maruvane render failed: {result.stderr.strip()}')
            continue
        compare(name, case, wavfile.read(out)[0].astype('<f4'), web, tolerance, faults)


def check_bypass(driver, name, signal, faults):
    got = driver.execute_async_script(RENDER, name, [{'kind': 'program', 'value': 0}], [], True)
    web = np.frombuffer(base64.b64decode(got.get('data', '')), dtype='<f4').reshape(-1, 2)
    expected = np.stack([signal, signal], axis=1)
    if web.shape != expected.shape or np.any(web.view('<u4') != expected.view('<u4')):
        faults.append(f'playground {name}: bypassed, the output is not the input')
    on = driver.execute_script(
        'const p = maruvanePlaygrounds[arguments[0]], box = p.root.querySelector(".bypass");'
        'box.click(); const on = p.bypass; box.click(); return [on, p.bypass];', name)
    if on != [True, False]:
        faults.append(f'playground {name}: the bypass switch does not switch ({on})')


def check_controls(driver, name, description, plugin, maruvane, faults):
    parameters = description['parameters']
    history = []
    # A program first (maruvane render selects it before it sets parameters).
    last = len(description['programs']) - 1
    if last >= 0:
        shown = driver.execute_script(SET_CONTROL, name, '.program', str(last))
        history.append({'kind': 'program', 'value': last})
        want = native_texts(maruvane, plugin, history)
        if shown != want:
            faults.append(f'playground {name}: program {last} shows {shown}, the plug-in {want}')
    steps = []
    sliders = [p for p in parameters if not p['choices']]
    if sliders:
        steps.append((sliders[0], '0.37', 0.37))
    for p in parameters:
        if p['choices']:
            value = p['choices'][-1]['value']
            steps.append((p, repr(value), value))
    for p, text, value in steps:
        shown = driver.execute_script(SET_CONTROL, name, f'[data-symbol="{p["symbol"]}"]', text)
        history.append({'kind': 'parameter', 'index': p['index'], 'value': value})
        want = native_texts(maruvane, plugin, history)
        if shown != want:
            faults.append(f'playground {name}: after {p["symbol"]}={text} the page shows {shown}, '
                          f'the plug-in {want}')


def check_bad_files(driver, name, faults):
    for file_name, data, refused, words in BAD_FILES:
        got = driver.execute_async_script(USE_FILE, name, file_name, base64.b64encode(data).decode())
        if got['problem'] != refused or words not in got['text']:
            faults.append(f'playground {name} {file_name}: "{got["text"]}" '
                          f'({"refused" if got["problem"] else "taken"})')
        if not refused and (not got['rendered'] or got['rendered'][0] != got['frames']):
            faults.append(f'playground {name} {file_name}: the render has {got["rendered"]}, '
                          f'the file {got["frames"]} frames')
