// How the screens tell the user that a command they started did not do its work. A failure is
// never shown as a verdict about the printer or the data ("No printer found"): it says that the
// action failed, followed by the answer's own text where it has one ("[Server]:..." included), or
// that the program did not answer within the command's bound.
//
// Outcome.text(key, answer): the failure text, key naming the action's failure ("... failed").
// Outcome.show(el, key, answer): that text in el, following the language.
// Outcome.toast(title, key, answer): that text as an error toast, title the action's visible name;
// for commands whose screen has no place of its own for a note.
// Outcome.confirm(title, text): a short success toast, for a success that changes nothing visible.
var Outcome = (function () {
    'use strict';

    var TOAST_MS = '8000';

    I18n.register('outcome', {
        en: {'outcome.failed': 'The action failed', 'outcome.detail': '{text}: {detail}'},
        zh: {'outcome.failed': '操作失败', 'outcome.detail': '{text}：{detail}'},
        it: {'outcome.failed': 'L\'operazione non è riuscita', 'outcome.detail': '{text}: {detail}'}
    });

    // The answer's own words: the message of its error object, a result that is a text, or a plain
    // answer that is no JSON at all.
    function detail(answer) {
        if (!answer || answer.timedOut) {
            return '';
        }
        if (answer.error && typeof answer.error.message === 'string') {
            return answer.error.message.trim();
        }
        if (typeof answer.result === 'string') {
            return answer.result.trim();
        }
        if (answer.result === undefined && answer.error === undefined && typeof answer.text === 'string') {
            try {
                JSON.parse(answer.text);
            } catch (notJson) {
                return answer.text.trim();
            }
        }
        return '';
    }

    function compose(key, words) {
        var base = I18n.t(key || 'outcome.failed');
        if (!words) {
            return base;
        }
        return I18n.t('outcome.detail').replace('{text}', base.replace(/[.。]$/, '')).replace('{detail}', words);
    }

    function text(key, answer) {
        return answer && answer.timedOut ? I18n.t('common.noAnswer') : compose(key, detail(answer));
    }

    var shown = [];

    function show(el, key, answer) {
        el.removeAttribute('data-i18n');
        if (answer && answer.timedOut) {
            el.outcome = null;
            el.title = '';
            I18n.show(el, 'common.noAnswer');
            return;
        }
        el.outcome = {key: key, words: detail(answer)};
        el.textContent = compose(key, el.outcome.words);
        el.title = el.textContent;
        if (shown.indexOf(el) < 0) {
            shown.push(el);
        }
    }

    I18n.onChange(function () {
        shown.forEach(function (el) {
            if (el.outcome && !el.hasAttribute('data-i18n')) {
                el.textContent = compose(el.outcome.key, el.outcome.words);
                el.title = el.textContent;
            }
        });
    });

    // A file choice the user cancelled answers the plain text "path is null": no failure.
    function toast(title, key, answer) {
        if (answer && answer.text === 'path is null') {
            return;
        }
        Popup.tips('2', title || ' ', text(key, answer), TOAST_MS);
    }

    function confirm(title, message) {
        Popup.tips('1', title || ' ', message, TOAST_MS);
    }

    return {text: text, show: show, toast: toast, confirm: confirm, detail: detail};
})();
