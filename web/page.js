// The page's side of the run: the module's settings from the URL, the
// first click (browsers let sound start only after one), the captured
// mouse, and a small API through which tests read the run.
//
// URL parameters named SKYVOX_* are the machine's environment, as on the
// command line: ?SKYVOX_VIDEO=headless&SKYVOX_CLOCK=12:00:00.00 runs the
// headless machine at once, without waiting for a click.  An input script
// comes as SKYVOX_INPUT_TEXT (its text) or SKYVOX_INPUT (its URL, fetched
// before the run), and is written to a file for the machine; SKYVOX_CAPTURE
// and SKYVOX_TRANSCRIPT name files in memory that window.skyvox hands back.
// The command line's options that make sense in a page come as parameters
// of their own names: ?no-intro, ?volume=50, ?mute, ?mouse-speed=150.
'use strict';
(function() {
  const query = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const start = document.getElementById('start');
  const api = window.skyvox = {
    state: 'waiting',   // waiting, running, ended
    status: null,       // the run's end status
    frames: 0,          // pictures shown, one a clock tick at most
    errors: [],
    output: '',
    module: null,
    fps() { return fpsReading; },
    beeps: 0,           // tones started for the game's beeps
    // The mouse driver's pointer and buttons, as the game reads them.
    pointer() {
      const packed = api.module._skyvox_web_pointer();
      return { x: packed % 65536, y: Math.floor(packed / 65536) % 65536, buttons: Math.floor(packed / 4294967296) };
    },
    // The PNG files the run captured, name -> base64.
    captures() {
      const folder = env.SKYVOX_CAPTURE;
      const result = {};
      if (!folder || !api.module) return result;
      for (const name of api.module.FS.readdir(folder)) {
        if (!name.endsWith('.png')) continue;
        result[name] = base64(api.module.FS.readFile(folder + '/' + name));
      }
      return result;
    },
    transcript() {
      const file = env.SKYVOX_TRANSCRIPT;
      if (!file || !api.module) return '';
      try { return base64(api.module.FS.readFile(file)); } catch { return ''; }
    },
  };

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  const env = {};
  for (const [name, value] of query) if (/^SKYVOX_[A-Z_]+$/.test(name)) env[name] = value;
  const headless = env.SKYVOX_VIDEO === 'headless';
  // Any other parameter (a link's tracking tag) is not the game's.
  const options = ['no-intro', 'mute', 'volume', 'mouse-speed'];
  const programArguments = [];
  for (const [name, value] of query)
    if (options.includes(name)) programArguments.push(value === '' ? '--' + name : `--${name}=${value}`);

  // Frames a second over the last whole second: the clock ticks at which
  // the program showed its picture.
  let fpsReading = 0, fpsCount = 0, fpsSince = performance.now();
  api.framePresented = function() {
    if (api.frames === 0) api.firstFrameAt = performance.now();  // since the page began to load
    api.frames++;
    fpsCount++;
    const now = performance.now();
    if (now - fpsSince >= 1000) {
      fpsReading = fpsCount * 1000 / (now - fpsSince);
      fpsCount = 0;
      fpsSince = now;
    }
  };

  // Keys as the PC keyboard gives them: a character, or 0 and a scan code.
  // A held key repeats at the PC's rate (after 0.5 s, 10.9 a second),
  // whatever the system's own repeat is.
  const special = {
    Escape: [27, 0], Enter: [13, 0], Backspace: [8, 0], Tab: [9, 0],
    ArrowUp: [0, 72], ArrowDown: [0, 80], ArrowLeft: [0, 75], ArrowRight: [0, 77],
    Home: [0, 71], End: [0, 79], PageUp: [0, 73], PageDown: [0, 81], Insert: [0, 82], Delete: [0, 83],
  };
  for (let n = 1; n <= 8; n++) special['F' + n] = [0, 58 + n];
  function keyCode(event) {
    if (special[event.key]) return special[event.key];
    if (event.key.length === 1) {
      const c = event.key.charCodeAt(0);
      if (c >= 32 && c <= 126) return [c, 0];
    }
    return null;
  }
  let held = null;
  function forgetHeld() {
    if (held) clearTimeout(held.timer);
    held = null;
  }
  function listen(module) {
    const push = (code) => module._skyvox_web_key(code[0], code[1], code[0] === 0 ? 2 : 1);
    window.addEventListener('keydown', (event) => {
      // The window's own keys, never passed to the game: Alt+Enter
      // fullscreen, F12 a screenshot, F9, F10 and F11 the music's volume.
      if (event.key === 'Enter' && event.altKey) {
        event.preventDefault();
        if (!event.repeat) toggleFullscreen();
        return;
      }
      if (event.key === 'F12') {
        event.preventDefault();
        if (!event.repeat) saveScreenshot(module);
        return;
      }
      const volumeKey = { F9: 9, F10: 10, F11: 11, AudioVolumeDown: 9, AudioVolumeUp: 10, AudioVolumeMute: 11 }[event.key];
      if (volumeKey) {
        event.preventDefault();
        const note = module.UTF8ToString(module._skyvox_web_volume_key(volumeKey));
        if (note) showInTitleBriefly(note);
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      // The first Escape lets the captured mouse go and is no key for the
      // game, whether or not the browser takes it on its own.
      if (event.key === 'Escape' && document.pointerLockElement === canvas) {
        event.preventDefault();
        document.exitPointerLock();
        return;
      }
      const code = keyCode(event);
      if (!code) return;
      event.preventDefault();
      if (event.repeat) return;
      forgetHeld();
      push(code);
      const repeat = () => { push(code); held.timer = setTimeout(repeat, 1000 / 10.9); };
      held = { key: event.code, timer: setTimeout(repeat, 500) };
    });
    window.addEventListener('keyup', (event) => { if (held && held.key === event.code) forgetHeld(); });
    window.addEventListener('blur', forgetHeld);
    // The captured mouse: Pointer Lock; Escape lets it go (the browser's
    // rule), a click takes it again, and that click is no press.
    let fractionX = 0, fractionY = 0, swallow = false;
    canvas.addEventListener('mousedown', (event) => {
      if (document.pointerLockElement !== canvas) {
        swallow = true;
        const request = canvas.requestPointerLock();
        if (request && request.catch) request.catch(() => {});
        return;
      }
      buttons(event);
    });
    canvas.addEventListener('mouseup', (event) => {
      if (swallow) { swallow = false; return; }
      if (document.pointerLockElement === canvas) buttons(event);
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    function buttons(event) {
      module._skyvox_web_buttons((event.buttons & 1 ? 1 : 0) | (event.buttons & 2 ? 2 : 0));
    }
    document.addEventListener('mousemove', (event) => {
      if (document.pointerLockElement !== canvas) return;
      // Moving across the whole picture covers the driver's 640 x 200.
      const rect = canvas.getBoundingClientRect();
      fractionX += event.movementX * 640 / rect.width;
      fractionY += event.movementY * 200 / rect.height;
      const dx = Math.trunc(fractionX), dy = Math.trunc(fractionY);
      fractionX -= dx;
      fractionY -= dy;
      if (dx || dy) module._skyvox_web_mouse(dx, dy);
    });
    document.addEventListener('pointerlockchange', () => {
      if (document.pointerLockElement !== canvas) module._skyvox_web_release();
    });
  }

  // Game controllers reach the game through SDL's Gamepad API back-end, and
  // the page shows SDL each pad as the machine's mapping for the page
  // expects, in two ways:
  //  - SDL reads the triggers (buttons 6 and 7 of the standard layout) only
  //    as pressed or not, at the browser's own threshold: their travel comes
  //    as two more axes, 4 and 5 (-1 at rest to 1), which the mapping takes
  //    as the triggers, so that a trigger presses from half travel as in
  //    the window.
  //  - SDL takes an axis's first reading as its rest and reports no motion
  //    for it, and the back-end reads an axis only when it differs from the
  //    pad's state at connection: that state has no axis read yet (NaN,
  //    which no reading equals) and no time, so that SDL's first poll reads
  //    the rest and the first push of a stick moves the pointer.
  // The state at connection is the one in the connection event, and the one
  // SDL reads while it opens the pads there are (gamepadsOpening).
  let gamepadsOpening = false;
  function asSdlSees(pad, connecting) {
    if (!pad) return pad;
    const travel = (i) => {
      const button = pad.buttons[i];
      const value = button === undefined ? 0 : typeof button === 'object' ? button.value : button;
      return 2 * value - 1;
    };
    const axes = connecting ? Array(6).fill(NaN)
                            : [0, 1, 2, 3].map((i) => pad.axes[i] ?? 0).concat([travel(6), travel(7)]);
    return { id: pad.id, index: pad.index, connected: pad.connected, timestamp: connecting ? 0 : pad.timestamp,
             mapping: pad.mapping, buttons: pad.buttons, axes };
  }
  if (navigator.getGamepads) {
    const getGamepads = navigator.getGamepads.bind(navigator);
    navigator.getGamepads = () => Array.from(getGamepads(), (pad) => asSdlSees(pad, gamepadsOpening));
    // Registered before the module's own listener, so that it sees the same.
    window.addEventListener('gamepadconnected', (event) => {
      Object.defineProperty(event, 'gamepad', { value: asSdlSees(event.gamepad, true) });
    });
  }

  // A note after the game's name in the page's title for a moment: the
  // volume, a screenshot's name.
  let plainTitleTimer = null;
  function showInTitleBriefly(text) {
    document.title = `skyvox - ${text}`;
    clearTimeout(plainTitleTimer);
    plainTitleTimer = setTimeout(() => { document.title = 'skyvox'; }, 2000);
  }

  // The whole page fullscreen: the canvas keeps its 4:3 in the middle.
  function toggleFullscreen() {
    const request = document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen();
    if (request && request.catch) request.catch((error) => api.errors.push(String(error)));
  }

  // The picture the canvas shows, downloaded as skyvoxNNNN.png (numbered in
  // the session; the browser keeps a name free); nothing in the text mode.
  let screenshots = 0;
  function saveScreenshot(module) {
    const at = module._skyvox_web_screenshot();
    if (!at) return;
    const png = module.HEAPU8.slice(at, at + module._skyvox_web_screenshot_size());
    const name = `skyvox${String(++screenshots).padStart(4, '0')}.png`;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    showInTitleBriefly(`saved ${name}`);
  }

  // The beep: a short tone of the PC speaker's kind.
  let beepContext = null;
  function beep() {
    try {
      beepContext = beepContext || new AudioContext();
      const tone = beepContext.createOscillator(), gain = beepContext.createGain();
      tone.type = 'square';
      tone.frequency.value = 800;
      gain.gain.value = 0.1;
      tone.connect(gain).connect(beepContext.destination);
      tone.start();
      api.beeps++;
      tone.stop(beepContext.currentTime + 0.25);
    } catch (error) {
      api.errors.push(String(error));
    }
  }

  // The run's end unwinds the program's stack with Emscripten's ExitStatus:
  // that is how it ends, no error.
  window.addEventListener('error', (event) => {
    if (event.error && event.error.name === 'ExitStatus') event.preventDefault();
  });

  const outputText = new TextDecoder();

  async function run() {
    api.state = 'running';
    let script = env.SKYVOX_INPUT_TEXT;
    if (script === undefined && env.SKYVOX_INPUT !== undefined) {
      try {
        const answer = await fetch(env.SKYVOX_INPUT);
        if (!answer.ok) throw new Error(`${env.SKYVOX_INPUT}: ${answer.status}`);
        script = await answer.text();
      } catch (error) {
        // As the machine ends on a script it cannot read: status 2.
        api.errors.push(`the input script: ${error.message}`);
        api.status = 2;
        api.state = 'ended';
        return;
      }
    }
    createSkyvox({
      canvas,
      arguments: programArguments,
      listen() { if (!headless) listen(this); },
      gamepadsOpening(opening) { gamepadsOpening = opening; },
      onFrame: () => api.framePresented(),
      onBeep: beep,
      // Standard output as a device of its own rather than the module's
      // terminal: it is no terminal, so the text comes plain, as from a
      // program whose output goes to a file.
      stdout: (byte) => { if (byte !== null) api.output += outputText.decode(Uint8Array.of(byte), { stream: true }); },
      printErr: (line) => { api.errors.push(line); console.warn(line); },
      preRun: [(module) => {
        api.module = module;
        Object.assign(module.ENV, env);
        delete module.ENV.SKYVOX_INPUT_TEXT;
        if (script !== undefined) {
          module.FS.writeFile('/tmp/input.txt', script);
          module.ENV.SKYVOX_INPUT = '/tmp/input.txt';
        }
        if (env.SKYVOX_CAPTURE) module.FS.mkdirTree(env.SKYVOX_CAPTURE);
      }],
      onExit: (status) => {
        api.status = status;
        api.state = 'ended';
        if (document.pointerLockElement) document.exitPointerLock();
        // As on a PC, the machine stays: one more click runs the game again.
        if (!headless) {
          start.textContent = 'The game has ended. Click to play again';
          start.hidden = false;
          start.addEventListener('click', () => location.reload(), { once: true });
        }
      },
    }).then((module) => { api.module = module; })
      .catch((error) => { api.errors.push(String(error)); api.state = 'ended'; });
  }

  if (headless) {
    start.hidden = true;
    run();
  } else {
    start.addEventListener('click', () => {
      start.hidden = true;
      canvas.focus();
      run();
    }, { once: true });
  }
})();
