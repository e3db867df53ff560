// Escape closes the topmost open dialog or panel, one per press. A screen registers each of its
// dialogs and panels with Escape.add(element, close): the element is open while it is shown, and
// close(), which the screen also runs from its own Close button, ends whatever runs in it first (a
// jog is stopped before its dialog goes). A shown .modal is above every panel; among the rest, the
// one shown last is on top.
var Escape = (function () {
    'use strict';

    var entries = [];
    var shownCount = 0;

    function shown(el) {
        return !el.hidden && el.getClientRects().length > 0;
    }

    function add(el, close) {
        if (!el || typeof close !== 'function') {
            Log.note('Escape', 'add() needs an element and a function');
            return;
        }
        var entry = {el: el, close: close, order: shown(el) ? ++shownCount : 0};
        entries.push(entry);
        new MutationObserver(function () {
            if (el.hidden) {
                entry.order = 0;
            } else if (entry.order === 0) {
                entry.order = ++shownCount;
            }
        }).observe(el, {attributes: true, attributeFilter: ['hidden']});
    }

    function rank(entry) {
        return (entry.el.classList.contains('modal') ? 1e9 : 0) + entry.order;
    }

    function topmost() {
        var best = null;
        entries.forEach(function (entry) {
            if (shown(entry.el) && (best === null || rank(entry) > rank(best))) {
                best = entry;
            }
        });
        return best;
    }

    document.addEventListener('keydown', function (event) {
        if (event.key !== 'Escape') {
            return;
        }
        var entry = topmost();
        if (entry) {
            event.preventDefault();
            Log.guard('Escape', entry.close, []);
        }
    });

    return {add: add};
})();
