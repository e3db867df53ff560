// Start of the relief page; its script tag stays the last one. The relief page only asks for the
// language: the main page holds the status query and tells the program it has loaded.
window.addEventListener('load', function () {
    'use strict';
    I18n.apply(I18n.language());
    Bridge.call('async_get_language').then(function (answer) {
        if (answer.ok && answer.result && typeof answer.result.language === 'string') {
            I18n.apply(answer.result.language);
        } else {
            Log.note('Boot', 'no language: ' + answer.text);
        }
    });
});
