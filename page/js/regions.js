// The mouse-block regions of the main page: where the page, not the 3D view under it, takes the
// mouse. Every visible element of class "panel" (or with the attribute data-block-region) that
// lies in no other such element is one region; while an element of class "modal" is visible the
// whole window is region 0 and the others are empty. The program keeps ten regions (0-9): unused
// ones are sent as 0,0,0,0 and, when there are more blocks than ten, the last region covers the
// rest. At start all ten are sent; afterwards only the regions that changed, after a resize or a
// change of the page's elements. A screen that moves panels in a way the page cannot see (an
// animation ending, say) calls Regions.refresh().
//
// The top 30 pixels of the window belong to the caption overlay and hold no control: an unused
// region 0,0,0,0 still holds the point (0, 0).
var Regions = (function () {
    'use strict';

    var COUNT = 10;
    var BLOCKING = '.panel, [data-block-region]';
    var MODAL = '.modal';
    var sent = [];
    var timer = null;
    var started = false;

    function rectOf(el) {
        var style = getComputedStyle(el);
        if (style.display === 'none' || style.visibility === 'hidden') {
            return null;
        }
        var r = el.getBoundingClientRect();
        var x = Math.max(0, Math.floor(r.left));
        var y = Math.max(0, Math.floor(r.top));
        var right = Math.min(window.innerWidth, Math.ceil(r.right));
        var bottom = Math.min(window.innerHeight, Math.ceil(r.bottom));
        if (right <= x || bottom <= y) {
            return null;
        }
        return {x: x, y: y, width: right - x, height: bottom - y};
    }

    function merge(rects) {
        var left = Math.min.apply(null, rects.map(function (r) { return r.x; }));
        var top = Math.min.apply(null, rects.map(function (r) { return r.y; }));
        var right = Math.max.apply(null, rects.map(function (r) { return r.x + r.width; }));
        var bottom = Math.max.apply(null, rects.map(function (r) { return r.y + r.height; }));
        return {x: left, y: top, width: right - left, height: bottom - top};
    }

    // The ten regions the page needs now.
    function compute() {
        var rects = [];
        var modal = Array.prototype.some.call(document.querySelectorAll(MODAL), function (el) {
            return rectOf(el) !== null;
        });
        if (modal) {
            rects.push({x: 0, y: 0, width: window.innerWidth, height: window.innerHeight});
        } else {
            Array.prototype.forEach.call(document.querySelectorAll(BLOCKING), function (el) {
                if (el.parentElement && el.parentElement.closest(BLOCKING)) {
                    return;
                }
                var r = rectOf(el);
                if (r) {
                    rects.push(r);
                }
            });
        }
        if (rects.length > COUNT) {
            rects = rects.slice(0, COUNT - 1).concat([merge(rects.slice(COUNT - 1))]);
        }
        while (rects.length < COUNT) {
            rects.push({x: 0, y: 0, width: 0, height: 0});
        }
        return rects;
    }

    function same(a, b) {
        return a && b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
    }

    function send(all) {
        timer = null;
        compute().forEach(function (r, index) {
            if (!all && same(sent[index], r)) {
                return;
            }
            sent[index] = r;
            Bridge.notify('async_set_mouse_block_region',
                          {index: index, x: r.x, y: r.y, width: r.width, height: r.height});
        });
    }

    function refresh() {
        if (started && timer === null) {
            timer = setTimeout(function () { send(false); }, 30);
        }
    }

    function start() {
        if (started) {
            return;
        }
        started = true;
        send(true);
        window.addEventListener('resize', refresh);
        document.addEventListener('transitionend', refresh);
        new MutationObserver(refresh).observe(document.body, {
            subtree: true,
            childList: true,
            attributes: true,
            attributeFilter: ['class', 'style', 'hidden', 'open']
        });
    }

    return {start: start, refresh: refresh, current: compute};
})();
