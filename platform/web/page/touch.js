// The page's controls for a touch screen, a full-screen button, and a hint to turn a phone held
// upright. Each control holds a key, named by its KeyboardEvent.code in data-key, as a source of
// its own in the one held-keys table the game reads (pre.js), for as long as a finger rests on
// it; a finger that slides onto another control hands its key over. The controls are page
// elements over or beside the picture, which stays the desktop's; they show on a touch screen,
// or from the first touch.
(function () {
  var canvas = Module.canvas;
  var numbers = Module.velmoraKeyNumbers;
  var hold = Module.velmoraKeySource();
  var root = document.documentElement;

  var style = document.createElement('style');
  style.textContent = [
    '#touch-controls { position: fixed; inset: 0; pointer-events: none; z-index: 2; display: none;',
    '  --size: clamp(48px, 15vmin, 96px); --gap: 8px; font: bold calc(var(--size) * 0.26) sans-serif; }',
    'html.touch #touch-controls { display: block; }',
    '#touch-controls .group { position: absolute; display: flex; gap: var(--gap); }',
    '#touch-controls [data-key] { pointer-events: auto; box-sizing: border-box; width: var(--size);',
    '  height: var(--size); display: flex; align-items: center; justify-content: center;',
    '  border: 2px solid rgba(255, 255, 255, 0.45); border-radius: 14px; color: rgba(255, 255, 255, 0.8);',
    '  background: rgba(255, 255, 255, 0.12); touch-action: none; }',
    '#touch-controls [data-key].held { background: rgba(255, 255, 255, 0.4); }',
    '#touch-controls .cars [data-key] { font-size: calc(var(--size) * 0.24); height: 48px; }',
    '.steer { left: max(var(--gap), env(safe-area-inset-left)); bottom: max(var(--gap), env(safe-area-inset-bottom)); }',
    '.steer [data-key] { width: calc(var(--size) * 1.15); }',
    '.pedals { right: max(var(--gap), env(safe-area-inset-right)); bottom: max(var(--gap), env(safe-area-inset-bottom)); }',
    // The car starts in the picture's top-left corner: the car choices lie in a row above the
    // picture, in the band it leaves.
    '.cars { left: max(var(--gap), env(safe-area-inset-left)); top: max(var(--gap), env(safe-area-inset-top)); }',
    '#fullscreen { position: fixed; right: max(8px, env(safe-area-inset-right)); top: 8px; z-index: 3;',
    '  min-width: 48px; min-height: 48px; padding: 0 12px; font: 14px sans-serif; color: #ccc;',
    '  background: rgba(255, 255, 255, 0.1); border: 1px solid rgba(255, 255, 255, 0.35); border-radius: 10px; }',
    // Wider than the picture, the screen leaves a band at each side: every control stands in a
    // column flush to the screen's edge, as wide as the band (48 px where it is narrower), the
    // steering under the left thumb, the pedals under the right, the car choices in the middle of
    // the left band, clear of the car's start in the top-left corner, and full screen at the top
    // right.
    '@media (min-aspect-ratio: 2/1) {',
    '  :root { --band: calc((100vw - 200vh) / 2); }',
    // The viewport's height as it is now, a toolbar shown or hidden, where the browser knows it.
    '  @supports (height: 1dvh) { :root { --band: calc((100vw - 200dvh) / 2); } }',
    '  #touch-controls { font-size: 13px; }',
    '  #touch-controls .group { flex-direction: column; }',
    '  .steer, .cars { left: env(safe-area-inset-left, 0px); }',
    '  .pedals { right: env(safe-area-inset-right, 0px); }',
    '  #touch-controls .steer [data-key], #touch-controls .cars [data-key] {',
    '    width: clamp(48px, calc(var(--band) - env(safe-area-inset-left, 0px)), var(--size)); }',
    '  #touch-controls .pedals [data-key] { width: clamp(48px, calc(var(--band) - env(safe-area-inset-right, 0px)), var(--size)); }',
    '  #touch-controls .steer [data-key] { height: calc(var(--size) * 1.15); font-size: 20px; }',
    '  #touch-controls .cars [data-key] { font-size: 12px; }',
    '  .cars { top: calc(50% - 104px); }',
    '  html.touch #fullscreen { right: env(safe-area-inset-right, 0px); top: env(safe-area-inset-top, 0px);',
    '    width: clamp(48px, calc(var(--band) - env(safe-area-inset-right, 0px)), min(15vmin, 96px));',
    '    padding: 0 2px;',
    '    font-size: 11px; }',
    '}',
    '#turn-hint { position: fixed; left: 1em; right: 1em; top: 25%; margin: 0; text-align: center; display: none; z-index: 1; }',
    '@media (orientation: portrait) { html.touch #turn-hint { display: block; } }',
    'html.touch #notes { display: none; }'
  ].join('\n');
  document.head.appendChild(style);

  // The controls, as [key, accessible name, what the thumb sees], in their groups.
  var groups = [
    ['steer', [['ArrowLeft', 'Steer left', '◀'], ['ArrowRight', 'Steer right', '▶']]],
    ['pedals', [['ArrowDown', 'Reverse', 'R'], ['Space', 'Brake', 'Brake'], ['ArrowUp', 'Accelerate', 'Go']]],
    ['cars', [['KeyA', 'Passenger car', 'Car'], ['KeyS', 'Sports car', 'Sports']]]
  ];
  var panel = document.createElement('div');
  panel.id = 'touch-controls';
  groups.forEach(function (group) {
    var box = document.createElement('div');
    box.className = 'group ' + group[0];
    group[1].forEach(function (control) {
      var element = document.createElement('div');
      element.setAttribute('data-key', control[0]);
      element.setAttribute('role', 'button');
      element.setAttribute('aria-label', control[1]);
      element.textContent = control[2];
      box.appendChild(element);
    });
    panel.appendChild(box);
  });
  var hint = document.createElement('p');
  hint.id = 'turn-hint';
  hint.textContent = 'Turn your phone sideways for a larger picture.';
  var button = document.createElement('button');
  button.id = 'fullscreen';
  button.type = 'button';
  button.textContent = 'Full screen';
  document.body.appendChild(panel);
  document.body.appendChild(hint);
  document.body.appendChild(button);

  function useTouch() {
    root.classList.add('touch');
  }
  // A screen can become a touch screen (a tablet's keyboard taken off); it stays one then.
  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)');
  if (coarse) {
    if (coarse.matches) useTouch();
    if (coarse.addEventListener) coarse.addEventListener('change', function () { if (coarse.matches) useTouch(); });
  }

  // Which control each finger holds, by the touch's identifier; the controls hold a key while
  // any finger holds it.
  var fingers = {};
  var holding = {};
  function controlAt(touch) {
    var under = document.elementFromPoint(touch.clientX, touch.clientY);
    return under && under.closest ? under.closest('#touch-controls [data-key]') : null;
  }
  function settle() {
    var now = {};
    Object.keys(fingers).forEach(function (id) { now[fingers[id].getAttribute('data-key')] = fingers[id]; });
    Object.keys(holding).forEach(function (code) {
      if (now[code]) return;
      hold(numbers[code], false);
      holding[code].classList.remove('held');
    });
    Object.keys(now).forEach(function (code) {
      hold(numbers[code], true);
      now[code].classList.add('held');
    });
    holding = now;
  }
  function releaseAll() {
    fingers = {};
    settle();
  }
  function onTouch(event) {
    useTouch();
    var ending = event.type === 'touchend' || event.type === 'touchcancel';
    for (var i = 0; i < event.changedTouches.length; i++) {
      var touch = event.changedTouches[i];
      if (ending) {
        delete fingers[touch.identifier];
        continue;
      }
      // A touch that begins off every control holds nothing, and one that slides off lets go.
      var control = controlAt(touch);
      if (control) fingers[touch.identifier] = control;
      else delete fingers[touch.identifier];
    }
    // A finger the browser no longer reports (its end was lost) holds nothing.
    var present = {};
    for (var j = 0; j < event.touches.length; j++) present[event.touches[j].identifier] = true;
    Object.keys(fingers).forEach(function (id) { if (!present[id]) delete fingers[id]; });
    settle();
    if (event.target.closest && event.target.closest('button')) return;
    // No scroll, zoom, text selection, menu or made-up mouse press, which would take the focus
    // from the game; a touch on a control gives the focus back to a game that lost it.
    if (event.cancelable) event.preventDefault();
    if (event.type === 'touchstart' && document.activeElement !== canvas) canvas.focus({ preventScroll: true });
    if (event.type === 'touchend') Module.velmoraAllowSound();
  }
  ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (type) {
    document.addEventListener(type, onTouch, { passive: false });
  });
  panel.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  // A pause lets go of every key, the fingers' too.
  var releaseKeys = Module.velmoraReleaseKeys;
  Module.velmoraReleaseKeys = function () {
    releaseAll();
    releaseKeys();
  };
  window.addEventListener('blur', releaseAll);
  canvas.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', function () { if (document.hidden) releaseAll(); });
  window.addEventListener('pagehide', releaseAll);

  // Full screen holds the whole page, controls included; on a phone it also asks for landscape,
  // which a browser may refuse. Leaving it (Escape, the back gesture) leaves the game as it was.
  function fullElement() {
    return document.fullscreenElement || document.webkitFullscreenElement;
  }
  button.addEventListener('mousedown', function (event) { event.preventDefault(); });
  button.addEventListener('click', function () {
    if (fullElement()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    var ask = root.requestFullscreen || root.webkitRequestFullscreen;
    if (!ask) return;
    Promise.resolve(ask.call(root, { navigationUI: 'hide' })).then(function () {
      if (root.classList.contains('touch') && screen.orientation && screen.orientation.lock) {
        return screen.orientation.lock('landscape').catch(function () {});
      }
    }).catch(function (why) {
      console.warn('velmora: the browser refused full screen: ' + why);
    }).then(function () {
      canvas.focus({ preventScroll: true });
    });
  });
  function fullChanged() {
    var full = !!fullElement();
    root.classList.toggle('full', full);
    button.textContent = full ? 'Leave full screen' : 'Full screen';
  }
  document.addEventListener('fullscreenchange', fullChanged);
  document.addEventListener('webkitfullscreenchange', fullChanged);
  if (!(root.requestFullscreen || root.webkitRequestFullscreen)) button.hidden = true;
})();
