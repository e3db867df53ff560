// The functions of the main page that the program calls by name. Until a screen defines its own
// (by assigning, e.g. `SYNC.model = function (...) {...};` in its file, which loads after this
// one), each only notes the call. None throws for missing arguments.
var QvDialog = {
    // After an update: shows the settings dialog.
    setting: function () { Log.note('QvDialog', 'setting: no settings dialog yet'); }
};

var SYNC = {
    // haveModel "1"/"0", hasSelected "1"/"0", selectedCount, visibleCount (decimal texts).
    model: function (haveModel, hasSelected, selectedCount, visibleCount) {
        Log.note('SYNC', 'model(' + [haveModel, hasSelected, selectedCount, visibleCount].join(',') + '): no model view yet');
    },
    // "1" when a step can be undone, else "0".
    canReturnBackAStep: function (canUndo) { Log.note('SYNC', 'canReturnBackAStep(' + canUndo + '): no model view yet'); },
    // The axis number as text.
    axisLightOn: function (axis) { Log.note('SYNC', 'axisLightOn(' + axis + '): no model view yet'); },
    axisLightOff: function () { Log.note('SYNC', 'axisLightOff: no model view yet'); }
};

var SliderNavBtn = {
    // The program runs "SliderNavBtn.up(this)();": up answers a function so that the call
    // after it does nothing instead of throwing.
    up: function () {
        Log.note('SliderNavBtn', 'up: no printer panel yet');
        return function () {};
    }
};
