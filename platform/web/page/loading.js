// The page while its files load: a bar with the share of the program (index.wasm) and the data
// (index.data) received so far; and, when something fails (a file missing or damaged, the
// network gone, WebAssembly refused), a plain message naming what failed with a button to try
// again, in place of a black page. The console keeps the details.
(function () {
  var root = document.documentElement;
  var style = document.createElement('style');
  style.textContent = [
    '#loading { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); z-index: 4;',
    '  width: min(20em, 80vw); text-align: center; }',
    '#loading progress { width: 100%; height: 0.8em; accent-color: #6c6; }',
    '#failure { position: fixed; left: 1em; right: 1em; top: 50%; transform: translateY(-50%); z-index: 5;',
    '  text-align: center; color: #eee; }',
    '#failure button { margin-top: 1em; min-width: 48px; min-height: 48px; padding: 0 1.5em; font: 16px sans-serif; }',
    'html.failed canvas, html.failed #touch-controls, html.failed #notes, html.failed #loading,',
    'html.failed #fullscreen, html.failed #turn-hint { display: none !important; }'
  ].join('\n');
  document.head.appendChild(style);

  var loading = document.createElement('div');
  loading.id = 'loading';
  var bar = document.createElement('progress');
  bar.max = 100;
  bar.setAttribute('aria-label', 'Loading the game');
  var said = document.createElement('p');
  said.textContent = 'Loading…';
  loading.appendChild(bar);
  loading.appendChild(said);
  document.body.appendChild(loading);

  // Received and expected bytes, by file.
  var received = { program: 0, data: 0 };
  var expected = { program: 0, data: 0 };
  function showShare() {
    var total = expected.program + expected.data;
    if (total <= 0) return;
    var got = Math.min(received.program, expected.program) + Math.min(received.data, expected.data);
    var share = Math.floor(100 * got / total);
    bar.value = share;
    said.textContent = 'Loading… ' + share + ' %';
  }

  // A file's name in an address, without the build's stamp (?v=).
  function fileName(url) {
    return url.replace(/[?#].*$/, '').replace(/^.*\//, '');
  }

  var failed = false;
  function fail(what, details) {
    if (failed) return;
    failed = true;
    if (details) console.warn('velmora: ' + what + ': ' + details);
    root.classList.add('failed');
    var box = document.createElement('div');
    box.id = 'failure';
    box.setAttribute('role', 'alert');
    var text = document.createElement('p');
    text.textContent = what + '.';
    var again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Try again';
    again.addEventListener('click', function () { location.reload(); });
    box.appendChild(text);
    box.appendChild(again);
    document.body.appendChild(box);
  }
  Module.velmoraFailed = function () { return failed; };

  // The data's progress, as the preloaded files' loader reports it ("… (received/expected)").
  Module.setStatus = function (text) {
    var counts = /\((\d+)\/(\d+)\)/.exec(text || '');
    if (!counts) return;
    received.data = +counts[1];
    expected.data = +counts[2];
    showShare();
  };

  // The program, fetched here so that its bytes can be counted as they come.
  Module.instantiateWasm = function (imports, receive) {
    var url = typeof wasmBinaryFile === 'string' ? wasmBinaryFile : 'index.wasm';
    var name = fileName(url);
    fetch(url, { credentials: 'same-origin' }).catch(function (why) {
      fail('The network is unreachable: the game\'s program (' + name + ') could not be loaded', String(why));
      throw why;
    }).then(function (response) {
      if (!response.ok) {
        fail('The game\'s program (' + name + ') could not be loaded: ' + response.status + ' ' + response.statusText,
          response.url);
        throw new Error(response.status);
      }
      expected.program = +response.headers.get('Content-Length') || 0;
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      var reader = response.body.getReader();
      var parts = [];
      function more() {
        return reader.read().then(function (step) {
          if (step.done) return;
          parts.push(step.value);
          received.program += step.value.length;
          // A compressed answer names its compressed length.
          if (received.program > expected.program) expected.program = received.program;
          showShare();
          return more();
        });
      }
      return more().catch(function (why) {
        fail('The network went away while the game\'s program (' + name + ') was loading', String(why));
        throw why;
      }).then(function () {
        var bytes = new Uint8Array(received.program);
        var at = 0;
        parts.forEach(function (part) { bytes.set(part, at); at += part.length; });
        return bytes;
      });
    }).then(function (bytes) {
      return WebAssembly.instantiate(bytes, imports).catch(function (why) {
        fail('This browser refused to run the game\'s program (' + name + '), or the file is damaged', String(why));
        throw why;
      });
    }).then(function (result) {
      receive(result.instance, result.module);
    }).catch(function () {});
    return {};
  };

  // What the preloaded data's loader throws when index.data is missing or the network fails it.
  window.addEventListener('error', function (event) {
    var text = String(event.message || '');
    var data = /NetworkError for: (\S+)/.exec(text);
    if (data) {
      fail('The network is unreachable: the game\'s data (' + fileName(data[1]) + ') could not be loaded', text);
      return;
    }
    var missing = /Error: (.*) : (\S+\.data)\b/.exec(text);
    if (missing) {
      fail('The game\'s data (' + fileName(missing[2]) + ') could not be loaded: ' +
        (missing[1] || 'the server did not send it'), text);
    }
  });

  // WebAssembly missing or refused, or anything else that stops the game before it runs.
  Module.onAbort = function (what) {
    fail(typeof WebAssembly !== 'object' ? 'This browser does not run WebAssembly, which the game needs'
      : 'The game stopped while starting', String(what));
  };

  Module.onRuntimeInitialized = function () {
    loading.hidden = true;
  };
})();
