// The relief editor of the relief page, drawn over the picture preview: invert the picture, set the
// base and relief heights (whole millimetres), build the relief for preview, keep it or close.
//
// What the caller must know:
// - The program reads the heights with atoi, so an empty or non-numeric height would build a flat
//   relief: only whole, non-negative numbers are sent.
// - The build runs on the program's UI thread and answers when done (bound 120 s).
// - "async_image_save" answers once the save is queued and not at all while a save runs, so keep
//   stays disabled from its click until the program calls page.init() at the save's end.
// - "async_finish" never answers: it is sent with notify and the panel resets at once.
(function () {
    'use strict';

    I18n.register('relief', {
        en: {
            'relief.invert': 'Invert',
            'relief.base': 'Base (mm)',
            'relief.height': 'Relief (mm)',
            'relief.build': 'Build',
            'relief.keep': 'Keep',
            'relief.close': 'Close',
            'relief.building': 'Building...',
            'relief.badHeight': 'Heights are whole millimetres, 0 or more.',
            'relief.notBuilt': 'The relief was not built.',
            'relief.notKept': 'The relief was not kept.'
        },
        zh: {
            'relief.invert': '反转',
            'relief.base': '底座（毫米）',
            'relief.height': '浮雕（毫米）',
            'relief.build': '生成',
            'relief.keep': '保留',
            'relief.close': '关闭',
            'relief.building': '正在生成…',
            'relief.badHeight': '高度为整数毫米，不小于 0。',
            'relief.notBuilt': '浮雕没有生成。',
            'relief.notKept': '浮雕没有保留。'
        },
        it: {
            'relief.invert': 'Inverti',
            'relief.base': 'Base (mm)',
            'relief.height': 'Rilievo (mm)',
            'relief.build': 'Crea',
            'relief.keep': 'Tieni',
            'relief.close': 'Chiudi',
            'relief.building': 'Creazione...',
            'relief.badHeight': 'Le altezze sono millimetri interi, da 0 in su.',
            'relief.notBuilt': 'Il rilievo non è stato creato.',
            'relief.notKept': 'Il rilievo non è stato tenuto.'
        }
    });

    var DEFAULT_BASE = '10';
    var DEFAULT_HEIGHT = '3';
    var BUILD_MS = 120000;
    var HINT_MS = 1500;
    var WHOLE = /^\d+$/;

    var el = {};
    var state = {picture: false, built: false, building: false, saving: false};

    function update() {
        var usable = state.picture && !state.saving;
        el.invert.disabled = !usable || state.building;
        el.base.disabled = !usable;
        el.height.disabled = !usable;
        el.build.disabled = !usable || state.building;
        el.keep.disabled = !usable || state.building || !state.built;
        el.close.disabled = state.building || state.saving;
        el.busy.hidden = !state.building;
    }

    function note(key) {
        if (key) {
            I18n.show(el.note, key);
        } else {
            el.note.removeAttribute('data-i18n');
            el.note.textContent = '';
        }
    }

    function unmark(input) {
        input.classList.remove('invalid');
        input.removeAttribute('aria-invalid');
    }

    // The panel as it is before a picture is opened.
    function reset() {
        el.base.value = DEFAULT_BASE;
        el.height.value = DEFAULT_HEIGHT;
        unmark(el.base);
        unmark(el.height);
        note(null);
        state.picture = false;
        state.built = false;
        state.saving = false;
        update();
    }

    function heightOf(input) {
        var text = input.value.trim();
        if (WHOLE.test(text)) {
            unmark(input);
            return text;
        }
        input.classList.add('invalid');
        input.setAttribute('aria-invalid', 'true');
        return null;
    }

    function build() {
        var base = heightOf(el.base);
        var height = heightOf(el.height);
        if (base === null || height === null) {
            note('relief.badHeight');
            return;
        }
        note(null);
        state.building = true;
        update();
        Bridge.call('async_ddto3d', {nBaseHeight: base, nModelHeight: height}, {timeout: BUILD_MS})
            .then(function (answer) {
                state.building = false;
                if (answer.ok) {
                    state.built = state.picture;
                } else {
                    note(answer.timedOut ? 'common.noAnswer' : 'relief.notBuilt');
                }
                update();
            });
    }

    function keep() {
        state.saving = true;
        update();
        Bridge.call('async_image_save').then(function (answer) {
            // Without an answer a save may still run; page.init() ends it.
            if (!answer.ok && !answer.timedOut && state.saving) {
                state.saving = false;
                note('relief.notKept');
                update();
            }
        });
    }

    function close() {
        Bridge.notify('async_finish');
        reset();
    }

    function invert() {
        Bridge.call('async_reverse');
    }

    // A picture has been opened.
    reverseHover = function () {
        reset();
        state.picture = true;
        update();
        el.invert.classList.add('hint');
        setTimeout(function () { el.invert.classList.remove('hint'); }, HINT_MS);
    };

    // A save has ended.
    page.init = function () {
        reset();
    };

    ['invert', 'base', 'height', 'build', 'keep', 'close', 'busy', 'note'].forEach(function (name) {
        el[name] = document.getElementById('relief-' + name);
    });
    el.invert.addEventListener('click', invert);
    el.build.addEventListener('click', build);
    el.keep.addEventListener('click', keep);
    el.close.addEventListener('click', close);
    [el.base, el.height].forEach(function (input) {
        input.addEventListener('input', function () { unmark(input); });
    });
    update();
})();
