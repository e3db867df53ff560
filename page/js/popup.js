// Toasts of the main page. The program calls Popup.tips(kind, title, text, duration) with four
// texts: kind "2" an error, "1" and "6" a success, "0" a note; a title that is blank shows no title
// row; duration "0" keeps the toast until it is closed, any other number of milliseconds hides it
// after that time. Texts are shown as text, never as markup; only the program's line-break mark
// "</br>" (also written "<br>" or "<br/>") breaks a text's line.
var Popup = (function () {
    'use strict';

    var KINDS = {'0': 'note', '1': 'success', '2': 'error', '6': 'success'};

    I18n.register('popup', {
        en: {'popup.close': 'Close'},
        zh: {'popup.close': '关闭'},
        it: {'popup.close': 'Chiudi'}
    });

    function layer() {
        var el = document.getElementById('popup-layer');
        if (!el) {
            el = document.createElement('div');
            el.id = 'popup-layer';
            document.body.appendChild(el);
        }
        return el;
    }

    function asText(value) {
        return value === undefined || value === null ? '' : String(value);
    }

    function showText(el, text) {
        asText(text).split(/<\/?br\s*\/?>/i).forEach(function (line, index) {
            if (index > 0) {
                el.appendChild(document.createElement('br'));
            }
            el.appendChild(document.createTextNode(line));
        });
    }

    function close(box) {
        if (box.parentNode) {
            box.parentNode.removeChild(box);
        }
    }

    function tips(kind, title, text, duration) {
        if (arguments.length < 4) {
            Log.note('Popup', 'tips called with ' + arguments.length + ' of 4 arguments');
        }
        if (!document.body) {
            Log.note('Popup', 'tips called before the page has a body');
            return;
        }
        var kindName = KINDS[asText(kind)];
        if (!kindName) {
            Log.note('Popup', 'unknown kind "' + asText(kind) + '", shown as a note');
            kindName = 'note';
        }
        var box = document.createElement('div');
        box.className = 'panel popup popup-' + kindName;
        box.setAttribute('role', kindName === 'error' ? 'alert' : 'status');
        var titleText = asText(title);
        if (titleText.trim() !== '') {
            var head = document.createElement('div');
            head.className = 'popup-title';
            head.textContent = titleText;
            box.appendChild(head);
        }
        var body = document.createElement('div');
        body.className = 'popup-text';
        showText(body, text);
        box.appendChild(body);
        var button = document.createElement('button');
        button.type = 'button';
        button.className = 'popup-close';
        I18n.show(button, 'popup.close');
        button.addEventListener('click', function () { close(box); });
        box.appendChild(button);
        layer().appendChild(box);

        var ms = parseInt(asText(duration), 10);
        if (!(ms >= 0)) {
            Log.note('Popup', 'duration "' + asText(duration) + '" is no number, the toast stays');
            ms = 0;
        }
        if (ms > 0) {
            setTimeout(function () { close(box); }, ms);
        }
    }

    return {tips: tips};
})();
