// The functions of the relief page that the program calls by name (Color.change lives in
// color.js). Language2d.set switches the page's language; reverseHover and page.init only note
// the call until the relief editor defines them in its own file.
var Language2d = {
    set: function (lang) { I18n.apply(lang); }
};

// After a picture has been opened.
function reverseHover() {
    Log.note('reverseHover', 'no relief editor yet');
}

var page = {
    // After a save has ended.
    init: function () { Log.note('page', 'init: no relief editor yet'); }
};
