// Game controllers in the page, through the browser's Gamepad API: one more source of the game's
// keys beside the keyboard (pre.js), with the desktop's map (README): the right trigger or the
// south button accelerates, the left trigger or the east button reverses, the west button brakes,
// the left stick or the D-pad steers, the shoulders choose the cars. Pads are read when the game
// takes its snapshot of the keys (web/input.cpp), so one plugged in before or during play counts
// from the next snapshot on, several drive at once, and one unplugged lets go of all it held.
(function () {
  var up = 200, down = 208, left = 203, right = 205, space = 57, keyA = 30, keyS = 31;
  // The browser's standard mapping.
  var south = 0, east = 1, west = 2, leftShoulder = 4, rightShoulder = 5, leftTrigger = 6, rightTrigger = 7;
  var dpadLeft = 14, dpadRight = 15, leftStickAcross = 0;

  var hold = Module.velmoraKeySource();
  var latches = {};  // by the pad's index: which trigger and stick sides count as held
  var named = {};  // the pads not in the standard mapping already named on the console, by id

  // Only a pad in the standard mapping is read; any other is named once and left alone.
  function readable(pad) {
    if (!pad || pad.connected === false) return false;
    if (pad.mapping === 'standard') return true;
    if (!named[pad.id]) {
      named[pad.id] = true;
      console.warn('velmora: the game controller "' + pad.id + '" does not report the standard layout; it is left alone');
    }
    return false;
  }
  window.addEventListener('gamepadconnected', function (event) { readable(event.gamepad); });

  // A reading that is not a number within its range holds nothing: it reads as at rest.
  function inRange(value, lowest) { return typeof value === 'number' && value >= lowest && value <= 1; }
  function pressed(pad, index) {
    var button = pad.buttons && pad.buttons[index];
    return !!button && button.pressed === true && inRange(button.value, 0);
  }
  function travel(pad, index) {
    var button = pad.buttons && pad.buttons[index];
    return button && inRange(button.value, 0) ? button.value : 0;
  }
  function across(pad) {
    var value = pad.axes && pad.axes[leftStickAcross];
    return inRange(value, -1) ? value : 0;
  }
  // The desktop's rule (platform/pad_travel.h, handed over by web/input.cpp): a key is held from
  // its press share of the travel on, and let go only below its release share.
  function latch(held, value, press, release) { return value >= (held ? release : press); }

  Module.velmoraReadPads = function () {
    var rule = Module.velmoraPadTravel;
    var list = [];
    // An insecure page has no pads to read; a frame the page's host keeps from them is refused.
    try {
      if (navigator.getGamepads) list = navigator.getGamepads();
    } catch (refused) {
      list = [];
    }
    var held = {};
    var seen = {};
    held[up] = held[down] = held[space] = held[left] = held[right] = held[keyA] = held[keyS] = false;
    for (var i = 0; list && i < list.length; i++) {
      var pad = list[i];
      if (!readable(pad)) continue;
      var was = latches[pad.index] || {};
      var x = across(pad);
      var now = {
        rightTrigger: latch(was.rightTrigger, travel(pad, rightTrigger), rule.triggerPress, rule.triggerRelease),
        leftTrigger: latch(was.leftTrigger, travel(pad, leftTrigger), rule.triggerPress, rule.triggerRelease),
        stickLeft: latch(was.stickLeft, -x, rule.stickPress, rule.stickRelease),
        stickRight: latch(was.stickRight, x, rule.stickPress, rule.stickRelease)
      };
      seen[pad.index] = now;
      held[up] = held[up] || now.rightTrigger || pressed(pad, south);
      held[down] = held[down] || now.leftTrigger || pressed(pad, east);
      held[space] = held[space] || pressed(pad, west);
      held[left] = held[left] || now.stickLeft || pressed(pad, dpadLeft);
      held[right] = held[right] || now.stickRight || pressed(pad, dpadRight);
      held[keyA] = held[keyA] || pressed(pad, leftShoulder);
      held[keyS] = held[keyS] || pressed(pad, rightShoulder);
    }
    // A pad gone from the list is forgotten with all it held.
    latches = seen;
    for (var code in held) hold(+code, held[code]);
  };

  // After a pause a trigger or stick must pass its full press share again to count, as on the
  // desktop.
  var releaseKeys = Module.velmoraReleaseKeys;
  Module.velmoraReleaseKeys = function () {
    latches = {};
    releaseKeys();
  };
})();
