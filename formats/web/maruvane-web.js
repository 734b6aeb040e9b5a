// SPDX-License-Identifier: GPL-2.0-or-later
// The browser side of the effects' WebAssembly modules (formats/web) and the
// gallery's playground. A classic script, so that a page opened from disk
// can load it: the modules' bytes come from NAME.wasm.js scripts
// (self.maruvaneModules), and the AudioWorklet processor below is handed to
// the worklet as a data: URL made from its own source, so nothing is fetched
// (Chromium refuses Blob URLs for worklets of a page opened from disk).
//
// One effect instance runs in the worklet over the 128-frame render quanta;
// parameter and program changes reach it by message and apply at the start
// of the next quantum. A second instance on the page mirrors every change
// and answers the texts (value texts, program names): the effect's
// arithmetic is exact, so both hold the same settings and show the same.
'use strict';

// Functions a stand-alone module may import (WASI's, Emscripten's): none
// is called on the effects' paths; each answers "nothing done". Used on the
// page and, its source copied there, in the worklet.
function stubImports(module) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== 'function') continue;
    (imports[entry.module] = imports[entry.module] || {})[entry.name] = () => 0;
  }
  return imports;
}

// ---- The AudioWorklet processor (runs in the worklet's scope) -------------
function maruvaneWorklet() {
  const kFrames = 128;

  class MaruvaneProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      const instance = new WebAssembly.Instance(o.module, stubImports(o.module));
      this.x = instance.exports;
      if (this.x._initialize) this.x._initialize();
      this.ok = this.x.mv_create(sampleRate) === 1;
      this.bypass = !!o.bypass;
      this.block = 0;
      // Changes waiting for their block: {at, kind, index, value}.
      this.pending = [];
      this.meterEvery = o.meterEvery || 0;
      if (this.ok) {
        for (const change of o.settings || []) this.apply(change);
        this.pending = (o.schedule || []).slice().sort((a, b) => a.at - b.at);
        this.x.mv_resume();
        this.views();
      }
      this.port.onmessage = event => {
        const change = event.data;
        if (change.kind === 'bypass') this.bypass = change.value;
        else this.pending.push(Object.assign({at: 0}, change));
      };
      this.port.postMessage({kind: 'ready', ok: this.ok});
    }

    // Float32Array views of the module's blocks, made again only when the
    // memory has grown (which detaches the old buffer).
    views() {
      const memory = this.x.memory.buffer;
      if (this.memory === memory) return;
      this.memory = memory;
      const at = (pointer) => new Float32Array(memory, pointer, kFrames);
      this.ins = [at(this.x.mv_input(0)), at(this.x.mv_input(1))];
      this.outs = [at(this.x.mv_output(0)), at(this.x.mv_output(1))];
    }

    apply(change) {
      if (change.kind === 'parameter') this.x.mv_set_parameter(change.index, change.value);
      else if (change.kind === 'program') this.x.mv_set_program(change.value);
    }

    process(inputs, outputs) {
      const input = inputs[0] || [];
      const output = outputs[0];
      const frames = output.length ? output[0].length : kFrames;
      if (!this.ok) {
        for (const channel of output) channel.fill(0);
        return true;
      }
      while (this.pending.length && this.pending[0].at <= this.block) this.apply(this.pending.shift());
      this.block += 1;
      // The page times its first sound by this.
      if (this.block === 1) this.port.postMessage({kind: 'started'});
      if (this.bypass) {
        for (let c = 0; c < output.length; ++c) {
          const source = input.length ? input[Math.min(c, input.length - 1)] : null;
          if (source) output[c].set(source);
          else output[c].fill(0);
        }
        return true;
      }
      this.views();
      // A mono input feeds both of the effect's inputs, as hosts do; channels
      // beyond two are not heard.
      for (let c = 0; c < 2; ++c) {
        const source = input.length ? input[Math.min(c, input.length - 1)] : null;
        if (source) this.ins[c].set(source);
        else this.ins[c].fill(0);
      }
      this.x.mv_process(frames);
      for (let c = 0; c < output.length; ++c) output[c].set(this.outs[Math.min(c, 1)].subarray(0, frames));
      if (this.meterEvery && this.block % this.meterEvery === 0)
        this.port.postMessage({kind: 'meter', value: this.x.mv_meter()});
      return true;
    }
  }
  registerProcessor('maruvane-effect', MaruvaneProcessor);
}

