// Tells the program while a text field holds the keyboard focus, so that the 3D view leaves its
// keyboard shortcuts alone: "async_setfocus_disc" with "1" when a field gains the focus and "0"
// when it loses it to anything that is not a field.
var FocusNotice = (function () {
    'use strict';

    var NOT_TEXT = ['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden'];
    var state = null;

    function isField(el) {
        if (!el || !el.tagName) {
            return false;
        }
        if (el.tagName === 'TEXTAREA') {
            return true;
        }
        if (el.tagName === 'INPUT') {
            return NOT_TEXT.indexOf(String(el.type).toLowerCase()) < 0;
        }
        return el.isContentEditable === true;
    }

    function tell(value) {
        if (state === value) {
            return;
        }
        state = value;
        Bridge.notify('async_setfocus_disc', {set: value});
    }

    document.addEventListener('focusin', function (event) {
        if (isField(event.target)) {
            tell('1');
        }
    });
    document.addEventListener('focusout', function (event) {
        if (isField(event.target) && !isField(event.relatedTarget)) {
            tell('0');
        }
    });

    return {isField: isField};
})();
