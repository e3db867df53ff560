// The model view of the main page: the tool bar on the left (files, editing, units, the
// manipulator and the camera views) and the model panel at the bottom right (the model counts and
// the rotate, scale and move forms).
//
// What the controls allow follows the program's model state: SYNC.model and
// SYNC.canReturnBackAStep, and the loading, saving and repair flags of the status snapshot. A
// control stays disabled while its command waits for an answer. A command that fails shows a note;
// "async_merge" answers true on the failure channel, which Bridge counts as done. The forms send
// nothing but numbers, because the program gives no answer at all to an empty amount.
(function () {
    'use strict';

    I18n.register('model-view', {
        en: {
            'model-view.group.file': 'File',
            'model-view.group.edit': 'Edit',
            'model-view.group.units': 'Units',
            'model-view.group.manipulator': 'Manipulator',
            'model-view.group.view': 'View',
            'model-view.open': 'Open',
            'model-view.recent': 'Recent',
            'model-view.noRecent': 'No recent files',
            'model-view.save': 'Save',
            'model-view.loading': 'Loading',
            'model-view.undo': 'Undo',
            'model-view.reset': 'Reset all',
            'model-view.delete': 'Delete',
            'model-view.merge': 'Merge',
            'model-view.repair': 'Repair',
            'model-view.place': 'Place',
            'model-view.mirror': 'Mirror',
            'model-view.mm': 'mm',
            'model-view.inch': 'inch',
            'model-view.rotate': 'Rotate',
            'model-view.move': 'Move',
            'model-view.scale': 'Scale',
            'model-view.none': 'None',
            'model-view.view.front': 'Front',
            'model-view.view.right': 'Right',
            'model-view.view.left': 'Left',
            'model-view.view.back': 'Back',
            'model-view.view.bottom': 'Bottom',
            'model-view.view.top': 'Top',
            'model-view.view.free': 'Free view',
            'model-view.panel.title': 'Models',
            'model-view.panel.hide': 'Hide the model panel',
            'model-view.panel.show': 'Show the model panel',
            'model-view.visible': 'Visible',
            'model-view.selected': 'Selected',
            'model-view.all': 'All',
            'model-view.angle': 'Angle (°)',
            'model-view.factor': 'Factor',
            'model-view.distance': 'Distance (mm)',
            'model-view.apply': 'Apply',
            'model-view.needWhole': 'Enter a whole number.',
            'model-view.needFactor': 'Enter a number above 0.'
        },
        zh: {
            'model-view.group.file': '文件',
            'model-view.group.edit': '编辑',
            'model-view.group.units': '单位',
            'model-view.group.manipulator': '操作手柄',
            'model-view.group.view': '视图',
            'model-view.open': '打开',
            'model-view.recent': '最近',
            'model-view.noRecent': '没有最近的文件',
            'model-view.save': '保存',
            'model-view.loading': '正在加载',
            'model-view.undo': '撤销',
            'model-view.reset': '全部复位',
            'model-view.delete': '删除',
            'model-view.merge': '合并',
            'model-view.repair': '修复',
            'model-view.place': '自动摆放',
            'model-view.mirror': '镜像',
            'model-view.mm': '毫米',
            'model-view.inch': '英寸',
            'model-view.rotate': '旋转',
            'model-view.move': '移动',
            'model-view.scale': '缩放',
            'model-view.none': '无',
            'model-view.view.front': '前视',
            'model-view.view.right': '右视',
            'model-view.view.left': '左视',
            'model-view.view.back': '后视',
            'model-view.view.bottom': '底视',
            'model-view.view.top': '顶视',
            'model-view.view.free': '自由视角',
            'model-view.panel.title': '模型',
            'model-view.panel.hide': '隐藏模型面板',
            'model-view.panel.show': '显示模型面板',
            'model-view.visible': '可见',
            'model-view.selected': '已选',
            'model-view.all': '全部',
            'model-view.angle': '角度 (°)',
            'model-view.factor': '比例',
            'model-view.distance': '距离 (毫米)',
            'model-view.apply': '应用',
            'model-view.needWhole': '请输入整数。',
            'model-view.needFactor': '请输入大于 0 的数。'
        },
        it: {
            'model-view.group.file': 'File',
            'model-view.group.edit': 'Modifica',
            'model-view.group.units': 'Unità',
            'model-view.group.manipulator': 'Manipolatore',
            'model-view.group.view': 'Vista',
            'model-view.open': 'Apri',
            'model-view.recent': 'Recenti',
            'model-view.noRecent': 'Nessun file recente',
            'model-view.save': 'Salva',
            'model-view.loading': 'Caricamento',
            'model-view.undo': 'Annulla',
            'model-view.reset': 'Ripristina',
            'model-view.delete': 'Elimina',
            'model-view.merge': 'Unisci',
            'model-view.repair': 'Ripara',
            'model-view.place': 'Disponi',
            'model-view.mirror': 'Specchia',
            'model-view.mm': 'mm',
            'model-view.inch': 'pollici',
            'model-view.rotate': 'Ruota',
            'model-view.move': 'Sposta',
            'model-view.scale': 'Scala',
            'model-view.none': 'Nessuno',
            'model-view.view.front': 'Fronte',
            'model-view.view.right': 'Destra',
            'model-view.view.left': 'Sinistra',
            'model-view.view.back': 'Retro',
            'model-view.view.bottom': 'Sotto',
            'model-view.view.top': 'Sopra',
            'model-view.view.free': 'Vista libera',
            'model-view.panel.title': 'Modelli',
            'model-view.panel.hide': 'Nascondi il pannello dei modelli',
            'model-view.panel.show': 'Mostra il pannello dei modelli',
            'model-view.visible': 'Visibili',
            'model-view.selected': 'Selezionati',
            'model-view.all': 'Tutti',
            'model-view.angle': 'Angolo (°)',
            'model-view.factor': 'Fattore',
            'model-view.distance': 'Distanza (mm)',
            'model-view.apply': 'Applica',
            'model-view.needWhole': 'Inserire un numero intero.',
            'model-view.needFactor': 'Inserire un numero maggiore di 0.'
        }
    });

    // The file dialog of "async_load_stl" answers when the user closes it.
    var DIALOG_MS = 10 * 60 * 1000;
    // "async_fixed" answers when the repair ends; the status snapshot shows it running meanwhile.
    var REPAIR_MS = 10 * 60 * 1000;

    var model = {have: false, selected: false, selectedCount: 0, visibleCount: 0, canUndo: false};
    var flags = {saving: false, fixing: false};
    var waiting = {};

    function byId(id) {
        return document.getElementById(id);
    }

    function each(selector, fn) {
        Array.prototype.forEach.call(document.querySelectorAll(selector), fn);
    }

    // What the model state allows, by control.
    var ALLOWED = {
        'mv-save': function () { return model.have; },
        'mv-place': function () { return model.have; },
        'mv-reset': function () { return model.have; },
        'mv-delete': function () { return model.selected; },
        'mv-mirror': function () { return model.selected; },
        'mv-repair': function () { return model.selected && !flags.fixing; },
        'mv-merge': function () { return model.visibleCount >= 2; },
        'mv-undo': function () { return model.canUndo; }
    };

    function update() {
        each('#mv-toolbar button', function (button) {
            var allowed = ALLOWED[button.id];
            button.disabled = waiting[button.id] === true || (allowed !== undefined && !allowed());
        });
        each('#mv-panel .mv-form', function (form) {
            form.querySelector('fieldset').disabled = !model.selected;
            form.querySelector('button[type="submit"]').disabled = waiting[form.id] === true;
        });
        mark(byId('mv-save'), flags.saving);
        mark(byId('mv-repair'), flags.fixing);
        byId('mv-visible').textContent = String(model.visibleCount);
        byId('mv-selected').textContent = String(model.selectedCount);
    }

    function mark(control, busy) {
        control.classList.toggle('mv-busy', busy);
        control.setAttribute('aria-busy', busy ? 'true' : 'false');
    }

    // Sends the command for a control (a tool bar button or a form), which stays disabled until the
    // answer comes; a failure or a missed bound is told in a note. options: timeout (ms), label (the
    // key of the action's name in the note).
    function send(control, method, params, options) {
        var opts = options || {};
        waiting[control.id] = true;
        update();
        return Bridge.call(method, params, {timeout: opts.timeout}).then(function (answer) {
            delete waiting[control.id];
            update();
            if (!answer.ok) {
                failed(method, answer, opts);
            }
            return answer;
        });
    }

    function failed(method, answer, opts) {
        Log.note('ModelView', method + ' failed: ' + (answer.timedOut ? 'no answer' : answer.text));
        Outcome.toast(I18n.t(opts.label), null, answer);
    }

    function labelOf(button) {
        return button.getAttribute('data-i18n');
    }

    function onClick(id, fn) {
        byId(id).addEventListener('click', function (event) {
            Log.guard('ModelView ' + id, fn, [event.currentTarget]);
        });
    }

    // Tool bar commands without parameters.
    [
        ['mv-open', 'async_load_stl', {timeout: DIALOG_MS}],
        ['mv-save', 'async_save_stl'],
        ['mv-undo', 'async_back_previous_step'],
        ['mv-reset', 'async_back_init'],
        ['mv-delete', 'async_delete_model'],
        ['mv-merge', 'async_merge'],
        ['mv-repair', 'async_fixed', {timeout: REPAIR_MS}],
        ['mv-place', 'async_fit'],
        ['mv-mirror', 'async_mirror'],
        ['mv-mm', 'async_to_mm'],
        ['mv-inch', 'async_to_inch'],
        ['mv-view-free', 'async_free_view']
    ].forEach(function (row) {
        onClick(row[0], function (button) {
            send(button, row[1], undefined, Object.assign({label: labelOf(button)}, row[2]));
        });
    });

    // The manipulator: the button of the mode the program took is pressed.
    [
        ['mv-mode-rotate', 'async_rotate_active'],
        ['mv-mode-move', 'async_move_active'],
        ['mv-mode-scale', 'async_zoom_active'],
        ['mv-mode-none', 'async_unactive']
    ].forEach(function (row) {
        onClick(row[0], function (button) {
            send(button, row[1], undefined, {label: labelOf(button)}).then(function (answer) {
                if (answer.ok) {
                    each('#mv-toolbar [id^="mv-mode-"]', function (other) {
                        other.setAttribute('aria-pressed', other === button ? 'true' : 'false');
                    });
                }
            });
        });
    });

    each('#mv-toolbar [data-view]', function (button) {
        onClick(button.id, function () {
            send(button, 'async_change_view', {nView: button.getAttribute('data-view')}, {label: labelOf(button)});
        });
    });

    // Recent files: a menu of the program's list, newest first.
    var recentButton = byId('mv-recent');
    var recentMenu = byId('mv-recent-menu');

    function closeRecent() {
        recentMenu.hidden = true;
        recentButton.setAttribute('aria-expanded', 'false');
        recentMenu.textContent = '';
    }

    function menuItem(text, path) {
        var item = document.createElement('button');
        item.type = 'button';
        item.className = 'mv-menu-item';
        item.setAttribute('role', 'menuitem');
        if (path === undefined) {
            item.textContent = text;
            item.disabled = true;
            return item;
        }
        // A path too long for the menu loses the middle of its folders, never its file name.
        var cut = path.lastIndexOf('/') + 1;
        var folder = document.createElement('span');
        folder.className = 'mv-path-folder';
        folder.textContent = path.slice(0, cut);
        var name = document.createElement('span');
        name.className = 'mv-path-name';
        name.textContent = path.slice(cut);
        item.append(folder, name);
        item.title = path;
        item.addEventListener('click', function () {
            closeRecent();
            send(recentButton, 'async_load_recentfile', {path: path},
                 {label: 'model-view.recent'});
        });
        return item;
    }

    function openRecent(text) {
        var paths = text.split('|').filter(function (path) { return path !== ''; });
        recentMenu.textContent = '';
        if (paths.length === 0) {
            recentMenu.appendChild(menuItem(I18n.t('model-view.noRecent')));
        }
        paths.forEach(function (path) { recentMenu.appendChild(menuItem(path, path)); });
        var screens = byId('screens').getBoundingClientRect();
        var toolbar = byId('mv-toolbar').getBoundingClientRect();
        var button = recentButton.getBoundingClientRect();
        recentMenu.style.left = Math.round(toolbar.right - screens.left + 6) + 'px';
        recentMenu.style.top = Math.round(button.top - screens.top) + 'px';
        recentMenu.hidden = false;
        recentButton.setAttribute('aria-expanded', 'true');
    }

    onClick('mv-recent', function () {
        if (!recentMenu.hidden) {
            closeRecent();
            return;
        }
        send(recentButton, 'async_get_recentfile', undefined, {label: 'model-view.recent'}).then(function (answer) {
            if (!answer.ok) {
                return;
            }
            if (answer.result === null || typeof answer.result !== 'object' || typeof answer.result.path !== 'string') {
                failed('async_get_recentfile', {timedOut: false, text: answer.text}, {label: 'model-view.recent'});
                return;
            }
            openRecent(answer.result.path);
        });
    });

    document.addEventListener('mousedown', function (event) {
        if (!recentMenu.hidden && !recentMenu.contains(event.target) && !recentButton.contains(event.target)) {
            closeRecent();
        }
    });
    Escape.add(recentMenu, closeRecent);
    window.addEventListener('resize', closeRecent);

    // The forms. An amount that is no number is marked and nothing is sent.
    function wholeNumber(text) {
        var value = text.trim();
        return /^[+-]?\d+$/.test(value) ? String(parseInt(value, 10)) : null;
    }

    function factor(text) {
        var value = text.trim();
        if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(value) || !(Number(value) > 0)) {
            return null;
        }
        return String(Number(value));
    }

    function showInvalid(form, invalid) {
        var field = form.querySelector('input[name="amount"]');
        field.classList.toggle('mv-invalid', invalid);
        field.setAttribute('aria-invalid', invalid ? 'true' : 'false');
        form.querySelector('.mv-hint').hidden = !invalid;
    }

    [
        ['mv-rotate', 'async_rotate', 'nAngle', wholeNumber, 'model-view.rotate'],
        ['mv-scale', 'async_zoom', 'fZoom', factor, 'model-view.scale'],
        ['mv-move', 'async_move', 'nMove', wholeNumber, 'model-view.move']
    ].forEach(function (row) {
        var form = byId(row[0]);
        form.addEventListener('submit', function (event) {
            event.preventDefault();
            Log.guard('ModelView ' + row[0], function () {
                var amount = row[3](form.querySelector('input[name="amount"]').value);
                showInvalid(form, amount === null);
                if (amount === null) {
                    return;
                }
                var axis = form.querySelector('input[name="axis"]:checked');
                var params = {nAxis: axis ? axis.value : '0'};
                params[row[2]] = amount;
                send(form, row[1], params, {label: row[4]});
            });
        });
        form.querySelector('input[name="amount"]').addEventListener('input', function () {
            showInvalid(form, false);
        });
    });

    // Pointing at an axis lights its handle in the 3D view.
    each('#mv-panel .mv-axis', function (choice) {
        choice.addEventListener('mouseenter', function () {
            if (choice.closest('fieldset').disabled) {
                return;
            }
            var axis = choice.getAttribute('data-axis');
            Bridge.call('async_axis_lighton', {nAxis: axis}).then(function (answer) {
                if (!answer.ok) {
                    Log.note('ModelView', 'async_axis_lighton ' + axis + ' failed: ' + answer.text);
                }
            });
        });
    });

    function lightAxis(axis) {
        each('#mv-panel .mv-axis', function (choice) {
            choice.classList.toggle('mv-lit', choice.getAttribute('data-axis') === axis);
        });
    }

    // The panel folds down to its title row and comes up again.
    var panelBody = byId('mv-panel-body');
    var panelToggle = byId('mv-panel-toggle');

    function showPanel(shown) {
        panelBody.hidden = !shown;
        panelToggle.setAttribute('aria-expanded', shown ? 'true' : 'false');
        panelToggle.setAttribute('data-i18n-title', shown ? 'model-view.panel.hide' : 'model-view.panel.show');
        I18n.translate(panelToggle);
    }

    onClick('mv-panel-toggle', function () { showPanel(panelBody.hidden); });

    // The printer panel above keeps clear of this panel: its top (within the screens) is published
    // as --models-top whenever the panel or the window changes size.
    var panel = byId('mv-panel');

    function publishTop() {
        var top = panel.getBoundingClientRect().top - byId('screens').getBoundingClientRect().top;
        document.documentElement.style.setProperty('--models-top', Math.round(top) + 'px');
    }

    new ResizeObserver(function () { Log.guard('ModelView top', publishTop, []); }).observe(panel);
    window.addEventListener('resize', function () { Log.guard('ModelView top', publishTop, []); });

    // Loading, saving and repairing as the status snapshot tells them.
    function isSet(value) {
        var number = Number(value);
        return typeof value === 'string' && value !== '' && isFinite(number) && number !== 0;
    }

    Status.on(function (snapshot) {
        var loading = isSet(snapshot.m_bOpen3DModeling);
        byId('mv-load').hidden = !loading;
        if (loading) {
            var done = Number(snapshot.m_nOpen3DModel_CurFace);
            var total = Number(snapshot.m_nOpen3DModel_TotalFacet);
            var percent = total > 0 && done > 0 ? Math.min(100, Math.floor(done * 100 / total)) : 0;
            byId('mv-load-bar').value = percent;
            byId('mv-load-text').textContent = percent + ' %';
        }
        flags.saving = isSet(snapshot.m_bSave3DModeling);
        flags.fixing = isSet(snapshot.m_bFix);
        update();
    });

    function count(value) {
        var number = parseInt(value, 10);
        return number > 0 ? number : 0;
    }

    // The program's calls; each takes texts and copes with missing ones.
    SYNC.model = function (haveModel, hasSelected, selectedCount, visibleCount) {
        model.have = String(haveModel) === '1';
        model.selected = String(hasSelected) === '1';
        model.selectedCount = count(selectedCount);
        model.visibleCount = count(visibleCount);
        update();
    };
    SYNC.canReturnBackAStep = function (canUndo) {
        model.canUndo = String(canUndo) === '1';
        update();
    };
    SYNC.axisLightOn = function (axis) {
        lightAxis(String(axis));
    };
    SYNC.axisLightOff = function () {
        lightAxis(null);
    };
    // The program runs "SliderNavBtn.up(this)();" after it has opened dropped files.
    SliderNavBtn.up = function () {
        showPanel(true);
        return function () {};
    };

    update();
})();
