// Start of the relief page; its script tag stays the last one. The relief page only asks for the
// language: the main page holds the status query and tells the program it has loaded.
window.addEventListener('load', function () {
    'use strict';
    I18n.start();
});
