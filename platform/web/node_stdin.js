// Standard input for the web build's command-line programs under node.
// Emscripten 3.1.6 reads it through node's fs module, which its glue only
// loads when it reads a file of its own; with the wasm inlined it never does,
// and every read finds the end of input. This hands it the bytes instead.
Module['stdin'] = (function () {
  let bytes = null;
  let next = 0;
  return function () {
    if (bytes === null) bytes = require('fs').readFileSync(0);
    return next < bytes.length ? bytes[next++] : null;
  };
})();
