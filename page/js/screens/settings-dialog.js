// The settings dialog of the main page (QvDialog): language, theme and automatic placement; the
// usage-statistics switch; the versions, the update mode and "update now"; the program folder and
// opening models; the network test and the bridge's self-test.
//
// A section asks the program for its stored values each time it is shown, and a control sends only
// when the user changes it. A control waits (disabled) for its answer; a failure puts it back to the
// stored value and shows a note. Answers of another shape show "unknown". Everything that comes
// from an answer is shown as text.
(function () {
    'use strict';

    I18n.register('settings-dialog', {
        en: {
            'settings-dialog.open': 'Settings',
            'settings-dialog.title': 'Settings',
            'settings-dialog.tab.general': 'General',
            'settings-dialog.tab.privacy': 'Privacy',
            'settings-dialog.tab.update': 'Update',
            'settings-dialog.tab.files': 'Files',
            'settings-dialog.tab.diagnostics': 'Diagnostics',
            'settings-dialog.language': 'Language',
            'settings-dialog.language.en': 'English',
            'settings-dialog.language.zh': '中文',
            'settings-dialog.language.it': 'Italiano',
            'settings-dialog.theme': 'Theme',
            'settings-dialog.theme.default': 'Light',
            'settings-dialog.theme.one': 'Dark',
            'settings-dialog.placement': 'Placement',
            'settings-dialog.autoplace': 'Place new models automatically',
            'settings-dialog.send': 'Send usage statistics (with a user id and the printer\'s serial number and model)',
            'settings-dialog.nextStart': 'A change takes effect at the next start.',
            'settings-dialog.updatedTo': 'Updated to',
            'settings-dialog.curver': 'Running version',
            'settings-dialog.newver': 'Newest version',
            'settings-dialog.noNewVersion': 'no new version',
            'settings-dialog.mode': 'When an update is ready',
            'settings-dialog.mode.auto': 'Ask me at start (automatic)',
            'settings-dialog.mode.man': 'Only when I ask (manual)',
            'settings-dialog.updateNow': 'Update now',
            'settings-dialog.folder': 'Program folder',
            'settings-dialog.openFolder': 'Open models from this folder',
            'settings-dialog.modelPath': 'Model file',
            'settings-dialog.openFile': 'Open',
            'settings-dialog.needPath': 'Enter the path of a model file.',
            'settings-dialog.net': 'Network test',
            'settings-dialog.address': 'Address',
            'settings-dialog.test': 'Test',
            'settings-dialog.needAddress': 'Enter an http or https address.',
            'settings-dialog.result': 'Result:',
            'settings-dialog.testing': 'testing…',
            'settings-dialog.reachable': 'reachable',
            'settings-dialog.notReachable': 'not reachable',
            'settings-dialog.reachableStatus': 'reachable (HTTP {status})',
            'settings-dialog.selftest': 'Bridge self-test',
            'settings-dialog.run': 'Run',
            'settings-dialog.open.query': 'open',
            'settings-dialog.closed': 'closed',
            'settings-dialog.unknown': 'unknown'
        },
        zh: {
            'settings-dialog.open': '设置',
            'settings-dialog.title': '设置',
            'settings-dialog.tab.general': '常规',
            'settings-dialog.tab.privacy': '隐私',
            'settings-dialog.tab.update': '更新',
            'settings-dialog.tab.files': '文件',
            'settings-dialog.tab.diagnostics': '诊断',
            'settings-dialog.language': '语言',
            'settings-dialog.language.en': 'English',
            'settings-dialog.language.zh': '中文',
            'settings-dialog.language.it': 'Italiano',
            'settings-dialog.theme': '主题',
            'settings-dialog.theme.default': '浅色',
            'settings-dialog.theme.one': '深色',
            'settings-dialog.placement': '摆放',
            'settings-dialog.autoplace': '自动摆放新模型',
            'settings-dialog.send': '发送使用统计（含用户标识以及打印机的序列号和型号）',
            'settings-dialog.nextStart': '更改在下次启动时生效。',
            'settings-dialog.updatedTo': '已更新到',
            'settings-dialog.curver': '当前版本',
            'settings-dialog.newver': '最新版本',
            'settings-dialog.noNewVersion': '没有新版本',
            'settings-dialog.mode': '有可用更新时',
            'settings-dialog.mode.auto': '启动时询问我（自动）',
            'settings-dialog.mode.man': '仅在我要求时（手动）',
            'settings-dialog.updateNow': '立即更新',
            'settings-dialog.folder': '程序文件夹',
            'settings-dialog.openFolder': '从此文件夹打开模型',
            'settings-dialog.modelPath': '模型文件',
            'settings-dialog.openFile': '打开',
            'settings-dialog.needPath': '请输入模型文件的路径。',
            'settings-dialog.net': '网络测试',
            'settings-dialog.address': '地址',
            'settings-dialog.test': '测试',
            'settings-dialog.needAddress': '请输入 http 或 https 地址。',
            'settings-dialog.result': '结果：',
            'settings-dialog.testing': '正在测试…',
            'settings-dialog.reachable': '可以访问',
            'settings-dialog.notReachable': '无法访问',
            'settings-dialog.reachableStatus': '可以访问（HTTP {status}）',
            'settings-dialog.selftest': '通信自检',
            'settings-dialog.run': '运行',
            'settings-dialog.open.query': '进行中',
            'settings-dialog.closed': '已结束',
            'settings-dialog.unknown': '未知'
        },
        it: {
            'settings-dialog.open': 'Impostazioni',
            'settings-dialog.title': 'Impostazioni',
            'settings-dialog.tab.general': 'Generale',
            'settings-dialog.tab.privacy': 'Privacy',
            'settings-dialog.tab.update': 'Aggiornamento',
            'settings-dialog.tab.files': 'File',
            'settings-dialog.tab.diagnostics': 'Diagnostica',
            'settings-dialog.language': 'Lingua',
            'settings-dialog.language.en': 'English',
            'settings-dialog.language.zh': '中文',
            'settings-dialog.language.it': 'Italiano',
            'settings-dialog.theme': 'Tema',
            'settings-dialog.theme.default': 'Chiaro',
            'settings-dialog.theme.one': 'Scuro',
            'settings-dialog.placement': 'Disposizione',
            'settings-dialog.autoplace': 'Disponi automaticamente i nuovi modelli',
            'settings-dialog.send': 'Invia statistiche d\'uso (con un identificativo utente e il numero di serie e il modello della stampante)',
            'settings-dialog.nextStart': 'La modifica vale dal prossimo avvio.',
            'settings-dialog.updatedTo': 'Aggiornato alla versione',
            'settings-dialog.curver': 'Versione in uso',
            'settings-dialog.newver': 'Versione più recente',
            'settings-dialog.noNewVersion': 'nessuna nuova versione',
            'settings-dialog.mode': 'Quando un aggiornamento è pronto',
            'settings-dialog.mode.auto': 'Chiedimelo all\'avvio (automatico)',
            'settings-dialog.mode.man': 'Solo quando lo chiedo (manuale)',
            'settings-dialog.updateNow': 'Aggiorna ora',
            'settings-dialog.folder': 'Cartella del programma',
            'settings-dialog.openFolder': 'Apri modelli da questa cartella',
            'settings-dialog.modelPath': 'File del modello',
            'settings-dialog.openFile': 'Apri',
            'settings-dialog.needPath': 'Inserisci il percorso di un file di modello.',
            'settings-dialog.net': 'Test di rete',
            'settings-dialog.address': 'Indirizzo',
            'settings-dialog.test': 'Prova',
            'settings-dialog.needAddress': 'Inserisci un indirizzo http o https.',
            'settings-dialog.result': 'Risultato:',
            'settings-dialog.testing': 'prova in corso…',
            'settings-dialog.reachable': 'raggiungibile',
            'settings-dialog.notReachable': 'non raggiungibile',
            'settings-dialog.reachableStatus': 'raggiungibile (HTTP {status})',
            'settings-dialog.selftest': 'Autotest del collegamento',
            'settings-dialog.run': 'Avvia',
            'settings-dialog.open.query': 'aperta',
            'settings-dialog.closed': 'chiusa',
            'settings-dialog.unknown': 'sconosciuto'
        }
    });

    // The network test waits for the address to answer; a model dialog waits for the user.
    var NET_MS = 60 * 1000;
    var DIALOG_MS = 10 * 60 * 1000;

    function byId(id) {
        return document.getElementById(id);
    }

    function each(selector, fn) {
        Array.prototype.forEach.call(document.querySelectorAll(selector), fn);
    }

    function onEvent(el, type, fn) {
        el.addEventListener(type, function (event) {
            Log.guard('SettingsDialog ' + el.id, fn, [event]);
        });
    }

    // A text from an answer, shown as it came.
    function showText(el, text) {
        el.removeAttribute('data-i18n');
        el.textContent = String(text);
    }

    function failed(method, answer, labelKey) {
        Log.note('SettingsDialog', method + ' failed: ' + (answer.timedOut ? 'no answer' : answer.text));
        Outcome.toast(I18n.t(labelKey), null, answer);
    }

    // The string member of an answer's object, or null when the answer has another shape.
    function member(answer, name) {
        var result = answer.ok ? answer.result : null;
        if (result === null || typeof result !== 'object' || typeof result[name] !== 'string') {
            return null;
        }
        return result[name];
    }

    // The dialog and its sections.
    var dialog = byId('sd-dialog');
    var opener = byId('sd-open');
    var loaders = {};

    function showSection(name) {
        each('#sd-dialog [role="tab"]', function (tab) {
            var chosen = tab.getAttribute('data-section') === name;
            tab.setAttribute('aria-selected', chosen ? 'true' : 'false');
            byId(tab.getAttribute('aria-controls')).hidden = !chosen;
        });
        Log.guard('SettingsDialog load ' + name, loaders[name], []);
    }

    // updated: the program has just been updated, which the update section tells.
    function open(section, updated) {
        byId('sd-updated').hidden = !updated;
        dialog.hidden = false;
        opener.setAttribute('aria-expanded', 'true');
        showSection(section);
    }

    function close() {
        dialog.hidden = true;
        opener.setAttribute('aria-expanded', 'false');
        opener.focus();
    }

    onEvent(opener, 'click', function () { open('general', false); });
    onEvent(byId('sd-close'), 'click', close);
    Escape.add(dialog, close);
    each('#sd-dialog [role="tab"]', function (tab) {
        onEvent(tab, 'click', function () { showSection(tab.getAttribute('data-section')); });
    });

    // A group of buttons of which the pressed one is the stored value.
    function pressChoice(attribute, value) {
        each('#sd-dialog [' + attribute + ']', function (button) {
            button.setAttribute('aria-pressed', button.getAttribute(attribute) === value ? 'true' : 'false');
        });
    }

    function choiceGroup(attribute, method, param, labelKey, stored, applied) {
        each('#sd-dialog [' + attribute + ']', function (button) {
            onEvent(button, 'click', function () {
                var value = button.getAttribute(attribute);
                if (value === stored()) {
                    return;
                }
                pressChoice(attribute, value);
                var params = {};
                params[param] = value;
                Bridge.withControl(button, method, params).then(function (answer) {
                    if (answer.ok) {
                        applied(value);
                    } else {
                        failed(method, answer, labelKey);
                    }
                    pressChoice(attribute, stored());
                });
            });
        });
    }

    // Language: the program tells only the relief page, so this page switches itself.
    choiceGroup('data-language', 'async_set_language', 'language', 'settings-dialog.language',
                function () { return I18n.language(); },
                function (language) { I18n.apply(language); });

    // Theme: the program switches both pages; the stored value is the one this page shows.
    function theme() {
        return document.documentElement.getAttribute('data-theme') === 'one' ? 'color-one' : 'color-default';
    }
    choiceGroup('data-color', 'async_set_color', 'color', 'settings-dialog.theme', theme,
                function (color) { Color.change(color); });

    // A switch ("1"/"0") shown from a get command and stored by a set command. The stored value is
    // null while unknown, which the switch shows as unknown until the user sets it.
    function toggle(id, getMethod, setMethod, param, labelKey) {
        var box = byId(id);
        var state = byId(id + '-state');
        var stored = null;

        function show() {
            box.checked = stored === '1';
            box.indeterminate = stored === null;
            if (stored === null) {
                I18n.show(state, 'settings-dialog.unknown');
            } else {
                showText(state, '');
            }
        }

        onEvent(box, 'change', function () {
            var value = box.checked ? '1' : '0';
            var params = {};
            params[param] = value;
            Bridge.withControl(box, setMethod, params).then(function (answer) {
                if (answer.ok) {
                    stored = value;
                } else {
                    failed(setMethod, answer, labelKey);
                }
                show();
            });
        });

        return function load() {
            box.disabled = true;
            Bridge.call(getMethod).then(function (answer) {
                var value = member(answer, param);
                stored = value === '1' || value === '0' ? value : null;
                if (stored === null) {
                    Log.note('SettingsDialog', getMethod + ' answered ' + answer.text);
                }
                box.disabled = false;
                show();
            });
        };
    }

    var loadAutoplace = toggle('sd-autoplace', 'async_get_autoplace', 'async_set_autoplace', 'autoplace',
                               'settings-dialog.autoplace');
    loaders.general = function () {
        pressChoice('data-language', I18n.language());
        pressChoice('data-color', theme());
        loadAutoplace();
    };
    loaders.privacy = toggle('sd-send', 'async_get_privacy', 'async_set_privacy', 'send', 'settings-dialog.send');

    // Update: the versions, the mode and "update now".
    var modeSet = byId('sd-mode');
    var modeStored = null;

    function showMode() {
        each('#sd-mode input[name="sd-mode"]', function (radio) {
            radio.checked = radio.value === modeStored;
        });
        if (modeStored === null) {
            I18n.show(byId('sd-mode-state'), 'settings-dialog.unknown');
        } else {
            showText(byId('sd-mode-state'), '');
        }
    }

    each('#sd-mode input[name="sd-mode"]', function (radio) {
        onEvent(radio, 'change', function () {
            var mode = radio.value;
            modeSet.disabled = true;
            Bridge.call('async_update_setmode', {mode: mode}).then(function (answer) {
                modeSet.disabled = false;
                if (answer.ok) {
                    modeStored = mode;
                } else {
                    failed('async_update_setmode', answer, 'settings-dialog.mode');
                }
                showMode();
            });
        });
    });

    function loadVersions() {
        var curver = byId('sd-curver');
        var newver = byId('sd-newver');
        showText(curver, '');
        showText(newver, '');
        return Bridge.call('async_update_getver').then(function (answer) {
            var own = member(answer, 'curver');
            var newest = member(answer, 'newver');
            if (own === null || own === '' || newest === null) {
                Log.note('SettingsDialog', 'async_update_getver answered ' + answer.text);
                I18n.show(curver, 'settings-dialog.unknown');
                I18n.show(newver, 'settings-dialog.unknown');
                return null;
            }
            showText(curver, own);
            if (newest === '') {
                I18n.show(newver, 'settings-dialog.noNewVersion');
            } else {
                showText(newver, newest);
            }
            return own;
        });
    }

    function loadMode() {
        modeSet.disabled = true;
        Bridge.call('async_update_getmode').then(function (answer) {
            var mode = member(answer, 'mode');
            modeStored = mode === 'auto' || mode === 'man' ? mode : null;
            modeSet.disabled = false;
            showMode();
        });
    }

    loaders.update = function () {
        var updated = byId('sd-updated-version');
        showText(updated, '');
        loadVersions().then(function (own) {
            if (own === null) {
                I18n.show(updated, 'settings-dialog.unknown');
            } else {
                showText(updated, own);
            }
        });
        loadMode();
    };

    // The program asks its own questions as message boxes once the check has begun.
    onEvent(byId('sd-update-now'), 'click', function (event) {
        Bridge.withControl(event.currentTarget, 'async_update').then(function (answer) {
            if (!answer.ok) {
                failed('async_update', answer, 'settings-dialog.updateNow');
                return;
            }
            // A newer version goes on with the program's own questions; none would leave the
            // user waiting for them.
            loadVersions().then(function (own) {
                var newest = byId('sd-newver').textContent;
                if (own !== null && (newest === own || newest === I18n.t('settings-dialog.noNewVersion'))) {
                    Outcome.confirm(I18n.t('settings-dialog.updateNow'), I18n.t('settings-dialog.noNewVersion'));
                }
            });
        });
    });

    // Files: the program folder and opening models.
    var folder = '';

    loaders.files = function () {
        var dir = byId('sd-dir');
        var button = byId('sd-dir-open');
        folder = '';
        showText(dir, '');
        button.disabled = true;
        Bridge.call('async_getdir').then(function (answer) {
            var path = member(answer, 'path');
            folder = path === null ? '' : path;
            if (folder === '') {
                I18n.show(dir, 'settings-dialog.unknown');
            } else {
                showText(dir, folder);
            }
            button.disabled = folder === '';
        });
    };

    function loadModel(control, type, path, labelKey) {
        Bridge.withControl(control, 'async_loadmodel', {type: type, path: path}, {timeout: DIALOG_MS})
            .then(function (answer) {
                if (!answer.ok) {
                    failed('async_loadmodel', answer, labelKey);
                }
            });
    }

    onEvent(byId('sd-dir-open'), 'click', function (event) {
        if (folder !== '') {
            loadModel(event.currentTarget, 'path', folder, 'settings-dialog.openFolder');
        }
    });

    // A form of one text field whose value is checked before anything is sent.
    function entryForm(formId, fieldId, hintId, check, submit) {
        var form = byId(formId);
        var field = byId(fieldId);
        function mark(invalid) {
            field.setAttribute('aria-invalid', invalid ? 'true' : 'false');
            byId(hintId).hidden = !invalid;
        }
        onEvent(form, 'submit', function (event) {
            event.preventDefault();
            var value = check(field.value);
            mark(value === null);
            if (value !== null) {
                submit(form.querySelector('button[type="submit"]'), value);
            }
        });
        onEvent(field, 'input', function () { mark(false); });
    }

    entryForm('sd-file', 'sd-file-path', 'sd-file-hint',
              function (text) { return text.trim() === '' ? null : text.trim(); },
              function (button, path) { loadModel(button, 'file', path, 'settings-dialog.openFile'); });

    // Diagnostics: the network test takes only http and https addresses.
    function webAddress(text) {
        var value = text.trim();
        if (!/^https?:\/\//i.test(value)) {
            return null;
        }
        try {
            var url = new URL(value);
            return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? value : null;
        } catch (e) {
            return null;
        }
    }

    var netResult = byId('sd-net-result');
    entryForm('sd-net', 'sd-net-url', 'sd-net-hint', webAddress, function (button, address) {
        I18n.show(netResult, 'settings-dialog.testing');
        Bridge.withControl(button, 'async_test_net', {request: address}, {timeout: NET_MS}).then(function (answer) {
            var receive = member(answer, 'receive');
            var status = member(answer, 'status');
            if (receive === 'true') {
                I18n.show(netResult, 'settings-dialog.reachable');
            } else if (receive === '' && status !== null && /^\d{3}$/.test(status)) {
                // A service that answered with an error status (or nothing) is there all the same.
                showText(netResult, I18n.t('settings-dialog.reachableStatus').replace('{status}', status));
            } else if (receive === '') {
                I18n.show(netResult, 'settings-dialog.notReachable');
            } else {
                Log.note('SettingsDialog', 'async_test_net answered ' + answer.text);
                I18n.show(netResult, 'settings-dialog.unknown');
            }
        });
    });

    // The diagnostics hold no stored values.
    loaders.diagnostics = function () {};

    // The bridge's self-test: a persistent query whose answers are listed as they come, the last
    // one closing it.

    function selfTestLine(answer) {
        if (answer.ok) {
            return JSON.stringify(answer.result);
        }
        if (answer.error && typeof answer.error.message === 'string') {
            return answer.error.message;
        }
        return answer.text;
    }

    onEvent(byId('sd-selftest-run'), 'click', function (event) {
        var button = event.currentTarget;
        var list = byId('sd-selftest-answers');
        var state = byId('sd-selftest-state');
        list.textContent = '';
        button.disabled = true;
        I18n.show(state, 'settings-dialog.open.query');
        Bridge.subscribe('persistent_test', {}, function (answer) {
            var item = document.createElement('li');
            item.textContent = selfTestLine(answer);
            list.appendChild(item);
            if (answer.ended) {
                I18n.show(state, 'settings-dialog.closed');
                button.disabled = false;
            }
        });
    });

    // The program calls this after it has been updated: the update section with the version now
    // running.
    QvDialog.setting = function () {
        open('update', true);
    };
})();
