// Notes of the page. Nothing the page meets (an answer of an unexpected shape, a page function
// called with missing arguments) may throw: it is noted here instead. The notes go to the console,
// which the program writes to its log.
var Log = (function () {
    'use strict';

    function note(where, what) {
        console.warn('[' + where + '] ' + what);
    }

    // Runs fn(args...) and notes what it throws instead of passing it on; answers its value.
    function guard(where, fn, args) {
        try {
            return fn.apply(null, args || []);
        } catch (error) {
            note(where, 'failed: ' + error);
            return undefined;
        }
    }

    return {note: note, guard: guard};
})();
