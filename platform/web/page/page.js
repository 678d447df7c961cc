// The page around the program: its text screen is a terminal element, its
// graphics screen a canvas, and each run is a fresh instance of the module.
// The module reaches the page through `sinkosHost` (platform/web/bridge.h).
(function () {
  'use strict';

  const terminalElement = document.getElementById('terminal');
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const runAgain = document.getElementById('run-again');
  const save = document.getElementById('save');
  const encoder = new TextEncoder();

  const term = new Terminal({ convertEol: true, cols: 80, rows: 25, cursorBlink: true });
  term.open(terminalElement);
  term.focus();

  // The settings that make sense in a browser, read from the address.
  const address = new URLSearchParams(location.search);
  const Settings = ['SINKOS_ADAPTER'];
  document.getElementById('adapters').textContent = SinkosAdapters.join(', ');

  function setState(state) {
    document.body.dataset.state = state;
  }

  // The largest whole scale at which the picture fits the window (at least 1).
  // Where the screen starts: below the header, where the terminal stands.
  const top = terminalElement.getBoundingClientRect().top;
  function fitCanvas() {
    if (canvas.hidden || !canvas.width) return;
    // Read without a layout: the page's own sizes are known.
    const width = window.innerWidth - 32;
    const height = window.innerHeight - top - 8;
    const scale = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
    canvas.style.width = canvas.width * scale + 'px';
    canvas.style.height = canvas.height * scale + 'px';
  }
  window.addEventListener('resize', fitCanvas);

  let current = null;  // The run in progress.

  function start() {
    const keys = [];      // Bytes typed and not yet read by the program.
    let waiter = null;    // Called when a byte arrives.
    let waitingForByte = false;  // The waiter is nextByte's, which a resize wakes too.
    let widthChanged = false;    // Not yet told to the program.
    let output = [];      // Bytes written and not yet on the terminal.
    const run = { ended: false, push, resized };
    current = run;

    function push(bytes) {
      if (run.ended) return;
      for (const byte of bytes) keys.push(byte);
      if (waiter) {
        const wake = waiter;
        waiter = null;
        wake();
      }
    }

    // The terminal's width changed: the line being typed is drawn again.
    function resized() {
      if (run.ended) return;
      widthChanged = true;
      if (waiter && waitingForByte) {
        const wake = waiter;
        waiter = null;
        wake();
      }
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
          waitingForByte = false;
          if (!widthChanged) return keys.shift();
          widthChanged = false;
          return -2;
        };
        if (keys.length || widthChanged) return Promise.resolve(take());
        waitingForByte = true;
        return new Promise((resolve) => { waiter = () => resolve(take()); });
      },
      columns: () => term.cols,
      keyWaiting(ms) {
        if (keys.length) return Promise.resolve(true);
        waitingForByte = false;
        return new Promise((resolve) => {
          const timer = setTimeout(() => { waiter = null; resolve(false); }, ms);
          waiter = () => { clearTimeout(timer); resolve(true); };
        });
      },
      show(rgba, width, height) {
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
        }
        canvas.setAttribute('aria-label', 'The graphics screen, ' + width + ' by ' + height +
          ' pixels: two axes, the sine of the range you typed as a line and its cosine ' +
          'as red dots. Press any key to end the picture.');
        // Copied once, by putImageData: `rgba` is a view of the module's memory.
        canvas.getContext('2d').putImageData(
          new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length),
            width, height), 0, 0);
        terminalElement.hidden = true;
        canvas.hidden = false;
        save.disabled = false;
        fitCanvas();
        setState('picture');
      },
      hide() {
        canvas.hidden = true;
        save.disabled = true;
        terminalElement.hidden = false;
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
          term.focus();
        }));
      },
    });
  }

  term.onData((data) => { if (current) current.push(encoder.encode(data)); });
  term.onResize(() => { if (current) current.resized(); });

  // While the picture is shown the terminal is hidden: any key (not a lone
  // modifier) is the picture's key, except on the page's own buttons.
  document.addEventListener('keydown', (event) => {
    if (canvas.hidden || !current || event.target instanceof HTMLButtonElement) return;
    if (['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'].includes(event.key)) return;
    event.preventDefault();
    current.push(event.key.length === 1 ? encoder.encode(event.key) : [0x1b]);
  });

  runAgain.addEventListener('click', () => {
    delete document.body.dataset.exitStatus;
    term.reset();
    term.focus();
    start();
  });

  save.addEventListener('click', () => {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'sinkos.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  });

  start();
})();
