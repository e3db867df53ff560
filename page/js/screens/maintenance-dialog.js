// The maintenance dialog of the main page: nozzle height and moves, the platform's nine levels and
// their calibration, and material. It is a modal: while it is open the whole window is the page's.
//
// What the caller of a command must know, and why the page guards it:
// - "async_nozzle_moveto" with an empty "pos" and "async_plat_move" with an empty value do nothing
//   useful natively (no answer at all, or true with nothing moved), so every number is checked here
//   ("." decimals, never empty) before anything is sent.
// - The press-and-hold jog holds the printer's gate until "async_nozzle_move_stop"; the printer side
//   clears the stop request when its jog begins, just after it has answered the start. Every start is
//   therefore followed by exactly one stop, sent only once the start has been answered, and the next
//   start waits until that stop has been answered.
// - A second "async_save_nozzleheight_platlevel" while one runs is refused (answered false, nothing
//   saved): save stays disabled until its answer.
var Maintenance = (function () {
    'use strict';

    I18n.register('maint', {
        en: {
            'maint.open': 'Maintenance',
            'maint.title': 'Printer maintenance',
            'maint.tabCalibrate': 'Nozzle and platform',
            'maint.tabMaterial': 'Material',
            'maint.nozzle': 'Nozzle',
            'maint.curHeight': 'Current height (mm)',
            'maint.setHeight': 'Nozzle height (mm)',
            'maint.heightPlaceholder': 'mm',
            'maint.moveTo': 'Move to',
            'maint.stepUp': 'Step up',
            'maint.stepDown': 'Step down',
            'maint.jogUp': 'Hold to raise',
            'maint.jogDown': 'Hold to lower',
            'maint.setNozzleHeight': 'Set nozzle height',
            'maint.nozzleAuto': 'Calibrate nozzle height automatically',
            'maint.platform': 'Platform levels',
            'maint.point': 'Point',
            'maint.go': 'Go',
            'maint.leveling': 'Move to the level of the point',
            'maint.platRead': 'Read levels',
            'maint.save': 'Save height and levels',
            'maint.platAuto': 'Calibrate platform automatically',
            'maint.matType': 'Material',
            'maint.matAbs': 'ABS',
            'maint.matPla': 'PLA',
            'maint.matOther': 'Other',
            'maint.matWeight': 'Grams',
            'maint.matSave': 'Save material',
            'maint.matLoad': 'Load',
            'maint.matUnload': 'Unload',
            'maint.matStop': 'Stop',
            'maint.working': 'Working...',
            'maint.unknown': 'unknown',
            'maint.badNumber': 'Enter a number with "." as the decimal point.',
            'maint.notMoved': 'The printer did not move.',
            'maint.levelingFailed': 'The levelling mode was not changed.',
            'maint.matSaved': 'The material was saved.',
            'maint.matNotSaved': 'The material was not saved.',
            'maint.matDone': 'Done.',
            'maint.matFailed': 'Loading or unloading the material failed'
        },
        zh: {
            'maint.open': '维护',
            'maint.title': '打印机维护',
            'maint.tabCalibrate': '喷头与平台',
            'maint.tabMaterial': '材料',
            'maint.nozzle': '喷头',
            'maint.curHeight': '当前高度（毫米）',
            'maint.setHeight': '喷头高度（毫米）',
            'maint.heightPlaceholder': '毫米',
            'maint.moveTo': '移动到',
            'maint.stepUp': '上移一步',
            'maint.stepDown': '下移一步',
            'maint.jogUp': '按住上升',
            'maint.jogDown': '按住下降',
            'maint.setNozzleHeight': '设置喷头高度',
            'maint.nozzleAuto': '自动校准喷头高度',
            'maint.platform': '平台水平',
            'maint.point': '点',
            'maint.go': '前往',
            'maint.leveling': '移动到该点的水平高度',
            'maint.platRead': '读取水平值',
            'maint.save': '保存高度和水平值',
            'maint.platAuto': '自动校准平台',
            'maint.matType': '材料',
            'maint.matAbs': 'ABS',
            'maint.matPla': 'PLA',
            'maint.matOther': '其他',
            'maint.matWeight': '克数',
            'maint.matSave': '保存材料',
            'maint.matLoad': '进丝',
            'maint.matUnload': '退丝',
            'maint.matStop': '停止',
            'maint.working': '正在进行…',
            'maint.unknown': '未知',
            'maint.badNumber': '请输入数字，小数点用“.”。',
            'maint.notMoved': '打印机没有移动。',
            'maint.levelingFailed': '调平模式没有改变。',
            'maint.matSaved': '材料已保存。',
            'maint.matNotSaved': '材料没有保存。',
            'maint.matDone': '完成。',
            'maint.matFailed': '装入或退出材料失败'
        },
        it: {
            'maint.open': 'Manutenzione',
            'maint.title': 'Manutenzione della stampante',
            'maint.tabCalibrate': 'Ugello e piatto',
            'maint.tabMaterial': 'Materiale',
            'maint.nozzle': 'Ugello',
            'maint.curHeight': 'Altezza attuale (mm)',
            'maint.setHeight': 'Altezza dell\'ugello (mm)',
            'maint.heightPlaceholder': 'mm',
            'maint.moveTo': 'Sposta a',
            'maint.stepUp': 'Un passo su',
            'maint.stepDown': 'Un passo giù',
            'maint.jogUp': 'Tieni premuto per salire',
            'maint.jogDown': 'Tieni premuto per scendere',
            'maint.setNozzleHeight': 'Imposta l\'altezza dell\'ugello',
            'maint.nozzleAuto': 'Calibra l\'altezza dell\'ugello automaticamente',
            'maint.platform': 'Livelli del piatto',
            'maint.point': 'Punto',
            'maint.go': 'Vai',
            'maint.leveling': 'Sposta al livello del punto',
            'maint.platRead': 'Leggi i livelli',
            'maint.save': 'Salva altezza e livelli',
            'maint.platAuto': 'Calibra il piatto automaticamente',
            'maint.matType': 'Materiale',
            'maint.matAbs': 'ABS',
            'maint.matPla': 'PLA',
            'maint.matOther': 'Altro',
            'maint.matWeight': 'Grammi',
            'maint.matSave': 'Salva il materiale',
            'maint.matLoad': 'Carica',
            'maint.matUnload': 'Scarica',
            'maint.matStop': 'Ferma',
            'maint.working': 'In corso...',
            'maint.unknown': 'sconosciuto',
            'maint.badNumber': 'Inserisci un numero con "." come separatore decimale.',
            'maint.notMoved': 'La stampante non si è mossa.',
            'maint.levelingFailed': 'La modalità di livellamento non è cambiata.',
            'maint.matSaved': 'Il materiale è stato salvato.',
            'maint.matNotSaved': 'Il materiale non è stato salvato.',
            'maint.matDone': 'Fatto.',
            'maint.matFailed': 'Caricamento o scaricamento del materiale non riuscito'
        }
    });

    // Bounds of the commands that run longer than the bridge's own 30 s.
    var MOVETO_MS = 60000;
    var CALIBRATE_MS = 300000;
    var MATERIAL_MS = 15 * 60000;
    // Time left to the printer side between the jog's start answer and its stop request.
    var JOG_SETTLE_MS = 200;

    var UNSIGNED = /^\d+(\.\d+)?$/;
    var SIGNED = /^-?\d+(\.\d+)?$/;
    // Numbers in answers: a stream's default form, exponent included.
    var ANSWERED = /^-?\d+(\.\d+)?(e[+-]?\d+)?$/i;

    var el = {};
    var cells = [];

    function byId(id) {
        return document.getElementById(id);
    }

    function note(key, kind) {
        el.note.title = '';
        el.note.className = 'maint-note' + (kind ? ' maint-note-' + kind : '');
        if (key) {
            I18n.show(el.note, key);
        } else {
            el.note.removeAttribute('data-i18n');
            el.note.textContent = '';
        }
    }

    // A height or level of an answer, shown as the answer wrote it; anything else is "unknown".
    function showNumber(output, value) {
        if (typeof value === 'string' && ANSWERED.test(value)) {
            output.removeAttribute('data-i18n');
            output.textContent = value;
            return true;
        }
        I18n.show(output, 'maint.unknown');
        return false;
    }

    function member(result, name) {
        return result !== null && typeof result === 'object' ? result[name] : undefined;
    }

    // The field's number as text, or null (and the field marked) when it is not one.
    function numberOf(input, pattern) {
        var text = input.value.trim();
        if (!pattern.test(text)) {
            input.classList.add('invalid');
            input.setAttribute('aria-invalid', 'true');
            note('maint.badNumber', 'error');
            return null;
        }
        return text;
    }

    function clearMark(input) {
        input.classList.remove('invalid');
        input.removeAttribute('aria-invalid');
    }

    // A failure of a command of the dialog, with the answer's own words (or the missed bound).
    function failed(key, answer) {
        el.note.className = 'maint-note maint-note-error';
        Outcome.show(el.note, key, answer);
    }

    // Sends a command with its controls disabled and its busy mark shown until the answer; a
    // failure is noted, and a caller may note its own in its place.
    function run(controls, method, params, timeout, busyMark) {
        controls.forEach(function (control) {
            control.disabled = true;
            control.setAttribute('aria-busy', 'true');
        });
        if (busyMark) {
            busyMark.hidden = false;
        }
        note(null);
        return Bridge.call(method, params, timeout ? {timeout: timeout} : undefined).then(function (answer) {
            controls.forEach(function (control) {
                control.disabled = false;
                control.removeAttribute('aria-busy');
            });
            if (busyMark) {
                busyMark.hidden = true;
            }
            if (!answer.ok) {
                failed(null, answer);
            }
            return answer;
        });
    }

    // Answers that carry the nozzle's height under the given member; false is "did not move".
    function showHeightAnswer(answer, name) {
        if (answer.ok) {
            showNumber(el.curHeight, member(answer.result, name));
        } else if (!answer.timedOut && answer.result === false) {
            note('maint.notMoved', 'error');
        }
    }

    // The press-and-hold jog: one jog at a time, each start followed by exactly one stop. A press
    // while a jog still ends waits for it (the newest such press only).
    var Jog = (function () {
        var state = 'idle'; // idle, starting, running, stopping
        var held = false; // the press of the current jog lasts
        var answeredAt = 0;
        var queued = null; // {direction, held} of a press that waits
        var waiters = [];

        function stop() {
            if (state !== 'running') {
                return;
            }
            state = 'stopping';
            Bridge.call('async_nozzle_move_stop').then(function (answer) {
                state = 'idle';
                if (answer.ok) {
                    showNumber(el.curHeight, member(answer.result, 'curheight'));
                }
                if (queued !== null) {
                    var next = queued;
                    queued = null;
                    begin(next.direction, next.held);
                    return;
                }
                var list = waiters;
                waiters = [];
                list.forEach(function (fn) { fn(); });
            });
        }

        function stopSoon() {
            setTimeout(stop, Math.max(0, answeredAt + JOG_SETTLE_MS - Date.now()));
        }

        function begin(direction, stillHeld) {
            state = 'starting';
            held = stillHeld;
            Bridge.call('async_nozzle_move_start', {direction: direction}).then(function () {
                state = 'running';
                answeredAt = Date.now();
                if (!held) {
                    stopSoon();
                }
            });
        }

        function press(direction) {
            if (state === 'idle') {
                begin(direction, true);
            } else if (!held) {
                queued = {direction: direction, held: true};
            }
        }

        function release() {
            if (queued !== null) {
                queued.held = false;
            }
            if (held) {
                held = false;
                if (state === 'running') {
                    stopSoon();
                }
            }
        }

        // Lets go of everything (a waiting press is dropped); resolves once no jog runs.
        function end() {
            queued = null;
            release();
            if (state === 'idle') {
                return Promise.resolve();
            }
            return new Promise(function (resolve) { waiters.push(resolve); });
        }

        return {press: press, release: release, end: end};
    })();

    function isOpen() {
        return !el.dialog.hidden;
    }

    function showSection(material) {
        var wasMaterial = !el.material.hidden;
        el.calibrate.hidden = material;
        el.material.hidden = !material;
        el.tabCalibrate.setAttribute('aria-selected', material ? 'false' : 'true');
        el.tabMaterial.setAttribute('aria-selected', material ? 'true' : 'false');
        if (material && !wasMaterial) {
            Bridge.call('async_init_color');
        }
    }

    function fillGrid(answer) {
        if (!answer.ok) {
            return;
        }
        cells.forEach(function (cell, index) {
            var value = member(answer.result, 'pos' + (index + 1));
            clearMark(cell.input);
            if (typeof value === 'string' && ANSWERED.test(value)) {
                cell.input.value = value;
                cell.input.removeAttribute('data-i18n-placeholder');
                cell.input.placeholder = '';
            } else {
                cell.input.value = '';
                cell.input.setAttribute('data-i18n-placeholder', 'maint.unknown');
                cell.input.placeholder = I18n.t('maint.unknown');
            }
        });
    }

    function readGrid() {
        return run([el.platRead], 'async_plat_read_param').then(fillGrid);
    }

    function open() {
        if (isOpen()) {
            return;
        }
        note(null);
        showSection(false);
        el.dialog.hidden = false;
        var latest = Status.latest();
        if (el.height.value.trim() === '' && latest && UNSIGNED.test(String(latest.m_dNozzleHeight))) {
            el.height.value = latest.m_dNozzleHeight;
        }
        Bridge.call('async_enter_page_calibrate').then(readGrid);
        el.close.focus();
    }

    function close() {
        if (!isOpen()) {
            return;
        }
        el.dialog.hidden = true;
        el.open.focus();
        Jog.end().then(function () { Bridge.call('async_exit_page'); });
    }

    function moveTo() {
        var pos = numberOf(el.movetoPos, UNSIGNED);
        if (pos !== null) {
            run([el.moveto], 'async_nozzle_moveto', {pos: pos}, MOVETO_MS).then(function (answer) {
                showHeightAnswer(answer, 'pos');
            });
        }
    }

    function step(button, method) {
        run([button], method).then(function (answer) { showHeightAnswer(answer, 'pos'); });
    }

    function setHeight() {
        var height = numberOf(el.height, UNSIGNED);
        if (height !== null) {
            // The printer side shows the outcome itself.
            run([el.setHeight], 'async_set_nozzleheight', {height: height}).then(function (answer) {
                if (answer.ok) {
                    showNumber(el.setHeightOut, height);
                }
            });
        }
    }

    function nozzleAuto() {
        run([el.nozzleAuto], 'async_calibrate_nozzle_auto', null, CALIBRATE_MS).then(function (answer) {
            // false comes with the printer side's own popup.
            if (answer.ok) {
                if (showNumber(el.setHeightOut, member(answer.result, 'setheight'))) {
                    el.height.value = answer.result.setheight;
                    clearMark(el.height);
                }
                showNumber(el.curHeight, member(answer.result, 'curheight'));
            }
        });
    }

    function platMove(cell, index) {
        var level = numberOf(cell.input, SIGNED);
        if (level !== null) {
            run([cell.go], 'async_plat_move', {pos: String(index + 1), level: level}).then(function (answer) {
                showHeightAnswer(answer, 'curheight');
            });
        }
    }

    function setLeveling() {
        var on = el.leveling.checked;
        run([el.leveling], 'async_set_leveling', {set: on ? '1' : '0'}).then(function (answer) {
            if (!answer.ok) {
                el.leveling.checked = !on;
                if (!answer.timedOut) {
                    note('maint.levelingFailed', 'error');
                }
            }
        });
    }

    function save() {
        var params = {height: numberOf(el.height, UNSIGNED)};
        var complete = params.height !== null;
        cells.forEach(function (cell, index) {
            params['pos' + (index + 1)] = numberOf(cell.input, SIGNED);
            complete = complete && params['pos' + (index + 1)] !== null;
        });
        if (complete) {
            // Both outcomes come with the printer side's own popup.
            run([el.save], 'async_save_nozzleheight_platlevel', params).then(function (answer) {
                if (answer.ok) {
                    showNumber(el.setHeightOut, params.height);
                }
            });
        }
    }

    function platAuto() {
        run([el.platAuto], 'async_calibrate_plat_auto', null, CALIBRATE_MS).then(function (answer) {
            // Success or failure comes as the printer side's popup; the answer carries the height.
            if (!answer.timedOut) {
                showNumber(el.curHeight, member(answer.result, 'curheight'));
                readGrid();
            }
        });
    }

    function saveMaterial() {
        var weight = numberOf(el.matWeight, UNSIGNED);
        if (weight !== null) {
            run([el.matSave], 'async_material_save_param', {type: el.matType.value, weight: weight})
                .then(function (answer) {
                    if (!answer.timedOut) {
                        note(answer.ok ? 'maint.matSaved' : 'maint.matNotSaved', answer.ok ? 'success' : 'error');
                    }
                });
        }
    }

    function material(method) {
        run([el.matLoad, el.matUnload], method, null, MATERIAL_MS, el.matBusy).then(function (answer) {
            if (!answer.timedOut) {
                if (answer.ok) {
                    note('maint.matDone', 'success');
                } else {
                    failed('maint.matFailed', answer);
                }
            }
        });
    }

    function buildGrid() {
        for (var i = 0; i < 9; ++i) {
            var box = document.createElement('div');
            box.className = 'maint-cell';
            var label = document.createElement('span');
            label.className = 'maint-cell-label';
            label.textContent = String(i + 1);
            var input = document.createElement('input');
            input.type = 'text';
            input.id = 'maint-pos' + (i + 1);
            input.setAttribute('inputmode', 'decimal');
            var go = document.createElement('button');
            go.type = 'button';
            go.id = 'maint-go' + (i + 1);
            I18n.show(go, 'maint.go');
            box.appendChild(label);
            box.appendChild(input);
            box.appendChild(go);
            el.grid.appendChild(box);
            cells.push({input: input, go: go});
        }
        cells.forEach(function (cell, index) {
            cell.go.addEventListener('click', function () { platMove(cell, index); });
        });
    }

    function on(node, type, fn) {
        node.addEventListener(type, function (event) { Log.guard('Maintenance ' + type, fn, [event]); });
    }

    function start() {
        var ids = {
            open: 'maint-open', dialog: 'maint-dialog', close: 'maint-close',
            tabCalibrate: 'maint-tab-calibrate', tabMaterial: 'maint-tab-material', calibrate: 'maint-calibrate',
            material: 'maint-material', curHeight: 'maint-curheight', setHeightOut: 'maint-setheight',
            movetoPos: 'maint-moveto-pos', moveto: 'maint-moveto', stepUp: 'maint-step-up',
            stepDown: 'maint-step-down', height: 'maint-height', setHeight: 'maint-set-height',
            nozzleAuto: 'maint-nozzle-auto', grid: 'maint-grid', leveling: 'maint-leveling',
            platRead: 'maint-plat-read', save: 'maint-save', platAuto: 'maint-plat-auto', matType: 'maint-mat-type',
            matWeight: 'maint-mat-weight', matSave: 'maint-mat-save', matLoad: 'maint-mat-load',
            matUnload: 'maint-mat-unload', matStop: 'maint-mat-stop', matBusy: 'maint-mat-busy', note: 'maint-note'
        };
        var missing = Object.keys(ids).filter(function (key) { return !(el[key] = byId(ids[key])); });
        if (missing.length) {
            Log.note('Maintenance', 'the dialog lacks ' + missing.join(', '));
            return;
        }
        buildGrid();
        on(el.open, 'click', open);
        on(el.close, 'click', close);
        Escape.add(el.dialog, close);
        on(el.tabCalibrate, 'click', function () { showSection(false); });
        on(el.tabMaterial, 'click', function () { showSection(true); });
        on(el.moveto, 'click', moveTo);
        on(el.stepUp, 'click', function () { step(el.stepUp, 'async_nozzle_moveup'); });
        on(el.stepDown, 'click', function () { step(el.stepDown, 'async_nozzle_movedown'); });
        on(el.setHeight, 'click', setHeight);
        on(el.nozzleAuto, 'click', nozzleAuto);
        on(el.leveling, 'change', setLeveling);
        on(el.platRead, 'click', readGrid);
        on(el.save, 'click', save);
        on(el.platAuto, 'click', platAuto);
        on(el.matSave, 'click', saveMaterial);
        on(el.matLoad, 'click', function () { material('async_material_extrude'); });
        on(el.matUnload, 'click', function () { material('async_material_evacuate'); });
        on(el.matStop, 'click', function () { run([el.matStop], 'async_material_stop_puzzle'); });
        on(el.dialog, 'input', function (event) {
            if (event.target.tagName === 'INPUT') {
                clearMark(event.target);
            }
        });

        Array.prototype.forEach.call(el.dialog.querySelectorAll('.maint-jog'), function (button) {
            on(button, 'mousedown', function (event) {
                if (event.button === 0) {
                    event.preventDefault();
                    Jog.press(button.getAttribute('data-direction'));
                }
            });
        });
        // A jog ends however the button is let go: anywhere in the window, by leaving the window or
        // by the window losing the focus.
        on(window, 'mouseup', function (event) {
            if (event.button === 0) {
                Jog.release();
            }
        });
        // Leaving the window reads as moving onto nothing, or onto the root element, which the
        // body covers everywhere inside the window.
        on(document, 'mouseout', function (event) {
            if (!event.relatedTarget || event.relatedTarget === document.documentElement) {
                Jog.release();
            }
        });
        on(window, 'blur', Jog.release);
        on(document, 'visibilitychange', function () {
            if (document.hidden) {
                Jog.release();
            }
        });

        Status.on(function (snapshot) {
            if (snapshot.m_dNozzleCurHeight !== undefined) {
                showNumber(el.curHeight, snapshot.m_dNozzleCurHeight);
            }
        });
    }

    start();

    return {open: open, close: close, isOpen: isOpen};
})();
