// The panel's page: builds its controls from the box's "hello", shows every "state", and
// sends a control's new position (0-127, as a MIDI controller would) when it is moved.
// The step editor shows the row of the box's last "pattern" message and sends each step
// whole when one of its controls changes; the box answers with the row as it now plays.
'use strict';
(function () {
  const key = new URLSearchParams(location.search).get('key') || '';
  const controlsBox = document.getElementById('controls');
  const lightsBox = document.getElementById('lights');
  const themeField = document.getElementById('theme-field');
  const programSelect = document.getElementById('program');
  const statusLine = document.getElementById('status');
  const errorLine = document.getElementById('error');

  let socket = null;
  let retryMs = 500;
  let views = [];              // by parameter index
  const pending = new Map();   // index -> position not yet sent
  let flushTimer = null;
  const SEND_EVERY_MS = 25;    // well under the box's rate limit
  const HOLD_MS = 400;         // a control being moved ignores the box's echo meanwhile

  function el(tag, props, parent) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    if (parent) parent.appendChild(node);
    return node;
  }

  function send(object) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(object));
  }

  function flush() {
    flushTimer = null;
    lastSent = performance.now();
    for (const [index, position] of pending) send({ set: index, to: position });
    pending.clear();
  }

  // The first move goes out at once; moves that follow within SEND_EVERY_MS are
  // gathered, and only each control's latest position is sent.
  let lastSent = -Infinity;
  function move(index, position) {
    views[index].touched = performance.now();
    pending.set(index, position);
    if (flushTimer !== null) return;
    const wait = lastSent + SEND_EVERY_MS - performance.now();
    if (wait <= 0) flush();
    else flushTimer = setTimeout(flush, wait);
  }

  function position(value) { return Math.max(0, Math.min(127, Math.round(value * 127))); }

  function build(hello) {
    controlsBox.textContent = '';
    lightsBox.textContent = '';
    themeField.textContent = '';
    views = [];
    for (const c of hello.controls) {
      const id = 'param-' + c.index;
      const view = { kind: c.kind, unit: c.unit, touched: -Infinity };
      views[c.index] = view;
      if (c.kind === 'light') {
        view.light = el('span', { className: 'light', id, textContent: c.name }, lightsBox);
        view.light.setAttribute('role', 'img');
        view.light.setAttribute('aria-label', c.name + ' off');
        view.name = c.name;
        continue;
      }
      const box = c.kind === 'theme' ? themeField : el('div', { className: 'control' }, controlsBox);
      if (c.kind === 'theme') box.className = 'field';
      el('label', { htmlFor: id, textContent: c.name }, box);
      if (c.kind === 'knob') {
        view.input = el('input', { type: 'range', id, min: 0, max: 127, step: 1 }, box);
        view.output = el('output', { className: 'value', htmlFor: id }, box);
        view.input.addEventListener('input', () => move(c.index, Number(view.input.value)));
      } else {
        view.input = el('select', { id }, box);
        c.choices.forEach((text, k) => el('option', { value: String(c.at[k]), textContent: text }, view.input));
        view.input.addEventListener('change', () => move(c.index, Number(view.input.value)));
      }
      view.input.dataset.index = c.index;
    }
    programSelect.textContent = '';
    hello.programs.forEach((name, n) => el('option', { value: String(n), textContent: (n + 1) + ' ' + name }, programSelect));
  }

  function show(index, value, text) {
    const view = views[index];
    if (!view) return;
    view.value = value;
    view.text = text;
    if (view.kind === 'light') {
      const on = value >= 0.5;
      view.light.classList.toggle('on', on);
      view.light.setAttribute('aria-label', view.name + (on ? ' on' : ' off'));
      return;
    }
    const shown = view.unit && !text.endsWith(view.unit) ? text + ' ' + view.unit : text;
    const moving = performance.now() - view.touched < HOLD_MS;
    if (view.kind === 'knob') {
      if (!moving) view.input.value = String(position(value));
      view.input.setAttribute('aria-valuetext', shown);
      view.output.textContent = shown;
    } else if (!moving) {
      for (const option of view.input.options) if (option.textContent === text) view.input.value = option.value;
    }
    if (view.kind === 'theme') document.body.dataset.theme = text.toLowerCase();
    // What the box says while the control is held is not only its echo (a recalled
    // program, a value the box corrected): the latest is shown once the hold ends.
    if (moving && !view.holdTimer) {
      view.holdTimer = setTimeout(() => {
        view.holdTimer = null;
        if (views[index] === view) show(index, view.value, view.text);
      }, view.touched + HOLD_MS - performance.now());
    }
  }

  function handle(message) {
    if (message.type === 'hello') {
      build(message);
      factory = message.programs.length;
      slotsBox.hidden = message.soundSlots === 0;
      slotSelect.textContent = '';
      for (let k = 1; k <= message.soundSlots; k++) el('option', { value: String(k), textContent: 'Slot ' + k }, slotSelect);
      seq.hidden = !message.editor;
    } else if (message.type === 'slots') {
      filled = message.filled;
      showSlots();
    } else if (message.type === 'play') {
      showPlay(message);
    } else if (message.type === 'pattern') {
      showRow(message);
    } else if (message.type === 'state') {
      for (const [index, value, text] of message.values) show(index, value, text);
      shownProgram = message.program;
      programSelect.value = String(message.program);
    } else if (message.type === 'error') {
      errorLine.hidden = false;
      errorLine.textContent = 'The box refused a change: ' + message.message;
      // A refused switch leaves the clock as it was.
      if (row) clockSelect.value = row.midiClock ? '1' : '0';
    }
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws' + (key ? '?key=' + encodeURIComponent(key) : ''));
    socket.onopen = () => { statusLine.textContent = 'connected'; retryMs = 500; errorLine.hidden = true; };
    socket.onmessage = (event) => handle(JSON.parse(event.data));
    socket.onclose = () => {
      statusLine.textContent = 'reconnecting\u2026';
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    };
  }

  // ---- Sound slots ----
  const slotsBox = document.getElementById('sound-slots');
  const slotSelect = document.getElementById('sound-slot');
  let factory = 0;      // programs before the first slot
  let filled = [];
  let shownProgram = 0; // the box's, from its last "state": a slot's may come before the slots

  function showSlots() {
    for (const o of [...programSelect.options]) if (Number(o.value) >= factory) o.remove();
    for (const k of filled) el('option', { value: String(factory + k - 1), textContent: (factory + k) + ' Slot ' + k }, programSelect);
    programSelect.value = String(shownProgram);
  }

  document.getElementById('store').addEventListener('click', () => send({ store: Number(slotSelect.value) }));

  // ---- Step editor ----
  const seq = document.getElementById('seq');
  const stepsBox = document.getElementById('steps');
  const patternSelect = document.getElementById('pattern');
  const tempoInput = document.getElementById('tempo');
  const lengthInput = document.getElementById('length');
  const clockSelect = document.getElementById('clock');
  const seedInput = document.getElementById('seed');
  const info = document.getElementById('pattern-info');
  const NOTES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const OCTAVES = ['down', '–', 'up'];
  const GATES = ['note', 'tie', 'rest'];
  let row = null;       // the last "pattern" message
  let cards = [];
  let playing = { pattern: -1, step: -1 };
  let rowTimer = null;

  function choice(id, label, texts, parent) {
    el('label', { htmlFor: id, textContent: label, className: 'sr' }, parent);
    const select = el('select', { id }, parent);
    texts.forEach((text, n) => el('option', { value: String(n), textContent: text }, select));
    return select;
  }

  function flag(id, text, parent) {
    const label = el('label', { className: 'flag' }, parent);
    const box = el('input', { type: 'checkbox', id }, label);
    label.append(text);
    return box;
  }

  function card(i) {
    const item = el('li', { className: 'step' }, stepsBox);
    const id = 'step-' + i;
    el('span', { className: 'name', textContent: String(i + 1), ariaHidden: 'true' }, item);
    const c = {
      item,
      note: choice(id + '-note', 'Step ' + (i + 1) + ' note', NOTES, item),
      octave: choice(id + '-octave', 'Step ' + (i + 1) + ' octave', OCTAVES, item),
      gate: choice(id + '-gate', 'Step ' + (i + 1) + ' gate', GATES, item),
    };
    const flags = el('div', { className: 'flags' }, item);
    c.accent = flag(id + '-accent', 'Acc', flags);
    c.slide = flag(id + '-slide', 'Slide', flags);
    c.accent.setAttribute('aria-label', 'Step ' + (i + 1) + ' accent');
    c.slide.setAttribute('aria-label', 'Step ' + (i + 1) + ' slide');
    c.touched = -Infinity;
    const changed = () => {
      c.touched = performance.now();
      send({ slot: row.slot, step: i, note: Number(c.note.value), octave: Number(c.octave.value),
        gate: Number(c.gate.value), accent: c.accent.checked ? 1 : 0, slide: c.slide.checked ? 1 : 0 });
    };
    for (const input of [c.note, c.octave, c.gate, c.accent, c.slide]) input.addEventListener('change', changed);
    return c;
  }

  function showRow(message) {
    row = message;
    if (message.slot < 0) return;
    seq.hidden = false;
    while (cards.length > message.steps.length) cards.pop().item.remove();
    while (cards.length < message.steps.length) cards.push(card(cards.length));
    let held = false;
    message.steps.forEach(([gate, note, octave, accent, slide], i) => {
      const c = cards[i];
      // A step just changed here keeps what the player set until the box's answers to
      // all of its changes are in; the row is shown again after that.
      if (performance.now() - c.touched < HOLD_MS) { held = true; return; }
      c.gate.value = String(gate);
      c.note.value = String(note);
      c.octave.value = String(octave);
      c.accent.checked = accent === 1;
      c.slide.checked = slide === 1;
      c.item.classList.toggle('silent', gate !== 0);
      for (const input of [c.note, c.octave, c.gate, c.accent, c.slide]) input.disabled = !message.editable;
    });
    for (const input of [tempoInput, lengthInput, seedInput, ...seq.querySelectorAll('#save, #line, #dice')]) input.disabled = !message.editable;
    if (document.activeElement !== tempoInput) tempoInput.value = String(message.tempo);
    if (document.activeElement !== lengthInput) lengthInput.value = String(message.steps.length);
    clockSelect.value = message.midiClock ? '1' : '0';
    if (message.seed !== null) seedInput.value = String(message.seed);
    info.textContent = message.name + (message.unsaved ? ' (not saved)' : '') + ', ' + message.clock +
      (message.editable ? '' : ' — read-only: ' + message.reason);
    showPlaying();
    clearTimeout(rowTimer);
    if (held) rowTimer = setTimeout(() => showRow(row), HOLD_MS);
  }

  function showPlaying() {
    if (!row) return;
    cards.forEach((c, i) => {
      const on = playing.pattern === row.slot && playing.step === i;
      c.item.classList.toggle('playing', on);
      if (on) c.item.setAttribute('aria-current', 'step'); else c.item.removeAttribute('aria-current');
    });
  }

  function showPlay(message) {
    playing = message;
    seq.hidden = false;
    while (patternSelect.options.length < message.patterns) {
      const n = patternSelect.options.length;
      el('option', { value: String(n), textContent: 'Pattern ' + (n + 1) }, patternSelect);
    }
    if (document.activeElement !== patternSelect) patternSelect.value = String(message.pattern);
    showPlaying();
  }

  function refuse(text) {
    errorLine.hidden = false;
    errorLine.textContent = text;
  }

  patternSelect.addEventListener('change', () => send({ pattern: Number(patternSelect.value) }));
  tempoInput.addEventListener('change', () => {
    const bpm = Number(tempoInput.value);
    if (bpm >= 20 && bpm <= 300) send({ slot: row.slot, tempo: Math.round(bpm * 10) });
    else refuse('The tempo is 20 to 300 BPM.');
  });
  lengthInput.addEventListener('change', () => {
    const n = Number(lengthInput.value);
    if (Number.isInteger(n) && n >= 1 && n <= 64) send({ slot: row.slot, length: n });
    else refuse('A pattern has 1 to 64 steps.');
  });
  // The box stops the sequencer to switch; on MIDI clock it then waits for MIDI Start.
  clockSelect.addEventListener('change', () => send({ clock: Number(clockSelect.value) }));
  document.getElementById('start').addEventListener('click', () => send({ start: 1 }));
  document.getElementById('stop').addEventListener('click', () => send({ start: 0 }));
  document.getElementById('save').addEventListener('click', () => send({ save: row.slot }));
  document.getElementById('new-pattern').addEventListener('click', () => send({ newpattern: 1 }));
  document.getElementById('line').addEventListener('click', () => {
    const seed = Number(seedInput.value);
    if (seedInput.value !== '' && Number.isInteger(seed) && seed >= 0 && seed <= 4294967295) send({ slot: row.slot, seed });
    else refuse('A seed is a whole number from 0 to 4294967295.');
  });
  document.getElementById('dice').addEventListener('click', () => {
    seedInput.value = String(crypto.getRandomValues(new Uint32Array(1))[0]);
  });

  programSelect.addEventListener('change', () => send({ program: Number(programSelect.value) }));
  connect();
})();
