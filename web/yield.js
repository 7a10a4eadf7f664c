// skyvox_yield(): hands control back to the browser for one turn of its
// event loop and resumes (Asyncify).  A MessageChannel post comes back at
// once after the browser's pending work, where a timer would be clamped to
// several milliseconds, which the game's 18.2 frames a second cannot spare.
mergeInto(LibraryManager.library, {
  $skyvoxYield: {
    channel: null,
    waiting: [],
    post: function(wakeUp) {
      if (!skyvoxYield.channel) {
        skyvoxYield.channel = new MessageChannel();
        skyvoxYield.channel.port1.onmessage = function() {
          var next = skyvoxYield.waiting.shift();
          if (next) next();
        };
      }
      skyvoxYield.waiting.push(wakeUp);
      skyvoxYield.channel.port2.postMessage(0);
    },
  },
  // SDL's Web Audio output calls these two, which this Emscripten does not
  // bring by itself.
  skyvox_yield__deps: ['$skyvoxYield', '$autoResumeAudioContext', '$dynCall'],
  // Browsers start an audio context only after a key or a click on the
  // page: one made before that starts with the next one.
  $autoResumeAudioContext: function(context) {
    if (context.state !== 'suspended') return;
    context.resume();
    var resume = function() {
      if (context.state === 'suspended') context.resume();
    };
    ['keydown', 'mousedown', 'touchstart'].forEach(function(name) {
      document.addEventListener(name, resume, { once: true });
    });
  },
  // A module built without Asyncify (the tools) never hands back.
  skyvox_yield: function() {
    if (typeof Asyncify === 'undefined') return;
    return Asyncify.handleSleep(function(wakeUp) { skyvoxYield.post(wakeUp); });
  },
  // Waits `milliseconds` on a timer: for a pause the program asked for, where
  // a few milliseconds more do not matter.
  skyvox_sleep: function(milliseconds) {
    if (typeof Asyncify === 'undefined') return;
    return Asyncify.handleSleep(function(wakeUp) { setTimeout(wakeUp, milliseconds); });
  },
});
