// The print panel of the main page: the print settings of the connected printer (fill style,
// layer thickness, quality), its support settings, a fill style per visible model, preview and
// print, the progress of slicing, sending and printing from the status stream, pause, resume and
// stop of the running job, and printing again one of the ten jobs kept on the printer's card.
//
// Opening the panel tells the program ("async_print_start_page"), which then keeps the model info
// out of the 3D view; closing it sends "async_print_exit_page", which also gives the models back
// the colours that the per-model tab lent them. A job has one layer thickness: every model row
// shows the job's thickness and sends it, since the printing side refuses a job whose models were
// sliced with different thicknesses. Answers of unexpected shape show what can be read and note
// the rest; texts from answers are always set as text.
(function () {
    'use strict';

    I18n.register('print-panel', {
        en: {
            'print-panel.open': 'Print',
            'print-panel.title': 'Print',
            'print-panel.close': 'Close',
            'print-panel.tab.print': 'Job',
            'print-panel.tab.support': 'Support',
            'print-panel.tab.models': 'Per model',
            'print-panel.tab.reprint': 'Reprint',
            'print-panel.fill': 'Fill',
            'print-panel.fill.1': 'Solid',
            'print-panel.fill.2': 'Hollow',
            'print-panel.fill.3': 'Sparse',
            'print-panel.fill.4': 'Standard',
            'print-panel.fill.5': 'Dense',
            'print-panel.fill.6': 'Very dense',
            'print-panel.layer': 'Layer thickness (mm)',
            'print-panel.quality': 'Quality',
            'print-panel.quality.0': 'Standard',
            'print-panel.quality.1': 'Fine',
            'print-panel.quality.2': 'Fast',
            'print-panel.quality.3': 'Draft',
            'print-panel.noModel': 'There is no model to print.',
            'print-panel.noPrinter': 'No printer is connected.',
            'print-panel.preview': 'Preview',
            'print-panel.stopPreview': 'Stop preview',
            'print-panel.print': 'Print',
            'print-panel.slicing': 'Slicing',
            'print-panel.sending': 'Sending',
            'print-panel.printing': 'Printing',
            'print-panel.paused': 'Paused',
            'print-panel.layerN': 'Layer {n}',
            'print-panel.minutesLeft': '{n} min left',
            'print-panel.pause': 'Pause',
            'print-panel.resume': 'Resume',
            'print-panel.stop': 'Stop',
            'print-panel.confirmStop': 'Stop the print job? It cannot be continued afterwards.',
            'print-panel.surfAngle': 'Surface angle (°)',
            'print-panel.surfLayer': 'Surface layers',
            'print-panel.supportLayer': 'Support layers',
            'print-panel.supportAngle': 'Support angle (°)',
            'print-panel.supportInterval': 'Support spacing',
            'print-panel.supportArea': 'Smallest support area',
            'print-panel.stableSupport': 'Stable support',
            'print-panel.heaterOn': 'Heated platform',
            'print-panel.unSolidModel': 'Hollow models',
            'print-panel.noRaft': 'No raft',
            'print-panel.noSupport': 'No support',
            'print-panel.thinWall': 'Thin walls',
            'print-panel.defaults': 'Defaults',
            'print-panel.save': 'Save',
            'print-panel.noVisibleModel': 'There is no visible model.',
            'print-panel.modelN': 'Model {n}',
            'print-panel.reprint': 'Print again',
            'print-panel.noName': '(no name)',
            'print-panel.error': 'Error',
            'print-panel.saved': 'Saved.',
            'print-panel.saveFailed': 'The settings could not be saved.',
            'print-panel.readFailed': 'The settings could not be read.',
            'print-panel.startFailed': 'The job could not be started.',
            'print-panel.previewStopped': 'The preview stops.',
            'print-panel.pausing': 'The job pauses.',
            'print-panel.pauseFailed': 'The job could not be paused.',
            'print-panel.resuming': 'The job goes on.',
            'print-panel.resumeFailed': 'The job could not be resumed.',
            'print-panel.stopping': 'The job stops.',
            'print-panel.stopFailed': 'The job could not be stopped.',
            'print-panel.reprinting': 'The job is printed again.',
            'print-panel.reprintFailed': 'The job could not be printed again.',
            'print-panel.slotsFailed': 'The jobs on the printer could not be read.'
        },
        zh: {
            'print-panel.open': '打印',
            'print-panel.title': '打印',
            'print-panel.close': '关闭',
            'print-panel.tab.print': '任务',
            'print-panel.tab.support': '支撑',
            'print-panel.tab.models': '单个模型',
            'print-panel.tab.reprint': '重新打印',
            'print-panel.fill': '填充',
            'print-panel.fill.1': '实心',
            'print-panel.fill.2': '空心',
            'print-panel.fill.3': '稀疏',
            'print-panel.fill.4': '标准',
            'print-panel.fill.5': '密集',
            'print-panel.fill.6': '非常密集',
            'print-panel.layer': '层厚（毫米）',
            'print-panel.quality': '质量',
            'print-panel.quality.0': '标准',
            'print-panel.quality.1': '精细',
            'print-panel.quality.2': '快速',
            'print-panel.quality.3': '草稿',
            'print-panel.noModel': '没有可打印的模型。',
            'print-panel.noPrinter': '没有连接打印机。',
            'print-panel.preview': '预览',
            'print-panel.stopPreview': '停止预览',
            'print-panel.print': '打印',
            'print-panel.slicing': '切片中',
            'print-panel.sending': '发送中',
            'print-panel.printing': '打印中',
            'print-panel.paused': '已暂停',
            'print-panel.layerN': '第 {n} 层',
            'print-panel.minutesLeft': '剩余 {n} 分钟',
            'print-panel.pause': '暂停',
            'print-panel.resume': '继续',
            'print-panel.stop': '停止',
            'print-panel.confirmStop': '停止打印任务吗？停止后无法继续。',
            'print-panel.surfAngle': '表面角度（°）',
            'print-panel.surfLayer': '表面层数',
            'print-panel.supportLayer': '支撑层数',
            'print-panel.supportAngle': '支撑角度（°）',
            'print-panel.supportInterval': '支撑间距',
            'print-panel.supportArea': '最小支撑面积',
            'print-panel.stableSupport': '稳固支撑',
            'print-panel.heaterOn': '平台加热',
            'print-panel.unSolidModel': '空心模型',
            'print-panel.noRaft': '无底座',
            'print-panel.noSupport': '无支撑',
            'print-panel.thinWall': '薄壁',
            'print-panel.defaults': '默认值',
            'print-panel.save': '保存',
            'print-panel.noVisibleModel': '没有可见的模型。',
            'print-panel.modelN': '模型 {n}',
            'print-panel.reprint': '再次打印',
            'print-panel.noName': '（无名称）',
            'print-panel.error': '错误',
            'print-panel.saved': '已保存。',
            'print-panel.saveFailed': '设置无法保存。',
            'print-panel.readFailed': '设置无法读取。',
            'print-panel.startFailed': '任务无法开始。',
            'print-panel.previewStopped': '预览正在停止。',
            'print-panel.pausing': '任务正在暂停。',
            'print-panel.pauseFailed': '任务无法暂停。',
            'print-panel.resuming': '任务继续进行。',
            'print-panel.resumeFailed': '任务无法继续。',
            'print-panel.stopping': '任务正在停止。',
            'print-panel.stopFailed': '任务无法停止。',
            'print-panel.reprinting': '任务正在重新打印。',
            'print-panel.reprintFailed': '任务无法重新打印。',
            'print-panel.slotsFailed': '无法读取打印机上的任务。'
        },
        it: {
            'print-panel.open': 'Stampa',
            'print-panel.title': 'Stampa',
            'print-panel.close': 'Chiudi',
            'print-panel.tab.print': 'Lavoro',
            'print-panel.tab.support': 'Supporti',
            'print-panel.tab.models': 'Per modello',
            'print-panel.tab.reprint': 'Ristampa',
            'print-panel.fill': 'Riempimento',
            'print-panel.fill.1': 'Pieno',
            'print-panel.fill.2': 'Cavo',
            'print-panel.fill.3': 'Rado',
            'print-panel.fill.4': 'Normale',
            'print-panel.fill.5': 'Fitto',
            'print-panel.fill.6': 'Molto fitto',
            'print-panel.layer': 'Spessore dello strato (mm)',
            'print-panel.quality': 'Qualità',
            'print-panel.quality.0': 'Normale',
            'print-panel.quality.1': 'Fine',
            'print-panel.quality.2': 'Veloce',
            'print-panel.quality.3': 'Bozza',
            'print-panel.noModel': 'Non c\'è nessun modello da stampare.',
            'print-panel.noPrinter': 'Nessuna stampante collegata.',
            'print-panel.preview': 'Anteprima',
            'print-panel.stopPreview': 'Ferma l\'anteprima',
            'print-panel.print': 'Stampa',
            'print-panel.slicing': 'Affettatura',
            'print-panel.sending': 'Invio',
            'print-panel.printing': 'Stampa in corso',
            'print-panel.paused': 'In pausa',
            'print-panel.layerN': 'Strato {n}',
            'print-panel.minutesLeft': 'mancano {n} min',
            'print-panel.pause': 'Pausa',
            'print-panel.resume': 'Riprendi',
            'print-panel.stop': 'Ferma',
            'print-panel.confirmStop': 'Fermare il lavoro di stampa? Poi non si potrà continuare.',
            'print-panel.surfAngle': 'Angolo della superficie (°)',
            'print-panel.surfLayer': 'Strati di superficie',
            'print-panel.supportLayer': 'Strati di supporto',
            'print-panel.supportAngle': 'Angolo dei supporti (°)',
            'print-panel.supportInterval': 'Distanza dei supporti',
            'print-panel.supportArea': 'Area minima dei supporti',
            'print-panel.stableSupport': 'Supporti stabili',
            'print-panel.heaterOn': 'Piano riscaldato',
            'print-panel.unSolidModel': 'Modelli cavi',
            'print-panel.noRaft': 'Senza base',
            'print-panel.noSupport': 'Senza supporti',
            'print-panel.thinWall': 'Pareti sottili',
            'print-panel.defaults': 'Predefiniti',
            'print-panel.save': 'Salva',
            'print-panel.noVisibleModel': 'Non c\'è nessun modello visibile.',
            'print-panel.modelN': 'Modello {n}',
            'print-panel.reprint': 'Stampa di nuovo',
            'print-panel.noName': '(senza nome)',
            'print-panel.error': 'Errore',
            'print-panel.saved': 'Salvato.',
            'print-panel.saveFailed': 'Non è stato possibile salvare le impostazioni.',
            'print-panel.readFailed': 'Non è stato possibile leggere le impostazioni.',
            'print-panel.startFailed': 'Non è stato possibile avviare il lavoro.',
            'print-panel.previewStopped': 'L\'anteprima si ferma.',
            'print-panel.pausing': 'Il lavoro va in pausa.',
            'print-panel.pauseFailed': 'Non è stato possibile mettere in pausa il lavoro.',
            'print-panel.resuming': 'Il lavoro riprende.',
            'print-panel.resumeFailed': 'Non è stato possibile riprendere il lavoro.',
            'print-panel.stopping': 'Il lavoro si ferma.',
            'print-panel.stopFailed': 'Non è stato possibile fermare il lavoro.',
            'print-panel.reprinting': 'Il lavoro viene stampato di nuovo.',
            'print-panel.reprintFailed': 'Non è stato possibile stampare di nuovo il lavoro.',
            'print-panel.slotsFailed': 'Non è stato possibile leggere i lavori della stampante.'
        }
    });

    var FILL_STYLES = ['1', '2', '3', '4', '5', '6'];
    // What the program takes when a value is not chosen (its own replacements).
    var DEFAULT_FILL = '4';
    var DEFAULT_THICK = '0.2';
    var DEFAULT_QUALITY = '0';
    // The values the program keeps of each support setting; others it replaces.
    var SUPPORT_CHOICES = {
        nSurfAngle: [30, 40, 45, 50, 60],
        nSurfLayer: [2, 3, 4, 5, 6],
        nSupportLayer: [2, 3, 4, 5, 6],
        nSupportAngle: [10, 30, 40, 45, 50, 60, 80],
        nSupportInterval: [4, 6, 8, 10, 12, 15],
        nSupportArea: [0, 3, 5, 8, 10, 15, 20]
    };
    var SUPPORT_FIELDS = ['nSurfAngle', 'nSurfLayer', 'nSupportLayer', 'nSupportAngle', 'nSupportInterval',
                          'nSupportArea'];
    var SUPPORT_SWITCHES = ['bStableSupport', 'nHeaterOn', 'bUnSolidModel', 'bNoRaft', 'bNoSupport',
                            'bThinWall'];
    var JOB_SLOTS = 10;
    // Printer status codes of the snapshot.
    var PRINTING = 2;
    var PAUSED = 3;
    var SENDING = 19;

    var state = {
        open: false,
        modelCount: null,
        thick: null,
        slicing: false,
        sliceCur: null,
        sliceTotal: null,
        sending: false,
        sendCur: null,
        sendTotal: null,
        printer: null,
        // A preview this panel started and has not stopped.
        preview: false,
        percent: null,
        layer: null,
        minutes: null,
        models: [],
        slots: [],
        slot: null,
        waiting: {}
    };
    var noted = {};

    function byId(id) {
        return document.getElementById(id);
    }

    function fmt(key, n) {
        return I18n.t(key).replace('{n}', String(n));
    }

    // Notes a fault of an answer once per kind, so the status stream does not flood the log.
    function noteOnce(what) {
        if (!noted[what]) {
            noted[what] = true;
            Log.note('print-panel', what);
        }
    }

    function tell(kind, key) {
        if (kind === '2') {
            Popup.tips('2', I18n.t('print-panel.error'), I18n.t(key), '8000');
        } else {
            Popup.tips(kind, ' ', I18n.t(key), '3000');
        }
    }

    // Shows what an answer means: a note when it is ok, an error otherwise.
    function report(answer, okKey, failKey) {
        if (answer.ok) {
            if (okKey) {
                tell('0', okKey);
            }
        } else {
            Popup.tips('2', I18n.t('print-panel.error'), Outcome.text(failKey, answer), '8000');
        }
    }

    function isObject(value) {
        return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    // A member's text, or null (noted) when it is missing or not a text.
    function member(where, object, name) {
        var value = object[name];
        if (typeof value === 'string') {
            return value;
        }
        noteOnce(where + ': "' + name + '" is missing or not a text');
        return null;
    }

    function whole(text) {
        if (typeof text !== 'string' || !/^-?\d+$/.test(text.trim())) {
            return null;
        }
        return parseInt(text, 10);
    }

    // A "|"-joined list, empty pieces dropped as the program drops them.
    function pieces(text) {
        return typeof text === 'string' ? text.split('|').filter(function (p) { return p !== ''; }) : [];
    }

    function checkedValue(name) {
        var input = document.querySelector('input[name="' + name + '"]:checked');
        return input ? input.value : null;
    }

    function check(name, value, where) {
        var inputs = document.querySelectorAll('input[name="' + name + '"]');
        var found = false;
        Array.prototype.forEach.call(inputs, function (input) {
            input.checked = value !== null && input.value === value;
            found = found || input.checked;
        });
        if (!found && value !== null) {
            Log.note('print-panel', where + ': "' + value + '" is not one of the choices');
        }
    }

    // Calls a command from a button that stays disabled until the answer comes.
    function run(button, method, params) {
        state.waiting[button.id] = true;
        render();
        return Bridge.call(method, params).then(function (answer) {
            delete state.waiting[button.id];
            render();
            return answer;
        });
    }

    function enable(id, on) {
        byId(id).disabled = !on || state.waiting[id] === true;
    }

    function percentOf(current, total) {
        if (current === null || total === null || total <= 0) {
            return null;
        }
        return Math.max(0, Math.min(100, Math.floor(current * 100 / total)));
    }

    function showBar(bar, text, percent) {
        if (percent === null) {
            bar.removeAttribute('value');
            text.textContent = '';
        } else {
            bar.value = percent;
            text.textContent = percent + ' %';
        }
    }

    function render() {
        var jobRunning = state.printer === PRINTING || state.printer === PAUSED;
        var busy = state.slicing || state.sending;
        byId('pp-slice').hidden = !state.slicing;
        showBar(byId('pp-slice-bar'), byId('pp-slice-text'), percentOf(state.sliceCur, state.sliceTotal));
        byId('pp-send').hidden = !state.sending;
        showBar(byId('pp-send-bar'), byId('pp-send-text'), percentOf(state.sendCur, state.sendTotal));
        byId('pp-job').hidden = !jobRunning;
        if (jobRunning) {
            byId('pp-job-state').textContent = I18n.t(state.printer === PAUSED ? 'print-panel.paused'
                                                                               : 'print-panel.printing');
            showBar(byId('pp-job-bar'), byId('pp-job-text'),
                    state.percent === null ? null : Math.max(0, Math.min(100, state.percent)));
            byId('pp-job-layer').textContent =
                state.layer === null ? '' : fmt('print-panel.layerN', state.layer);
            byId('pp-job-time').textContent =
                state.minutes === null ? '' : fmt('print-panel.minutesLeft', state.minutes);
        }
        // An unknown count or printer state counts as none: a command sent then could only fail.
        var haveModel = state.modelCount !== null && state.modelCount > 0;
        var havePrinter = state.printer !== null && state.printer >= 0;
        byId('pp-no-model').hidden = haveModel;
        byId('pp-no-printer').hidden = !haveModel || havePrinter;
        enable('pp-preview', haveModel && !busy);
        enable('pp-print', haveModel && havePrinter && !busy);
        enable('pp-stop-preview', state.preview);
        enable('pp-pause', state.printer === PRINTING);
        enable('pp-resume', state.printer === PAUSED);
        enable('pp-stop', jobRunning || state.sending || state.printer === SENDING);
        enable('pp-models-save', state.models.length > 0);
        enable('pp-reprint', state.slot !== null);
        enable('pp-support-save', true);
        enable('pp-support-defaults', true);
    }

    // --- Opening, closing and tabs -----------------------------------------------------------

    var TABS = ['print', 'support', 'models', 'reprint'];
    var LOADERS = {
        print: function () {},
        support: function () { Bridge.call('async_layer_read_param').then(readSupport); },
        models: function () { Bridge.call('async_print_read_param_customize').then(readModels); },
        reprint: function () { Bridge.call('async_reprint_get_printjob_info').then(readSlots); }
    };

    function showTab(name) {
        TABS.forEach(function (tab) {
            byId('pp-tab-' + tab).setAttribute('aria-selected', tab === name ? 'true' : 'false');
            byId('pp-page-' + tab).hidden = tab !== name;
        });
        LOADERS[name]();
    }

    function open() {
        if (state.open) {
            return;
        }
        state.open = true;
        byId('pp-launch').hidden = true;
        byId('pp-panel').hidden = false;
        Bridge.call('async_print_start_page').then(function (answer) {
            if (!answer.ok) {
                Log.note('print-panel', 'async_print_start_page answered ' + answer.text);
            }
        });
        Bridge.call('async_get_status').then(readBusy);
        Bridge.call('async_print_read_param').then(readParams);
        showTab('print');
    }

    function close() {
        if (!state.open) {
            return;
        }
        state.open = false;
        byId('pp-panel').hidden = true;
        byId('pp-launch').hidden = false;
        Bridge.call('async_print_exit_page').then(function (answer) {
            if (!answer.ok) {
                Log.note('print-panel', 'async_print_exit_page answered ' + answer.text);
            }
        });
    }

    // --- Print settings ------------------------------------------------------------------------

    function readBusy(answer) {
        if (!answer.ok || !isObject(answer.result)) {
            Log.note('print-panel', 'async_get_status answered ' + answer.text);
            return;
        }
        var layer = member('async_get_status', answer.result, 'layer_running');
        var send = member('async_get_status', answer.result, 'send_running');
        if (layer !== null) {
            state.slicing = layer === '1';
        }
        if (send !== null) {
            state.sending = send === '1';
        }
        render();
    }

    function buildLayers(choices) {
        var box = byId('pp-layer');
        box.replaceChildren();
        choices.forEach(function (thick, index) {
            var label = document.createElement('label');
            label.className = 'pp-chip';
            label.id = 'pp-layer-' + index;
            var input = document.createElement('input');
            input.type = 'radio';
            input.name = 'pp-layer';
            input.value = thick;
            var text = document.createElement('span');
            text.textContent = thick;
            label.appendChild(input);
            label.appendChild(text);
            box.appendChild(label);
        });
    }

    function readParams(answer) {
        if (!answer.ok || !isObject(answer.result)) {
            Log.note('print-panel', 'async_print_read_param answered ' + answer.text);
            tell('2', 'print-panel.readFailed');
            return;
        }
        var where = 'async_print_read_param';
        var r = answer.result;
        var layers = pieces(member(where, r, 'layer'));
        var count = whole(member(where, r, 'count_layer'));
        if (count === null || count !== layers.length) {
            Log.note('print-panel', where + ': "count_layer" ' + r.count_layer + ' for ' + layers.length +
                                        ' thicknesses');
        }
        buildLayers(count === null ? layers : layers.slice(0, Math.max(0, count)));
        check('pp-fill', member(where, r, 'nFillStyle'), 'nFillStyle');
        state.thick = member(where, r, 'dLayerThick');
        check('pp-layer', state.thick, 'dLayerThick');
        check('pp-quality', member(where, r, 'nPrintQuality'), 'nPrintQuality');
        var models = member(where, r, 'nModelCount');
        state.modelCount = models === null ? null : whole(models);
        showModelThickness();
        render();
    }

    function jobParams() {
        return {
            nFillStyle: checkedValue('pp-fill') || DEFAULT_FILL,
            dLayerThick: checkedValue('pp-layer') || state.thick || DEFAULT_THICK,
            nPrintQuality: checkedValue('pp-quality') || DEFAULT_QUALITY
        };
    }

    // Stores the panel's parameters, which also gives them to every model; answers a promise of
    // whether they were stored.
    function saveParams() {
        state.thick = jobParams().dLayerThick;
        showModelThickness();
        return Bridge.call('async_print_save_param', jobParams()).then(function (answer) {
            if (!answer.ok) {
                report(answer, null, 'print-panel.saveFailed');
            }
            return answer.ok;
        });
    }

    // A model opened since the parameters were last stored has none of its own yet, so a job
    // stores them again before it starts (and does not start when that fails).
    function startJob(id, method, after) {
        state.waiting[id] = true;
        render();
        saveParams().then(function (saved) {
            delete state.waiting[id];
            if (!saved) {
                render();
                return;
            }
            run(byId(id), method).then(after);
        });
    }

    // --- Support settings ----------------------------------------------------------------------

    function buildSupportChoices() {
        SUPPORT_FIELDS.forEach(function (name) {
            var select = byId('pp-' + name);
            SUPPORT_CHOICES[name].forEach(function (value) {
                var option = document.createElement('option');
                option.value = String(value);
                option.textContent = String(value);
                select.appendChild(option);
            });
        });
    }

    function readSupport(answer) {
        if (!answer.ok || !isObject(answer.result)) {
            Log.note('print-panel', 'support settings answered ' + answer.text);
            tell('2', 'print-panel.readFailed');
            return;
        }
        var r = answer.result;
        SUPPORT_FIELDS.forEach(function (name) {
            var select = byId('pp-' + name);
            var value = member('support settings', r, name);
            var known = value !== null && SUPPORT_CHOICES[name].indexOf(whole(value)) >= 0;
            if (value !== null && !known) {
                Log.note('print-panel', 'support settings: ' + name + ' "' + value + '" is not allowed');
            }
            select.value = known ? String(whole(value)) : '';
        });
        SUPPORT_SWITCHES.forEach(function (name) {
            var value = member('support settings', r, name);
            byId('pp-' + name).checked = value !== null && whole(value) !== null && whole(value) !== 0;
        });
    }

    function saveSupport(event) {
        event.preventDefault();
        var params = {};
        SUPPORT_FIELDS.forEach(function (name) { params[name] = byId('pp-' + name).value; });
        SUPPORT_SWITCHES.forEach(function (name) { params[name] = byId('pp-' + name).checked; });
        run(byId('pp-support-save'), 'async_layer_save_param', params).then(function (answer) {
            report(answer, 'print-panel.saved', 'print-panel.saveFailed');
        });
    }

    // --- Per-model settings --------------------------------------------------------------------

    function showModelThickness() {
        Array.prototype.forEach.call(document.querySelectorAll('#pp-models .pp-thick'), function (el) {
            el.textContent = (state.thick || DEFAULT_THICK) + ' mm';
        });
    }

    function modelRow(model, index) {
        var row = document.createElement('div');
        row.className = 'pp-model';
        row.id = 'pp-model-' + index;
        var swatch = document.createElement('span');
        swatch.className = 'pp-swatch';
        if (model.color !== null) {
            swatch.style.backgroundColor = '#' + model.color;
        }
        var name = document.createElement('span');
        name.className = 'pp-model-name';
        name.textContent = fmt('print-panel.modelN', model.id);
        var thick = document.createElement('span');
        thick.className = 'pp-thick';
        var chips = document.createElement('div');
        chips.className = 'pp-chips';
        FILL_STYLES.forEach(function (style) {
            var label = document.createElement('label');
            label.className = 'pp-chip';
            label.id = 'pp-model-' + index + '-fill-' + style;
            label.title = I18n.t('print-panel.fill.' + style);
            var input = document.createElement('input');
            input.type = 'radio';
            input.name = 'pp-model-' + index;
            input.value = style;
            input.checked = style === model.fill;
            var text = document.createElement('span');
            text.textContent = style;
            label.appendChild(input);
            label.appendChild(text);
            chips.appendChild(label);
        });
        row.appendChild(swatch);
        row.appendChild(name);
        row.appendChild(thick);
        row.appendChild(chips);
        return row;
    }

    function showModels() {
        var box = byId('pp-models');
        box.replaceChildren();
        state.models.forEach(function (model, index) { box.appendChild(modelRow(model, index)); });
        showModelThickness();
    }

    function readModels(answer) {
        state.models = [];
        byId('pp-models-none').hidden = true;
        if (answer.result === false) {
            byId('pp-models-none').hidden = false;
        } else if (!answer.ok || !isObject(answer.result)) {
            Log.note('print-panel', 'async_print_read_param_customize answered ' + answer.text);
            tell('2', 'print-panel.readFailed');
        } else {
            var where = 'async_print_read_param_customize';
            var ids = pieces(member(where, answer.result, 'mid'));
            var colors = pieces(member(where, answer.result, 'color'));
            if (ids.length !== colors.length) {
                Log.note('print-panel', where + ': ' + ids.length + ' ids and ' + colors.length + ' colours');
            }
            var fill = checkedValue('pp-fill') || DEFAULT_FILL;
            state.models = ids.map(function (id, index) {
                var color = index < colors.length ? colors[index] : null;
                if (color !== null && !/^[0-9A-Fa-f]{6}$/.test(color)) {
                    Log.note('print-panel', where + ': "' + color + '" is no RRGGBB colour');
                    color = null;
                }
                return {id: id, color: color, fill: fill};
            });
            byId('pp-models-none').hidden = state.models.length > 0;
        }
        showModels();
        render();
    }

    function saveModels() {
        var job = jobParams();
        var ids = [];
        var styles = [];
        var thicks = [];
        state.models.forEach(function (model) {
            ids.push(model.id);
            styles.push(model.fill);
            thicks.push(job.dLayerThick);
        });
        run(byId('pp-models-save'), 'async_print_save_param_customize', {
            mid: ids.join('|'),
            nFillStyle: styles.join('|'),
            dLayerThick: thicks.join('|'),
            nPrintQuality: job.nPrintQuality
        }).then(function (answer) {
            report(answer, 'print-panel.saved', 'print-panel.saveFailed');
        });
    }

    // --- Reprint -------------------------------------------------------------------------------

    // "name|date" of a job slot; a two-digit year (the card keeps the year less 2000) is shown
    // in full.
    function slotText(slot) {
        var date = slot.date.replace(/^(\d+)\//, function (whole, year) {
            var n = parseInt(year, 10);
            return String(n < 100 ? 2000 + n : n).padStart(4, '0') + '/';
        });
        var name = slot.name === '' ? I18n.t('print-panel.noName') : slot.name;
        return date === '' ? name : name + ' ' + date;
    }

    function showSlots() {
        var box = byId('pp-slots');
        box.replaceChildren();
        state.slots.forEach(function (slot) {
            var label = document.createElement('label');
            label.className = 'pp-slot';
            label.id = 'pp-slot-' + slot.pos;
            var input = document.createElement('input');
            input.type = 'radio';
            input.name = 'pp-slot';
            input.value = String(slot.pos);
            input.checked = input.value === state.slot;
            var text = document.createElement('span');
            text.className = 'pp-slot-text';
            text.textContent = slotText(slot);
            label.appendChild(input);
            label.appendChild(text);
            box.appendChild(label);
        });
    }

    function readSlots(answer) {
        state.slots = [];
        state.slot = null;
        if (!answer.ok || !isObject(answer.result)) {
            Log.note('print-panel', 'async_reprint_get_printjob_info answered ' + answer.text);
            tell('2', 'print-panel.slotsFailed');
        } else {
            for (var pos = 0; pos < JOB_SLOTS; ++pos) {
                var value = member('async_reprint_get_printjob_info', answer.result, 'pos' + pos);
                if (value === null) {
                    continue;
                }
                var bar = value.lastIndexOf('|');
                if (bar < 0) {
                    Log.note('print-panel', 'job slot ' + pos + ' "' + value + '" has no date');
                }
                state.slots.push({
                    pos: pos,
                    name: bar < 0 ? value : value.slice(0, bar),
                    date: bar < 0 ? '' : value.slice(bar + 1)
                });
            }
        }
        showSlots();
        render();
    }

    function chooseSlot(event) {
        if (event.target.name !== 'pp-slot') {
            return;
        }
        state.slot = event.target.value;
        // Sent as a notice: the program answers true, but nothing here waits for it.
        Bridge.notify('async_reprint_set_printjob_position', {pos: event.target.value});
        render();
    }

    // --- Progress and job control ----------------------------------------------------------------

    function number(snapshot, name) {
        return whole(member('status', snapshot, name));
    }

    function onStatus(snapshot) {
        state.slicing = member('status', snapshot, 'm_bLayerIsRuning') === '1';
        state.sliceCur = number(snapshot, 'm_nLayer_CurLayer');
        state.sliceTotal = number(snapshot, 'm_nLayer_TotalLayer');
        state.sending = member('status', snapshot, 'm_bSendIsRuning') === '1';
        state.sendCur = number(snapshot, 'm_nSend_CurLayer');
        state.sendTotal = number(snapshot, 'm_nSend_TotalLayer');
        state.printer = number(snapshot, 'm_nPrinterStatus');
        state.percent = number(snapshot, 'm_nRemainPercent');
        state.layer = number(snapshot, 'm_nCurLayer');
        state.minutes = number(snapshot, 'm_nRemainTime');
        render();
    }

    function showConfirm(shown) {
        byId('pp-confirm').hidden = !shown;
        if (shown) {
            byId('pp-confirm-no').focus();
        }
    }

    function stopJob() {
        showConfirm(false);
        run(byId('pp-stop'), 'async_stop_printing').then(function (answer) {
            report(answer, 'print-panel.stopping', 'print-panel.stopFailed');
        });
    }

    // --- Wiring --------------------------------------------------------------------------------

    function onClick(id, fn) {
        byId(id).addEventListener('click', function (event) { Log.guard('print-panel ' + id, fn, [event]); });
    }

    function start() {
        buildSupportChoices();
        onClick('pp-open', open);
        onClick('pp-close', close);
        TABS.forEach(function (tab) {
            onClick('pp-tab-' + tab, function () { showTab(tab); });
        });
        ['pp-fill', 'pp-layer', 'pp-quality'].forEach(function (id) {
            byId(id).addEventListener('change', function () { Log.guard('print-panel save', saveParams); });
        });
        onClick('pp-preview', function () {
            startJob('pp-preview', 'async_print_preview', function (answer) {
                state.preview = state.preview || answer.ok;
                render();
                report(answer, null, 'print-panel.startFailed');
            });
        });
        onClick('pp-stop-preview', function () {
            run(byId('pp-stop-preview'), 'async_stop_preview').then(function (answer) {
                state.preview = state.preview && !answer.ok;
                render();
                report(answer, 'print-panel.previewStopped', 'print-panel.stopFailed');
            });
        });
        onClick('pp-print', function () {
            startJob('pp-print', 'async_print', function (answer) {
                report(answer, null, 'print-panel.startFailed');
            });
        });
        onClick('pp-pause', function () {
            run(byId('pp-pause'), 'async_pause').then(function (answer) {
                report(answer, 'print-panel.pausing', 'print-panel.pauseFailed');
            });
        });
        onClick('pp-resume', function () {
            run(byId('pp-resume'), 'async_resume').then(function (answer) {
                report(answer, 'print-panel.resuming', 'print-panel.resumeFailed');
            });
        });
        onClick('pp-stop', function () { showConfirm(true); });
        onClick('pp-confirm-yes', stopJob);
        onClick('pp-confirm-no', function () { showConfirm(false); });
        Escape.add(byId('pp-confirm'), function () { showConfirm(false); });
        Escape.add(byId('pp-panel'), close);
        byId('pp-support').addEventListener('submit', function (event) {
            Log.guard('print-panel support', saveSupport, [event]);
        });
        onClick('pp-support-defaults', function () {
            run(byId('pp-support-defaults'), 'async_layer_getdefult_param').then(readSupport);
        });
        byId('pp-models').addEventListener('change', function (event) {
            var index = parseInt(String(event.target.name).replace('pp-model-', ''), 10);
            if (state.models[index]) {
                state.models[index].fill = event.target.value;
            }
        });
        onClick('pp-models-save', saveModels);
        byId('pp-slots').addEventListener('change', function (event) {
            Log.guard('print-panel slot', chooseSlot, [event]);
        });
        onClick('pp-reprint', function () {
            run(byId('pp-reprint'), 'async_reprint').then(function (answer) {
                report(answer, 'print-panel.reprinting', 'print-panel.reprintFailed');
            });
        });
        I18n.onChange(function () {
            showModels();
            showSlots();
            render();
        });
        Status.on(onStatus);
        render();
    }

    start();
})();
