// Texts of the pages in English, Chinese and Italian.
//
// Every file registers its own keyed tables: I18n.register('owner', {en: {...}, zh: {...},
// it: {...}}); keys are best prefixed with the owner ("printer.connect"). An element shows a text
// by its key: data-i18n (its text), data-i18n-title, data-i18n-placeholder. I18n.apply(lang)
// switches every such element at once and tells the listeners of I18n.onChange(fn(lang)); I18n.t
// gives a text in the current language (English when that table lacks it, the key when no table
// has it). Texts are always set as text, never as markup. Texts that the program sends are already
// translated.
var I18n = (function () {
    'use strict';

    var LANGUAGES = ['en', 'zh', 'it'];
    var tables = {en: {}, zh: {}, it: {}};
    var current = 'en';
    var listeners = [];

    function normalise(lang) {
        var code = String(lang === undefined || lang === null ? '' : lang).toLowerCase();
        if (code.indexOf('zh') === 0) {
            return 'zh';
        }
        if (code.indexOf('it') === 0) {
            return 'it';
        }
        if (code.indexOf('en') !== 0) {
            Log.note('I18n', 'unknown language "' + code + '", English is used');
        }
        return 'en';
    }

    function t(key) {
        var text = tables[current][key];
        if (text) {
            return text;
        }
        text = tables.en[key];
        return text ? text : String(key);
    }

    function translate(root) {
        if (!root || !root.querySelectorAll) {
            return;
        }
        var each = function (selector, fn) {
            if (root.matches && root.matches(selector)) {
                fn(root);
            }
            Array.prototype.forEach.call(root.querySelectorAll(selector), fn);
        };
        each('[data-i18n]', function (el) { el.textContent = t(el.getAttribute('data-i18n')); });
        each('[data-i18n-title]', function (el) { el.title = t(el.getAttribute('data-i18n-title')); });
        each('[data-i18n-placeholder]', function (el) {
            el.placeholder = t(el.getAttribute('data-i18n-placeholder'));
        });
    }

    // Shows the text of key in el and keeps it in the current language as the language changes.
    function show(el, key) {
        el.setAttribute('data-i18n', key);
        el.textContent = t(key);
    }

    function register(owner, texts) {
        if (!texts || typeof texts !== 'object') {
            Log.note('I18n', String(owner) + ' registered no tables');
            return;
        }
        LANGUAGES.forEach(function (lang) {
            var table = texts[lang] || {};
            Object.keys(table).forEach(function (key) {
                if (Object.prototype.hasOwnProperty.call(tables[lang], key)) {
                    Log.note('I18n', String(owner) + ' registers the key ' + key + ' again');
                }
                tables[lang][key] = String(table[key]);
            });
        });
        translate(document.documentElement);
    }

    function apply(lang) {
        current = normalise(lang);
        document.documentElement.lang = current;
        translate(document.documentElement);
        listeners.forEach(function (fn) { Log.guard('I18n listener', fn, [current]); });
    }

    function onChange(fn) {
        if (typeof fn === 'function') {
            listeners.push(fn);
        }
    }

    // Every key of any table.
    function keys() {
        var all = {};
        LANGUAGES.forEach(function (lang) {
            Object.keys(tables[lang]).forEach(function (key) { all[key] = true; });
        });
        return Object.keys(all).sort();
    }

    // "lang:key" for every key that a table lacks or holds empty.
    function missing() {
        var gaps = [];
        keys().forEach(function (key) {
            LANGUAGES.forEach(function (lang) {
                if (!tables[lang][key]) {
                    gaps.push(lang + ':' + key);
                }
            });
        });
        return gaps;
    }

    // Shows the texts in the current language, then asks the program for its language and
    // switches to it. Each page calls it once its screens have registered their tables.
    function start() {
        apply(current);
        Bridge.call('async_get_language').then(function (answer) {
            if (answer.ok && answer.result && typeof answer.result.language === 'string') {
                apply(answer.result.language);
            } else {
                Log.note('Boot', 'no language: ' + answer.text);
            }
        });
    }

    return {
        LANGUAGES: LANGUAGES,
        start: start,
        register: register,
        apply: apply,
        t: t,
        translate: translate,
        show: show,
        onChange: onChange,
        keys: keys,
        missing: missing,
        language: function () { return current; },
        text: function (lang, key) { return (tables[lang] || {})[key]; }
    };
})();
