// The relief editor's entry in the main page. "Relief from picture" asks the program to open a
// picture ("async_load_image"); on success the program shows the picture pane with the relief page
// itself, and a cancelled choice answers the plain text "path is null", which shows nothing. While
// the status says a picture is open ("m_bImgIsShow" "1"), a toggle hides or shows the pane with
// "show_image_view", the one command whose parameters are the list [true] or [false]. The pane is
// shown when a picture opens, so the toggle first hides it. While the pane is shown, the other
// screens move into the right half of the window (the "image-pane-shown" class of the body), so no
// control of the main page lies under it.
(function () {
    'use strict';

    I18n.register('reliefEntry', {
        en: {
            'reliefEntry.open': 'Relief from picture',
            'reliefEntry.hide': 'Hide the picture',
            'reliefEntry.show': 'Show the picture'
        },
        zh: {
            'reliefEntry.open': '图片生成浮雕',
            'reliefEntry.hide': '隐藏图片',
            'reliefEntry.show': '显示图片'
        },
        it: {
            'reliefEntry.open': 'Rilievo da immagine',
            'reliefEntry.hide': 'Nascondi l\'immagine',
            'reliefEntry.show': 'Mostra l\'immagine'
        }
    });

    var openButton = document.getElementById('relief-open');
    var toggle = document.getElementById('relief-toggle');
    var paneShown = true;

    function place() {
        document.body.classList.toggle('image-pane-shown', !toggle.hidden && paneShown);
    }

    function label() {
        var key = paneShown ? 'reliefEntry.hide' : 'reliefEntry.show';
        I18n.show(toggle, key);
    }

    function loadImage() {
        Bridge.withControl(openButton, 'async_load_image').then(function (answer) {
            if (!answer.ok) {
                Log.note('ReliefEntry', 'async_load_image answered ' + answer.text);
                Outcome.toast(openButton.textContent, null, answer);
            }
        });
    }

    function flip() {
        var show = !paneShown;
        Bridge.withControl(toggle, 'show_image_view', [show]).then(function (answer) {
            if (answer.ok) {
                paneShown = show;
                label();
                place();
            }
        });
    }

    function follow(snapshot) {
        var open = snapshot.m_bImgIsShow === '1';
        if (open === toggle.hidden) {
            toggle.hidden = !open;
            // Each picture opens with the pane shown.
            paneShown = true;
            label();
            place();
        }
    }

    if (!openButton || !toggle) {
        Log.note('ReliefEntry', 'the entry lacks its buttons');
        return;
    }
    openButton.addEventListener('click', loadImage);
    toggle.addEventListener('click', flip);
    Status.on(follow);
})();
