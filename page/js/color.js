// The colour theme of a page: Color.change("color-default") or Color.change("color-one") switch
// the CSS variables of css/base.css (the root element's data-theme); other names change nothing.
var Color = (function () {
    'use strict';

    var THEMES = {'color-default': 'default', 'color-one': 'one'};

    function change(theme) {
        var name = THEMES[String(theme)];
        if (!name) {
            Log.note('Color', 'unknown theme "' + theme + '"');
            return;
        }
        document.documentElement.setAttribute('data-theme', name);
    }

    return {change: change};
})();
