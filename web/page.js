// The page's side of the run: the module's settings from the URL, the
// first click (browsers let sound start only after one), the captured
// mouse, and a small API through which tests read the run.
//
// URL parameters named SKYVOX_* are the machine's environment, as on the
// command line: ?SKYVOX_VIDEO=headless&SKYVOX_CLOCK=12:00:00.00 runs the
// headless machine at once, without waiting for a click.  An input script
// comes as SKYVOX_INPUT_TEXT (its text), and is written to a file for the
// machine; SKYVOX_CAPTURE and SKYVOX_TRANSCRIPT name files in memory that
// window.skyvox hands back.
'use strict';
(function() {
  const query = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const start = document.getElementById('start');
  const api = window.skyvox = {
    state: 'waiting',   // waiting, running, ended
    status: null,       // the run's end status
    frames: 0,          // pictures presented
    errors: [],
    output: '',
    module: null,
    fps() { return fpsReading; },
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

  // Frames a second over the last whole second, counted as they are shown.
  let fpsReading = 0, fpsCount = 0, fpsSince = performance.now();
  api.framePresented = function() {
    api.frames++;
    fpsCount++;
    const now = performance.now();
    if (now - fpsSince >= 1000) {
      fpsReading = fpsCount * 1000 / (now - fpsSince);
      fpsCount = 0;
      fpsSince = now;
    }
  };

  // The captured mouse: Pointer Lock while a picture is shown; Escape lets
  // it go (the browser's rule), a click takes it again.
  canvas.addEventListener('click', () => {
    if (api.state === 'running' && !headless && document.pointerLockElement !== canvas) {
      const request = canvas.requestPointerLock();
      if (request && request.catch) request.catch(() => {});
    }
  });

  function run() {
    api.state = 'running';
    createSkyvox({
      canvas,
      arguments: [],
      print: (line) => { api.output += line + '\n'; },
      printErr: (line) => { api.errors.push(line); console.warn(line); },
      preRun: [(module) => {
        Object.assign(module.ENV, env);
        if (env.SKYVOX_INPUT_TEXT !== undefined) {
          module.FS.writeFile('/tmp/input.txt', env.SKYVOX_INPUT_TEXT);
          module.ENV.SKYVOX_INPUT = '/tmp/input.txt';
          delete module.ENV.SKYVOX_INPUT_TEXT;
        }
        if (env.SKYVOX_CAPTURE) module.FS.mkdirTree(env.SKYVOX_CAPTURE);
      }],
      onExit: (status) => { api.status = status; api.state = 'ended'; },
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
