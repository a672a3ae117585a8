// The panel's page: builds its controls from the box's "hello", shows every "state", and
// sends a control's new position (0-127, as a MIDI controller would) when it is moved.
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
  }

  function handle(message) {
    if (message.type === 'hello') {
      build(message);
    } else if (message.type === 'state') {
      for (const [index, value, text] of message.values) show(index, value, text);
      programSelect.value = String(message.program);
    } else if (message.type === 'error') {
      errorLine.hidden = false;
      errorLine.textContent = 'The box refused a change: ' + message.message;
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

  programSelect.addEventListener('change', () => send({ program: Number(programSelect.value) }));
  connect();
})();
