// The printer status of the main page: the one persistent status query of the program
// ("async_read_printer_status"), opened at start. Screens listen with Status.on(fn): fn gets every
// snapshot object as the program sends it (and the latest one at once when there is one already);
// Status.off(fn) stops that. A listener that throws is noted and the others still run.
var Status = (function () {
    'use strict';

    var listeners = [];
    var query = null;
    var latest = null;

    function tell(fn, snapshot) {
        Log.guard('Status listener', fn, [snapshot]);
    }

    function on(fn) {
        if (typeof fn !== 'function') {
            Log.note('Status', 'on() needs a function');
            return;
        }
        listeners.push(fn);
        if (latest) {
            tell(fn, latest);
        }
    }

    function off(fn) {
        listeners = listeners.filter(function (other) { return other !== fn; });
    }

    function receive(answer) {
        if (answer.ended) {
            query = null;
            Log.note('Status', 'the status query ended: ' + answer.text);
            return;
        }
        var snapshot = answer.result;
        if (snapshot === null || typeof snapshot !== 'object' || Array.isArray(snapshot)) {
            Log.note('Status', 'a status answer of unexpected shape: ' + answer.text);
            return;
        }
        latest = snapshot;
        listeners.slice().forEach(function (fn) { tell(fn, snapshot); });
    }

    function start() {
        if (query === null) {
            query = Bridge.subscribe('async_read_printer_status', {}, receive);
        }
    }

    function stop() {
        if (query !== null) {
            query.cancel();
            query = null;
        }
    }

    return {on: on, off: off, start: start, stop: stop, latest: function () { return latest; }};
})();
