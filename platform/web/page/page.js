// The page around the program: its text screen is a terminal element, its
// graphics screen a canvas, and each run is a fresh instance of the module.
// The module reaches the page through `sinkosHost` (platform/web/bridge.h).
// The terminal takes the space the page has; the module fits the picture to
// that space itself, and fits it anew when it changes.
(function () {
  'use strict';

  const terminalElement = document.getElementById('terminal');
  const area = document.querySelector('main');
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const hint = document.getElementById('hint');
  const runAgain = document.getElementById('run-again');
  const save = document.getElementById('save');
  const encoder = new TextEncoder();

  // The screen reader mode puts the terminal's rows in the accessibility
  // tree and announces what is written.
  const term = new Terminal({ convertEol: true, cursorBlink: true, screenReaderMode: true });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(terminalElement);
  fit.fit();
  term.focus();

  // The settings that make sense in a browser, read from the address.
  const address = new URLSearchParams(location.search);
  const Settings = ['SINKOS_ADAPTER'];

  let current = null;   // The run in progress.
  let picture = null;   // The last picture 1:1, for Save PNG: the canvas, or a copy.

  function setState(state) {
    document.body.dataset.state = state;
    hint.textContent = {
      running: 'Type two numbers, then Enter.',
      picture: 'Tap or press a key to end it.',
      ended: picture ? 'Run again, or Save PNG.' : 'Run again to start anew.',
    }[state];
  }

  // A changed window: the terminal takes the new size now, and the picture
  // when the module fits it anew (its key wait ends early for that).
  window.addEventListener('resize', () => {
    if (!terminalElement.hidden) fit.fit();
    if (current) current.areaChanged();
  });

  function start() {
    const keys = [];      // Bytes typed and not yet read by the program.
    let waiter = null;    // {forKey, wake}: the module's wait, woken when a byte arrives.
    let widthChanged = false;    // Not yet told to the program.
    let output = [];      // Bytes written and not yet on the terminal.
    const run = { ended: false, push, resized, areaChanged };
    current = run;

    // Ends the module's wait, with `value` for a key wait.
    function settle(value) {
      const { wake } = waiter;
      waiter = null;
      wake(value);
    }

    function push(bytes) {
      if (run.ended) return;
      for (const byte of bytes) keys.push(byte);
      if (waiter) settle(true);
    }
    // The page's area changed: a key wait ends early, without a key, for
    // the picture to be fitted anew.
    function areaChanged() {
      if (waiter && waiter.forKey) settle(false);
    }

    // The terminal's width changed: the line being typed is drawn again.
    function resized() {
      if (run.ended) return;
      widthChanged = true;
      if (waiter && !waiter.forKey) settle(true);
    }

    // Output goes to the terminal once the module yields, in one write.
    function write(byte) {
      if (byte === null) return;
      if (output.length === 0) {
        queueMicrotask(() => {
          const bytes = Uint8Array.from(output);
          output = [];
          term.write(bytes);
        });
      }
      output.push(byte < 0 ? byte + 256 : byte);
    }

    const host = {
      typed: true,
      nextByte() {
        const take = () => {
          if (!widthChanged) return keys.shift();
          widthChanged = false;
          return -2;
        };
        if (keys.length || widthChanged) return Promise.resolve(take());
        return new Promise((resolve) => {
          waiter = { forKey: false, wake: () => resolve(take()) };
        });
      },
      columns: () => term.cols,
      keyWaiting(ms) {
        if (keys.length) return Promise.resolve(true);
        return new Promise((resolve) => {
          const timer = setTimeout(() => { waiter = null; resolve(false); }, ms);
          waiter = { forKey: true, wake: (key) => { clearTimeout(timer); resolve(key); } };
        });
      },
      area() {
        return { width: area.clientWidth, height: area.clientHeight };
      },
      show(rgba, width, height, scale, reduced) {
        // The canvas takes a copy (`rgba` is a view of the module's memory);
        // a reduced picture keeps one of the picture itself for Save PNG.
        const view = (pixels, w, h) =>
          new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), w, h);
        picture = reduced ? new ImageData(new Uint8ClampedArray(rgba), width, height) : canvas;
        const shown = reduced ? view(reduced.rgba, reduced.width, reduced.height)
          : view(rgba, width, height);
        if (canvas.width !== shown.width || canvas.height !== shown.height) {
          canvas.width = shown.width;
          canvas.height = shown.height;
        }
        canvas.style.width = shown.width * scale + 'px';
        canvas.style.height = shown.height * scale + 'px';
        canvas.setAttribute('aria-label', 'The graphics screen, ' + width + ' by ' + height +
          ' pixels: two axes, the sine of the range you typed as a line and its cosine ' +
          'as red dots. Tap it or press any key to end the picture.');
        canvas.getContext('2d').putImageData(shown, 0, 0);
        terminalElement.hidden = true;
        canvas.hidden = false;
        // The keyboard leaves the hidden terminal for the picture at once,
        // not whenever the browser would notice.
        if (terminalElement.contains(document.activeElement) || document.activeElement === document.body)
          canvas.focus({ preventScroll: true });
        save.disabled = false;
        setState('picture');
      },
      hide() {
        canvas.hidden = true;
        terminalElement.hidden = false;
        fit.fit();
        if (document.activeElement === canvas || document.activeElement === document.body)
          term.focus();
        setState('running');
      },
    };

    status.textContent = 'running';
    runAgain.disabled = true;
    setState('running');
    Sinkos({
      sinkosHost: host,
      stdout: write,
      stderr: write,
      preRun: [(module) => {
        for (const name of Settings) {
          if (address.has(name)) module.ENV[name] = address.get(name);
        }
      }],
      quit: (code, toThrow) => { throw toThrow; },
      onExit: (code) => {
        run.ended = true;
        // After the last output: the terminal takes written text in later tasks.
        queueMicrotask(() => term.write('', () => {
          status.textContent = 'exit status ' + code;
          document.body.dataset.exitStatus = String(code);
          runAgain.disabled = false;
          setState('ended');
          runAgain.focus();
        }));
      },
    });
  }

  term.onData((data) => { if (current) current.push(encoder.encode(data)); });
  term.onResize(() => { if (current) current.resized(); });
  // Once the run has ended, Tab leaves the terminal for the page's buttons;
  // while the picture is shown the terminal takes no key (the page does).
  term.attachCustomKeyEventHandler((event) =>
    canvas.hidden && !(event.key === 'Tab' && current && current.ended));
  // An on-screen keyboard's text comes as input events, which the terminal
  // leaves alone in its screen reader mode: taken here unless a key the
  // terminal took as a character came first (the input event repeats it).
  let keyTaken = false;
  terminalElement.addEventListener('keydown', (event) => {
    keyTaken = event.key.length === 1 && event.keyCode !== 229 && !event.isComposing;
  }, true);
  terminalElement.addEventListener('input', (event) => {
    if (event.inputType === 'insertText' && event.data && !keyTaken && current)
      current.push(encoder.encode(event.data));
    keyTaken = false;
  });
  // Its Enter may come as an input event alone.
  terminalElement.addEventListener('beforeinput', (event) => {
    if (current && ['insertLineBreak', 'insertParagraph'].includes(event.inputType)) {
      event.preventDefault();
      current.push([0x0d]);
    }
  });
  // A tap on the terminal brings up the on-screen keyboard.
  terminalElement.addEventListener('click', () => term.focus());

  // While the picture is shown the terminal is hidden: any key (not a lone
  // modifier, not Tab) is the picture's key, except on the page's own
  // buttons, and so is a tap or click on the picture.
  document.addEventListener('keydown', (event) => {
    if (canvas.hidden || !current || event.target instanceof HTMLButtonElement) return;
    if (['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'].includes(event.key)) return;
    event.preventDefault();
    // Tab takes the keyboard to the page's buttons instead.
    if (event.key === 'Tab') {
      save.focus();
      return;
    }
    current.push(event.key.length === 1 ? encoder.encode(event.key) : [0x1b]);
  });
  area.addEventListener('click', () => {
    if (!canvas.hidden && current) current.push([0x0d]);
  });

  runAgain.addEventListener('click', () => {
    delete document.body.dataset.exitStatus;
    term.reset();
    term.focus();
    start();
  });

  // The last picture at its own size, while it is shown or after the run.
  save.addEventListener('click', () => {
    let full = picture;
    if (picture instanceof ImageData) {
      full = document.createElement('canvas');
      full.width = picture.width;
      full.height = picture.height;
      full.getContext('2d').putImageData(picture, 0, 0);
    }
    full.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'sinkos.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
    // The next key still ends the picture.
    if (!canvas.hidden) canvas.focus({ preventScroll: true });
  });

  start();

  // The site keeps itself for offline use; the single file has no manifest
  // and nothing to keep.
  if ('serviceWorker' in navigator && document.querySelector('link[rel="manifest"]'))
    navigator.serviceWorker.register('sw.js').catch(() => {});
})();
