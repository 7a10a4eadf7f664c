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
  skyvox_yield__deps: ['$skyvoxYield'],
  skyvox_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) { skyvoxYield.post(wakeUp); });
  },
  // Waits `milliseconds` on a timer: for a pause the program asked for, where
  // a few milliseconds more do not matter.
  skyvox_sleep: function(milliseconds) {
    return Asyncify.handleSleep(function(wakeUp) { setTimeout(wakeUp, milliseconds); });
  },
});
