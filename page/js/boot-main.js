// Start of the main page; its script tag stays the last one, so every screen has registered its
// texts, listeners and panels first. Order: the language is asked for, all ten regions are sent,
// the status query is opened and the program is told the page has loaded.
window.addEventListener('load', function () {
    'use strict';
    I18n.start();
    Regions.start();
    Status.start();
    Bridge.notify('async_web_load_finished');
});