// ---- The page's side ---------------------------------------------------------
(function (global) {
  const processorUrl = 'data:text/javascript;base64,' +
      btoa(stubImports.toString() + '\n(' + maruvaneWorklet.toString() + ')();');
  const compiled = {};

  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // The compiled module of an effect (from its NAME.wasm.js script).
  function moduleOf(name) {
    if (!compiled[name]) {
      const base64 = (global.maruvaneModules || {})[name];
      if (!base64) return Promise.reject(new Error('no module for ' + name));
      compiled[name] = WebAssembly.compile(bytesOf(base64));
    }
    return compiled[name];
  }

  // An instance on the page: the description and the texts.
  class Mirror {
    constructor(module, rate) {
      const instance = new WebAssembly.Instance(module, stubImports(module));
      this.x = instance.exports;
      if (this.x._initialize) this.x._initialize();
      if (this.x.mv_create(rate) !== 1) throw new Error('the effect could not be built');
    }
    text(pointer) {
      const bytes = new Uint8Array(this.x.memory.buffer, pointer);
      let end = 0;
      while (bytes[end] !== 0) ++end;
      let s = '';
      for (let i = 0; i < end; ++i) s += String.fromCharCode(bytes[i]);
      return s;
    }
    describe() {
      const x = this.x;
      const parameters = [];
      for (let i = 0; i < x.mv_num_parameters(); ++i) {
        const choices = [];
        for (let k = 0; k < x.mv_choice_count(i); ++k)
          choices.push({value: x.mv_choice_value(i, k), label: this.text(x.mv_choice_label(i, k))});
        parameters.push({index: i, symbol: this.text(x.mv_parameter_symbol(i)),
                         name: this.text(x.mv_parameter_name(i)), label: this.text(x.mv_parameter_label(i)),
                         defaultValue: x.mv_parameter_default(i), flags: x.mv_parameter_flags(i), choices,
                         readsOthers: x.mv_reads_other_parameters(i) === 1});
      }
      const programs = [];
      for (let p = 0; p < x.mv_num_programs(); ++p) programs.push(this.text(x.mv_program_name(p)));
      return {name: this.text(x.mv_name()), meter: x.mv_has_meter() === 1, parameters, programs};
    }
    apply(change) {
      if (change.kind === 'parameter') this.x.mv_set_parameter(change.index, change.value);
      else if (change.kind === 'program') this.x.mv_set_program(change.value);
    }
    value(i) { return this.x.mv_get_parameter(i); }
    display(i) { return this.text(this.x.mv_parameter_display(i)).trim(); }
    program() { return this.x.mv_get_program(); }
  }

  // A worklet node of the effect in context; settings and schedule as the
  // processor takes them.
  async function effectNode(context, name, options) {
    const module = await moduleOf(name);
    if (!context.maruvaneReady) context.maruvaneReady = context.audioWorklet.addModule(processorUrl);
    await context.maruvaneReady;
    const node = new AudioWorkletNode(context, 'maruvane-effect', {
      numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
      channelCountMode: 'max', channelInterpretation: 'discrete',
      processorOptions: Object.assign({module}, options || {})});
    await new Promise((resolve, reject) => {
      node.port.onmessage = event => {
        if (event.data.kind !== 'ready') return;
        if (event.data.ok) resolve(); else reject(new Error('the effect could not be built'));
      };
    });
    return node;
  }

  // Renders buffer (an AudioBuffer) through the effect offline: settings
  // applied before the first block, schedule entries at their blocks;
  // bypassed, the input passes as it is.
  async function renderOffline(name, buffer, settings, schedule, bypass) {
    const context = new OfflineAudioContext(2, buffer.length, buffer.sampleRate);
    const node = await effectNode(context, name, {settings, schedule, bypass});
    const source = new AudioBufferSourceNode(context, {buffer});
    source.connect(node).connect(context.destination);
    source.start(0);
    return context.startRendering();
  }

  // A 32-bit float WAV file of an AudioBuffer.
  function floatWav(buffer) {
    const channels = buffer.numberOfChannels, frames = buffer.length;
    const data = channels * frames * 4;
    const view = new DataView(new ArrayBuffer(44 + data));
    const tag = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
    tag(0, 'RIFF'); view.setUint32(4, 36 + data, true); tag(8, 'WAVE');
    tag(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 3, true);
    view.setUint16(22, channels, true); view.setUint32(24, buffer.sampleRate, true);
    view.setUint32(28, buffer.sampleRate * channels * 4, true); view.setUint16(32, channels * 4, true);
    view.setUint16(34, 32, true); tag(36, 'data'); view.setUint32(40, data, true);
    const planes = [];
    for (let c = 0; c < channels; ++c) planes.push(buffer.getChannelData(c));
    let at = 44;
    for (let i = 0; i < frames; ++i)
      for (let c = 0; c < channels; ++c, at += 4) view.setFloat32(at, planes[c][i], true);
    return new Blob([view.buffer], {type: 'audio/wav'});
  }

  // What a WAV file's header says (channels, rate, frames), or null for
  // other files; the page refuses files too long before decoding them.
  function wavHeader(bytes) {
    const view = new DataView(bytes);
    const tag = at => String.fromCharCode(...new Uint8Array(bytes, at, 4));
    if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
    let at = 12, format = null;
    while (at + 8 <= bytes.byteLength) {
      const id = tag(at), size = view.getUint32(at + 4, true);
      if (id === 'fmt ' && at + 24 <= bytes.byteLength)
        format = {channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
                  frameBytes: view.getUint16(at + 20, true)};
      if (id === 'data' && format && format.frameBytes > 0)
        return Object.assign(format, {frames: Math.floor(size / format.frameBytes)});
      at += 8 + size + (size & 1);
    }
    return format ? Object.assign(format, {frames: 0}) : null;
  }

  global.MaruvaneWeb = {moduleOf, Mirror, effectNode, renderOffline, floatWav, wavHeader};
})(self);
