// SPDX-License-Identifier: GPL-2.0-or-later
// The gallery's playground: in each effect's section, the effect itself
// (its WebAssembly module, formats/web) on the test signal or the
// visitor's own audio file, with a control per parameter made from the
// effect's description, its programs, a bypass switch, Sievenest's meter,
// looping play and stop, and the current settings rendered offline as a
// 32-bit float WAV file to download. A classic script (pages opened from
// disk may not load modules); needs maruvane-web.js, the NAME.wasm.js
// scripts and test-signal.js before it.
'use strict';
(function () {
  const kRate = 44100;
  // Longest file the playground takes: decoded audio is kept in memory.
  const kLongestSeconds = 600;
  const kLargestBytes = 200 * 1024 * 1024;

  function element(tag, attributes, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) {
      if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const child of children) e.append(child);
    return e;
  }

  function testSignal() {
    const signal = self.maruvaneTestSignal;
    const text = atob(signal.base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    const samples = new Float32Array(bytes.buffer);
    const buffer = new AudioBuffer({length: samples.length, numberOfChannels: 1, sampleRate: signal.rate});
    buffer.copyToChannel(samples, 0);
    return buffer;
  }

  // Decodes a file the visitor chose; resolves {buffer, note} or rejects
  // with a message for the page.
  async function decodeFile(file) {
    if (file.size > kLargestBytes)
      throw new Error(`"${file.name}" is ${Math.round(file.size / 1048576)} MB: the playground takes files up to ` +
                      `${kLargestBytes / 1048576} MB (about ${kLongestSeconds / 60} minutes).`);
    const bytes = await file.arrayBuffer();
    const header = MaruvaneWeb.wavHeader(bytes);
    const tooLong = seconds => new Error(
        `"${file.name}" is ${Math.round(seconds / 60)} minutes long: the playground takes files up to ` +
        `${kLongestSeconds / 60} minutes. Cut a part of it and try that.`);
    if (header && header.rate > 0 && header.frames / header.rate > kLongestSeconds)
      throw tooLong(header.frames / header.rate);
    const context = new OfflineAudioContext(1, 1, kRate);
    let buffer;
    try {
      buffer = await context.decodeAudioData(bytes);
    } catch (error) {
      throw new Error(`Your browser could not read "${file.name}" as audio. Try a WAV, FLAC, Ogg or MP3 file.`);
    }
    if (buffer.duration > kLongestSeconds) throw tooLong(buffer.duration);
    const notes = [];
    if (buffer.numberOfChannels === 1) notes.push('mono: it feeds both inputs of the effect');
    if (buffer.numberOfChannels > 2)
      notes.push(`${buffer.numberOfChannels} channels: the first two are played, the others are left out`);
    if (header && header.rate && header.rate !== kRate)
      notes.push(`recorded at ${header.rate} Hz: your browser converted it to ${kRate} Hz`);
    return {buffer, note: notes.join('; ')};
  }

  class Playground {
    constructor(root, name) {
      this.root = root;
      this.name = name;
      this.history = [];  // every change since loading, in order: what the render replays
      this.bypass = false;
      this.node = null;
      this.context = null;
      this.playing = null;
    }

    async start() {
      const began = performance.now();
      const module = await MaruvaneWeb.moduleOf(this.name);
      this.mirror = new MaruvaneWeb.Mirror(module, kRate);
      this.description = this.mirror.describe();
      this.source = {buffer: testSignal(), label: 'the test signal'};
      this.build();
      this.loadMilliseconds = performance.now() - began;
    }

    say(text, problem) {
      this.status.textContent = text;
      this.status.classList.toggle('problem', !!problem);
    }

    build() {
      const d = this.description, id = this.name + '-play';
      this.root.textContent = '';
      this.root.append(element('h3', {id: id + '-title', text: `Try ${d.name} in your browser`}));
      this.root.setAttribute('role', 'group');
      this.root.setAttribute('aria-labelledby', id + '-title');

      // Source: the test signal or a file (picker or drop).
      const picker = element('input', {type: 'file', id: id + '-file', accept: 'audio/*', class: 'file'});
      picker.addEventListener('change', () => picker.files[0] && this.useFile(picker.files[0]));
      const testButton = element('button', {type: 'button', class: 'test-signal', text: 'Use the test signal'});
      testButton.addEventListener('click', () => this.useBuffer(testSignal(), 'the test signal', ''));
      this.sourceText = element('span', {class: 'source', text: 'Playing: the test signal'});
      const drop = element('div', {class: 'drop', text: 'Or drop an audio file here'});
      drop.addEventListener('dragover', e => { e.preventDefault(); drop.classList.add('over'); });
      drop.addEventListener('dragleave', () => drop.classList.remove('over'));
      drop.addEventListener('drop', e => {
        e.preventDefault();
        drop.classList.remove('over');
        if (e.dataTransfer.files[0]) this.useFile(e.dataTransfer.files[0]);
      });
      this.root.append(element('p', {}, this.sourceText, ' ', testButton, ' ',
                               element('label', {for: id + '-file', text: 'Your own audio file: '}), picker),
                       drop);

      // Transport, bypass, programs, render.
      this.playButton = element('button', {type: 'button', class: 'play', 'aria-pressed': 'false', text: 'Play'});
      this.playButton.addEventListener('click', () => this.togglePlay());
      const bypass = element('input', {type: 'checkbox', id: id + '-bypass', class: 'bypass'});
      bypass.addEventListener('change', () => this.setBypass(bypass.checked));
      this.programMenu = element('select', {id: id + '-program', class: 'program'});
      d.programs.forEach((p, i) => this.programMenu.append(element('option', {value: String(i), text: p})));
      this.programMenu.addEventListener('change', () => this.change({kind: 'program', value: Number(this.programMenu.value)}));
      const render = element('button', {type: 'button', class: 'render', text: 'Download this render'});
      render.addEventListener('click', () => this.download());
      this.root.append(element('p', {}, this.playButton, ' ',
                               bypass, element('label', {for: id + '-bypass', text: ' Bypass (hear the dry signal)'}), ' ',
                               element('label', {for: id + '-program', text: 'Program '}), this.programMenu, ' ',
                               render));

      // One control per parameter.
      this.controls = [];
      const table = element('table', {class: 'parameters'});
      for (const p of d.parameters) {
        const cid = `${id}-${p.symbol}`;
        let control;
        if (p.choices.length) {
          control = element('select', {id: cid, class: 'parameter', 'data-symbol': p.symbol});
          for (const c of p.choices) control.append(element('option', {value: String(c.value), text: c.label}));
        } else {
          control = element('input', {type: 'range', id: cid, class: 'parameter', 'data-symbol': p.symbol,
                                      min: '0', max: '1', step: '0.01'});
        }
        const shown = element('output', {for: cid, class: 'display', 'aria-live': 'polite'});
        control.addEventListener(p.choices.length ? 'change' : 'input',
                                 () => this.change({kind: 'parameter', index: p.index, value: Number(control.value)}));
        table.append(element('tr', {}, element('th', {scope: 'row'}, element('label', {for: cid, text: p.name})),
                             element('td', {}, control), element('td', {}, shown)));
        this.controls.push({p, control, shown});
      }
      this.root.append(table);

      if (d.meter) {
        this.meter = element('meter', {id: id + '-meter', class: 'level', min: '0', max: '1', value: '0'});
        this.root.append(element('p', {}, element('label', {for: id + '-meter', text: 'Level '}), this.meter));
      }
      this.status = element('p', {class: 'status', role: 'status', 'aria-live': 'polite'});
      this.root.append(this.status);
      this.refresh();
    }

    // Every control and text from the mirror instance.
    refresh() {
      for (const {p, control, shown} of this.controls) {
        const value = this.mirror.value(p.index);
        if (p.choices.length) {
          let best = 0;
          p.choices.forEach((c, k) => { if (Math.abs(c.value - value) < Math.abs(p.choices[best].value - value)) best = k; });
          control.value = String(p.choices[best].value);
        } else if (document.activeElement !== control) {
          control.value = String(value);
        }
        const text = this.mirror.display(p.index);
        shown.textContent = p.label ? `${text} ${p.label}` : text;
      }
      this.programMenu.value = String(this.mirror.program());
    }

    change(change) {
      const last = this.history[this.history.length - 1];
      if (last && change.kind === 'parameter' && last.kind === 'parameter' && last.index === change.index)
        this.history.pop();
      this.history.push(change);
      this.mirror.apply(change);
      if (this.node) this.node.port.postMessage(change);
      this.refresh();
    }

    setBypass(on) {
      this.bypass = on;
      if (this.node) this.node.port.postMessage({kind: 'bypass', value: on});
    }

    async useFile(file) {
      this.say(`Reading "${file.name}"...`);
      try {
        const {buffer, note} = await decodeFile(file);
        this.useBuffer(buffer, `"${file.name}"`, note);
      } catch (error) {
        this.say(error.message, true);
      }
    }

    useBuffer(buffer, label, note) {
      this.source = {buffer, label};
      this.sourceText.textContent = 'Playing: ' + label;
      this.say(note ? `Loaded ${label} (${note}).` : `Loaded ${label}.`);
      if (this.playing) this.restartSource();
    }

    async togglePlay() {
      if (this.playing) return this.stop();
      this.playClicked = performance.now();
      try {
        if (!this.context) this.context = new AudioContext({sampleRate: kRate});
        await this.context.resume();
        this.node = await MaruvaneWeb.effectNode(this.context, this.name,
                                                 {settings: this.history.slice(), meterEvery: 8});
        this.node.port.postMessage({kind: 'bypass', value: this.bypass});
        this.node.port.onmessage = e => {
          if (e.data.kind === 'meter' && this.meter) this.meter.value = e.data.value;
          if (e.data.kind === 'started' && this.playClicked !== undefined)
            this.firstSoundMilliseconds = performance.now() - this.playClicked;
        };
        this.node.connect(this.context.destination);
        this.playing = true;
        this.restartSource();
        this.playButton.textContent = 'Stop';
        this.playButton.setAttribute('aria-pressed', 'true');
      } catch (error) {
        this.say('The playground cannot play here: ' + error.message, true);
      }
    }

    restartSource() {
      if (this.sourceNode) this.sourceNode.stop();
      this.sourceNode = new AudioBufferSourceNode(this.context, {buffer: this.source.buffer, loop: true});
      this.sourceNode.connect(this.node);
      this.sourceNode.start();
    }

    stop() {
      if (this.sourceNode) this.sourceNode.stop();
      this.sourceNode = null;
      if (this.node) this.node.disconnect();
      this.node = null;
      this.playing = null;
      this.playButton.textContent = 'Play';
      this.playButton.setAttribute('aria-pressed', 'false');
    }

    // The current source through the current settings, offline.
    render(schedule) {
      return MaruvaneWeb.renderOffline(this.name, this.source.buffer, this.history.slice(), schedule || []);
    }

    async download() {
      this.say('Rendering...');
      try {
        const rendered = await this.render();
        const link = element('a', {href: URL.createObjectURL(MaruvaneWeb.floatWav(rendered)),
                                   download: `${this.name}-render.wav`});
        link.click();
        this.say(`Rendered ${this.source.label} (${rendered.duration.toFixed(1)} s) as a 32-bit float WAV file.`);
      } catch (error) {
        this.say('The render failed: ' + error.message, true);
      }
    }
  }

  self.maruvanePlaygrounds = {};
  self.maruvanePlaygroundsReady = Promise.all([...document.querySelectorAll('.playground')].map(root => {
    const playground = new Playground(root, root.dataset.effect);
    self.maruvanePlaygrounds[root.dataset.effect] = playground;
    return playground.start().catch(error => {
      root.textContent = `The playground of ${root.dataset.effect} could not start in this browser: ${error.message}`;
    });
  })).then(() => { self.maruvanePlaygroundsReadyAt = performance.now(); });
})();
