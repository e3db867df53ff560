// Start of the main page; its script tag stays the last one, so every screen has registered its
// texts, listeners and panels first. Order: the language is asked for, all ten regions are sent,
// the status query is opened and the program is told the page has loaded.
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
    Regions.start();
    Status.start();
    Bridge.notify('async_web_load_finished');
});
