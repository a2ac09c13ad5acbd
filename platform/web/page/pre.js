// The page's side of the web platform, run before the game's module starts: the canvas and its
// focus, the keys the game reads, the pause when the page is hidden or the canvas loses focus,
// and the sound that browsers hold until the player's first key or click.
(function () {
  var canvas = document.getElementById('canvas');
  var hint = document.getElementById('sound-hint');
  Module.canvas = canvas;

  // Every audio context the game's sound output makes, so the first gesture can start them. A
  // browser that refuses leaves the game running silently, said once.
  var contexts = [];
  var soundAllowed = false;
  var refusalSaid = false;
  function start(context) {
    context.resume().catch(function () {
      if (refusalSaid) return;
      refusalSaid = true;
      console.warn('velmora: the browser refused to play sound; the game goes on silently');
    });
  }
  var Original = window.AudioContext || window.webkitAudioContext;
  if (Original) {
    var Wrapped = function (options) {
      var made = new Original(options);
      contexts.push(made);
      if (soundAllowed) start(made);
      return made;
    };
    Wrapped.prototype = Original.prototype;
    window.AudioContext = window.webkitAudioContext = Wrapped;
  }
  Module.audioContexts = contexts;
  // A touch that begins is no gesture to the browser, only one that ends: each gesture asks
  // again for the sound a browser still holds.
  function allowSound() {
    var first = !soundAllowed;
    soundAllowed = true;
    if (hint) hint.hidden = true;
    contexts.forEach(function (context) {
      if (first || context.state === 'suspended') start(context);
    });
  }
  Module.velmoraAllowSound = allowSound;

  // The held keys by their labels, in the game's key numbering (platform.h): the one table the
  // game reads, holding a key while any source holds it. Each source (the keyboard, each game
  // controller) keeps its own holds, so one letting go never releases what another holds.
  var keys = new Uint8Array(256);
  var sources = [];
  Module.velmoraKeys = keys;
  Module.velmoraKeySource = function () {
    var held = new Uint8Array(256);
    sources.push(held);
    return function hold(code, down) {
      held[code] = down ? 1 : 0;
      var any = 0;
      for (var i = 0; i < sources.length && !any; i++) any = sources[i][code];
      keys[code] = any;
    };
  };
  // Nothing is held after a pause: every source lets go of everything.
  Module.velmoraReleaseKeys = function () {
    sources.forEach(function (held) { held.fill(0); });
    keys.fill(0);
  };
  var keyboard = Module.velmoraKeySource();
  // The page's other inputs name the keys they hold by their KeyboardEvent.code.
  var numbers = { ArrowUp: 200, ArrowDown: 208, ArrowLeft: 203, ArrowRight: 205, Space: 57, KeyA: 30, KeyS: 31 };
  Module.velmoraKeyNumbers = numbers;
  function keyCode(event) {
    switch (event.key) {
      case 'ArrowUp': case 'ArrowDown': case 'ArrowLeft': case 'ArrowRight': return numbers[event.key];
      case ' ': case 'Spacebar': return numbers.Space;
    }
    if (event.key.length === 1) {
      var letter = event.key.toLowerCase();
      if (letter === 'a') return numbers.KeyA;
      if (letter === 's') return numbers.KeyS;
    }
    return 0;
  }
  function onKey(event) {
    allowSound();
    var code = keyCode(event);
    if (code === 0) return;
    // The game's keys neither scroll the page nor move the focus.
    event.preventDefault();
    keyboard(code, event.type === 'keydown');
  }
  canvas.addEventListener('keydown', onKey);
  canvas.addEventListener('keyup', onKey);
  canvas.addEventListener('pointerdown', function () {
    allowSound();
    canvas.focus();
  });

  // The game runs while the page is shown and the canvas has the focus; otherwise it pauses.
  var focused = false;
  var waiting = [];
  function changed() {
    if (!Module.velmoraActive()) return;
    var resume = waiting;
    waiting = [];
    resume.forEach(function (go) { go(); });
  }
  Module.velmoraActive = function () { return focused && !document.hidden; };
  Module.velmoraWhenActive = function () {
    return new Promise(function (go) { waiting.push(go); });
  };
  canvas.addEventListener('focus', function () { focused = true; changed(); });
  canvas.addEventListener('blur', function () { focused = false; Module.velmoraReleaseKeys(); });
  document.addEventListener('visibilitychange', changed);

  // What the game says on its standard streams goes to the console as one line each.
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) { console.warn(text); };
  Module.velmoraFrames = 0;
  Module.velmoraBusyMs = 0;
  canvas.focus();
})();
