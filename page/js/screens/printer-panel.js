// The printer screen of the main page: the status bar along the bottom (fed by the status
// snapshots), the printer panel at the top right (the current printer and its information, the USB
// and network printer lists with their connect buttons, the printer's details, its name and its
// initialisation) and the Wi-Fi set-up dialog for a printer on USB (access points, joining one, the
// module's network settings, the printer's own network password).
//
// Everything the program answers is shown as text, never as markup. Passwords live only in their
// fields: each is read at the click that sends it, goes into that one command, and the field is
// emptied at once; nothing logs it. List answers that do not fit together show the rows that can be
// read and note the rest.
(function () {
    'use strict';

    I18n.register('printer-panel', {
        en: {
            'printer-panel.open': 'Printer',
            'printer-panel.title': 'Printer',
            'printer-panel.st.conn': 'Link',
            'printer-panel.st.name': 'Printer',
            'printer-panel.st.state': 'Status',
            'printer-panel.st.nozzle': 'Nozzle',
            'printer-panel.st.platform': 'Platform',
            'printer-panel.st.height': 'Nozzle height',
            'printer-panel.state.notPolled': 'not polled yet',
            'printer-panel.state.none': 'no printer',
            'printer-panel.state.ready': 'ready',
            'printer-panel.state.printing': 'printing',
            'printer-panel.state.paused': 'paused',
            'printer-panel.state.sending': 'sending',
            'printer-panel.link.usb': 'USB',
            'printer-panel.link.wifi': 'Wi-Fi',
            'printer-panel.current': 'Current printer',
            'printer-panel.current.link': 'Link',
            'printer-panel.current.none': 'none',
            'printer-panel.name': 'Name',
            'printer-panel.model': 'Model',
            'printer-panel.sn': 'Serial number',
            'printer-panel.firmware': 'Firmware',
            'printer-panel.refresh': 'Refresh',
            'printer-panel.details.read': 'Read details',
            'printer-panel.details.type': 'Model code',
            'printer-panel.details.hardware': 'Hardware',
            'printer-panel.details.nozzleType': 'Nozzle type',
            'printer-panel.details.nozzleCount': 'Nozzles',
            'printer-panel.details.nozzleHeight': 'Nozzle height (mm)',
            'printer-panel.details.maxHeight': 'Maximum height (mm)',
            'printer-panel.details.material': 'Material type',
            'printer-panel.details.grams': 'Material left (g)',
            'printer-panel.details.failed': 'Could not read the printer information',
            'printer-panel.usb': 'USB printers',
            'printer-panel.wifi': 'Network printers',
            'printer-panel.search': 'Search',
            'printer-panel.searching': 'Searching...',
            'printer-panel.noPrinter': 'No printer found',
            'printer-panel.searchFailed': 'The search failed',
            'printer-panel.refreshFailed': 'Could not read the current printer',
            'printer-panel.refreshed': 'The printer information was read again',
            'printer-panel.connect': 'Connect',
            'printer-panel.password': 'Password',
            'printer-panel.needPassword': 'This printer asks for its password',
            'printer-panel.rename': 'Printer name',
            'printer-panel.rename.hint': 'At most 15 characters',
            'printer-panel.rename.do': 'Rename',
            'printer-panel.rename.tooLong': 'A name holds at most 15 characters',
            'printer-panel.rename.done': 'The name was saved',
            'printer-panel.rename.failed': 'Could not rename the printer',
            'printer-panel.setup': 'Printer set-up',
            'printer-panel.init': 'Initialise',
            'printer-panel.init.ask': 'Initialise the printer now?',
            'printer-panel.init.done': 'The printer was initialised',
            'printer-panel.init.failed': 'Could not initialise the printer',
            'printer-panel.wifiSetup': 'Wi-Fi set-up',
            'printer-panel.ap.usbOnly': 'The printer must be connected over USB.',
            'printer-panel.ap.networks': 'Networks',
            'printer-panel.ap.none': 'No network found',
            'printer-panel.ap.searchFailed': 'The network search failed',
            'printer-panel.ap.join': 'Join a network',
            'printer-panel.ap.name': 'Network name',
            'printer-panel.ap.needName': 'Enter the network name',
            'printer-panel.ap.joinDo': 'Join',
            'printer-panel.ap.joining': 'Joining...',
            'printer-panel.ap.joined': 'Joined',
            'printer-panel.ap.notJoined': 'Not joined',
            'printer-panel.ap.current': 'Network settings of the printer',
            'printer-panel.ap.read': 'Read',
            'printer-panel.ap.noSettings': 'The printer reports no network settings',
            'printer-panel.ap.readFailed': 'Could not read the network settings',
            'printer-panel.ap.ssid': 'Network',
            'printer-panel.ap.ip': 'Address',
            'printer-panel.ap.mask': 'Netmask',
            'printer-panel.ap.gate': 'Gateway',
            'printer-panel.ap.dns': 'DNS server',
            'printer-panel.private': 'Printer password',
            'printer-panel.private.hint': 'Only the first 8 characters count. An empty password removes it.',
            'printer-panel.private.set': 'Set password',
            'printer-panel.private.done': 'The password was set',
            'printer-panel.private.removed': 'The password was removed',
            'printer-panel.private.failed': 'Could not set the password'
        },
        zh: {
            'printer-panel.open': '打印机',
            'printer-panel.title': '打印机',
            'printer-panel.st.conn': '连接',
            'printer-panel.st.name': '打印机',
            'printer-panel.st.state': '状态',
            'printer-panel.st.nozzle': '喷头',
            'printer-panel.st.platform': '平台',
            'printer-panel.st.height': '喷头高度',
            'printer-panel.state.notPolled': '尚未查询',
            'printer-panel.state.none': '无打印机',
            'printer-panel.state.ready': '就绪',
            'printer-panel.state.printing': '正在打印',
            'printer-panel.state.paused': '已暂停',
            'printer-panel.state.sending': '正在发送',
            'printer-panel.link.usb': 'USB',
            'printer-panel.link.wifi': 'Wi-Fi',
            'printer-panel.current': '当前打印机',
            'printer-panel.current.link': '连接',
            'printer-panel.current.none': '无',
            'printer-panel.name': '名称',
            'printer-panel.model': '型号',
            'printer-panel.sn': '序列号',
            'printer-panel.firmware': '固件',
            'printer-panel.refresh': '刷新',
            'printer-panel.details.read': '读取详细信息',
            'printer-panel.details.type': '型号代码',
            'printer-panel.details.hardware': '硬件',
            'printer-panel.details.nozzleType': '喷头类型',
            'printer-panel.details.nozzleCount': '喷头数量',
            'printer-panel.details.nozzleHeight': '喷头高度（毫米）',
            'printer-panel.details.maxHeight': '最大高度（毫米）',
            'printer-panel.details.material': '材料类型',
            'printer-panel.details.grams': '剩余材料（克）',
            'printer-panel.details.failed': '无法读取打印机信息',
            'printer-panel.usb': 'USB 打印机',
            'printer-panel.wifi': '网络打印机',
            'printer-panel.search': '搜索',
            'printer-panel.searching': '正在搜索……',
            'printer-panel.noPrinter': '未找到打印机',
            'printer-panel.searchFailed': '搜索失败',
            'printer-panel.refreshFailed': '无法读取当前打印机',
            'printer-panel.refreshed': '已重新读取打印机信息',
            'printer-panel.connect': '连接',
            'printer-panel.password': '密码',
            'printer-panel.needPassword': '此打印机需要密码',
            'printer-panel.rename': '打印机名称',
            'printer-panel.rename.hint': '最多 15 个字符',
            'printer-panel.rename.do': '重命名',
            'printer-panel.rename.tooLong': '名称最多 15 个字符',
            'printer-panel.rename.done': '名称已保存',
            'printer-panel.rename.failed': '无法重命名打印机',
            'printer-panel.setup': '打印机设置',
            'printer-panel.init': '初始化',
            'printer-panel.init.ask': '现在初始化打印机吗？',
            'printer-panel.init.done': '打印机已初始化',
            'printer-panel.init.failed': '无法初始化打印机',
            'printer-panel.wifiSetup': 'Wi-Fi 设置',
            'printer-panel.ap.usbOnly': '打印机必须通过 USB 连接。',
            'printer-panel.ap.networks': '网络',
            'printer-panel.ap.none': '未找到网络',
            'printer-panel.ap.searchFailed': '网络搜索失败',
            'printer-panel.ap.join': '加入网络',
            'printer-panel.ap.name': '网络名称',
            'printer-panel.ap.needName': '请输入网络名称',
            'printer-panel.ap.joinDo': '加入',
            'printer-panel.ap.joining': '正在加入……',
            'printer-panel.ap.joined': '已加入',
            'printer-panel.ap.notJoined': '未加入',
            'printer-panel.ap.current': '打印机的网络设置',
            'printer-panel.ap.read': '读取',
            'printer-panel.ap.noSettings': '打印机没有网络设置',
            'printer-panel.ap.readFailed': '无法读取网络设置',
            'printer-panel.ap.ssid': '网络',
            'printer-panel.ap.ip': '地址',
            'printer-panel.ap.mask': '子网掩码',
            'printer-panel.ap.gate': '网关',
            'printer-panel.ap.dns': 'DNS 服务器',
            'printer-panel.private': '打印机密码',
            'printer-panel.private.hint': '只有前 8 个字符有效。密码为空则取消密码。',
            'printer-panel.private.set': '设置密码',
            'printer-panel.private.done': '密码已设置',
            'printer-panel.private.removed': '密码已取消',
            'printer-panel.private.failed': '无法设置密码'
        },
        it: {
            'printer-panel.open': 'Stampante',
            'printer-panel.title': 'Stampante',
            'printer-panel.st.conn': 'Collegamento',
            'printer-panel.st.name': 'Stampante',
            'printer-panel.st.state': 'Stato',
            'printer-panel.st.nozzle': 'Ugello',
            'printer-panel.st.platform': 'Piatto',
            'printer-panel.st.height': 'Altezza ugello',
            'printer-panel.state.notPolled': 'non ancora interrogata',
            'printer-panel.state.none': 'nessuna stampante',
            'printer-panel.state.ready': 'pronta',
            'printer-panel.state.printing': 'in stampa',
            'printer-panel.state.paused': 'in pausa',
            'printer-panel.state.sending': 'invio in corso',
            'printer-panel.link.usb': 'USB',
            'printer-panel.link.wifi': 'Wi-Fi',
            'printer-panel.current': 'Stampante attuale',
            'printer-panel.current.link': 'Collegamento',
            'printer-panel.current.none': 'nessuna',
            'printer-panel.name': 'Nome',
            'printer-panel.model': 'Modello',
            'printer-panel.sn': 'Numero di serie',
            'printer-panel.firmware': 'Firmware',
            'printer-panel.refresh': 'Aggiorna',
            'printer-panel.details.read': 'Leggi i dettagli',
            'printer-panel.details.type': 'Codice modello',
            'printer-panel.details.hardware': 'Hardware',
            'printer-panel.details.nozzleType': 'Tipo di ugello',
            'printer-panel.details.nozzleCount': 'Ugelli',
            'printer-panel.details.nozzleHeight': 'Altezza ugello (mm)',
            'printer-panel.details.maxHeight': 'Altezza massima (mm)',
            'printer-panel.details.material': 'Tipo di materiale',
            'printer-panel.details.grams': 'Materiale rimasto (g)',
            'printer-panel.details.failed': 'Impossibile leggere le informazioni della stampante',
            'printer-panel.usb': 'Stampanti USB',
            'printer-panel.wifi': 'Stampanti di rete',
            'printer-panel.search': 'Cerca',
            'printer-panel.searching': 'Ricerca in corso...',
            'printer-panel.noPrinter': 'Nessuna stampante trovata',
            'printer-panel.searchFailed': 'La ricerca non è riuscita',
            'printer-panel.refreshFailed': 'Impossibile leggere la stampante attuale',
            'printer-panel.refreshed': 'Le informazioni della stampante sono state rilette',
            'printer-panel.connect': 'Collega',
            'printer-panel.password': 'Password',
            'printer-panel.needPassword': 'Questa stampante chiede la sua password',
            'printer-panel.rename': 'Nome della stampante',
            'printer-panel.rename.hint': 'Al massimo 15 caratteri',
            'printer-panel.rename.do': 'Rinomina',
            'printer-panel.rename.tooLong': 'Un nome ha al massimo 15 caratteri',
            'printer-panel.rename.done': 'Il nome è stato salvato',
            'printer-panel.rename.failed': 'Impossibile rinominare la stampante',
            'printer-panel.setup': 'Impostazione della stampante',
            'printer-panel.init': 'Inizializza',
            'printer-panel.init.ask': 'Inizializzare la stampante ora?',
            'printer-panel.init.done': 'La stampante è stata inizializzata',
            'printer-panel.init.failed': 'Impossibile inizializzare la stampante',
            'printer-panel.wifiSetup': 'Impostazione Wi-Fi',
            'printer-panel.ap.usbOnly': 'La stampante deve essere collegata via USB.',
            'printer-panel.ap.networks': 'Reti',
            'printer-panel.ap.none': 'Nessuna rete trovata',
            'printer-panel.ap.searchFailed': 'La ricerca delle reti non è riuscita',
            'printer-panel.ap.join': 'Connetti a una rete',
            'printer-panel.ap.name': 'Nome della rete',
            'printer-panel.ap.needName': 'Inserisci il nome della rete',
            'printer-panel.ap.joinDo': 'Connetti',
            'printer-panel.ap.joining': 'Connessione in corso...',
            'printer-panel.ap.joined': 'Connessa',
            'printer-panel.ap.notJoined': 'Non connessa',
            'printer-panel.ap.current': 'Impostazioni di rete della stampante',
            'printer-panel.ap.read': 'Leggi',
            'printer-panel.ap.noSettings': 'La stampante non riporta impostazioni di rete',
            'printer-panel.ap.readFailed': 'Impossibile leggere le impostazioni di rete',
            'printer-panel.ap.ssid': 'Rete',
            'printer-panel.ap.ip': 'Indirizzo',
            'printer-panel.ap.mask': 'Maschera di rete',
            'printer-panel.ap.gate': 'Gateway',
            'printer-panel.ap.dns': 'Server DNS',
            'printer-panel.private': 'Password della stampante',
            'printer-panel.private.hint': 'Contano solo i primi 8 caratteri. Una password vuota la rimuove.',
            'printer-panel.private.set': 'Imposta la password',
            'printer-panel.private.done': 'La password è stata impostata',
            'printer-panel.private.removed': 'La password è stata rimossa',
            'printer-panel.private.failed': 'Impossibile impostare la password'
        }
    });

    var WHERE = 'printer-panel';
    // The printer record holds 15 UTF-16 units of name and a terminating zero; a JavaScript string's
    // length counts the same units.
    var NAME_LIMIT = 15;
    // A connect that runs is never joined by a second one, which the program would leave unanswered:
    // the buttons stay disabled until the answer or this bound.
    var CONNECT_BOUND_MS = 60000;
    // A list search: the network one tries several host addresses for seconds each.
    var SEARCH_BOUND_MS = 60000;
    // The module's join request and its ten polls a second apart.
    var JOIN_BOUND_MS = 90000;
    var STATES = {
        '-2': 'printer-panel.state.notPolled',
        '-1': 'printer-panel.state.none',
        '1': 'printer-panel.state.ready',
        '2': 'printer-panel.state.printing',
        '3': 'printer-panel.state.paused',
        '19': 'printer-panel.state.sending'
    };
    var LINKS = {usb: 'printer-panel.link.usb', wifi: 'printer-panel.link.wifi'};
    var DETAILS = [
        ['pr-d-type', 'm_nSystemType'],
        ['pr-d-firmware', 'm_nFirmwareVer'],
        ['pr-d-hardware', 'm_nHardwareVer'],
        ['pr-d-sn', 'm_strSystemSN'],
        ['pr-d-nozzle-type', 'm_nNozzleType'],
        ['pr-d-nozzle-count', 'm_nNozzleNum'],
        ['pr-d-nozzle-height', 'm_dNozzleHeight'],
        ['pr-d-max-height', 'm_dNozzleMaxHeight'],
        ['pr-d-material', 'm_nMaterial1'],
        ['pr-d-grams', 'm_dTotalMaterial']
    ];
    var ADDRESSES = [['pr-ap-ip', 'ip'], ['pr-ap-mask', 'mask'], ['pr-ap-gate', 'gate'], ['pr-ap-dns', 'dns']];

    function byId(id) {
        return document.getElementById(id);
    }

    function isObject(value) {
        return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    // Any value as the text shown for it: texts as they are, a missing value as "-".
    function asText(value) {
        if (value === undefined || value === null) {
            return '-';
        }
        return typeof value === 'string' ? value : JSON.stringify(value);
    }

    function setText(id, text) {
        var el = byId(id);
        el.removeAttribute('data-i18n');
        el.textContent = text;
    }

    // A note under a control: kind "error", "done" or none; no key hides it.
    function note(id, key, kind) {
        var el = byId(id);
        el.title = '';
        if (!key) {
            el.hidden = true;
            el.removeAttribute('data-i18n');
            el.textContent = '';
            return;
        }
        I18n.show(el, key);
        el.className = 'pr-note' + (kind ? ' pr-' + kind : '');
        el.hidden = false;
    }

    // A failure of a command under a control, with the answer's own words.
    function failNote(id, key, answer) {
        var el = byId(id);
        el.className = 'pr-note pr-error';
        Outcome.show(el, key, answer);
        el.hidden = false;
    }

    function onClick(id, fn) {
        byId(id).addEventListener('click', function () { Log.guard(WHERE + ' ' + id, fn, []); });
    }

    // Ends a chain of answers: whatever it throws is noted, never passed on.
    function settle(promise, what) {
        promise.catch(function (error) { Log.note(WHERE, what + ' failed: ' + error); });
    }

    // --- Status bar -------------------------------------------------------------------------------

    var badName = null;

    // "m_strPrinterName" is URL-encoded; a text that does not decode is shown as it came.
    function printerName(value) {
        if (typeof value !== 'string') {
            return asText(value);
        }
        try {
            return decodeURIComponent(value);
        } catch (error) {
            if (value !== badName) {
                badName = value;
                Log.note(WHERE, 'a printer name that does not decode is shown as it came: ' + value);
            }
            return value;
        }
    }

    function showKeyedOrText(id, keys, value) {
        var key = typeof value === 'string' ? keys[value.trim()] : undefined;
        if (key) {
            I18n.show(byId(id), key);
        } else {
            setText(id, asText(value));
        }
    }

    function withUnit(value, unit) {
        return value === undefined || value === null ? '-' : asText(value) + unit;
    }

    function showStatus(snapshot) {
        showKeyedOrText('pr-st-conn', LINKS, snapshot.m_nPrinterConnectType);
        setText('pr-st-name', printerName(snapshot.m_strPrinterName));
        showKeyedOrText('pr-st-state', STATES, snapshot.m_nPrinterStatus);
        setText('pr-st-nozzle', withUnit(snapshot.m_fNozzleTemperature1, ' °C'));
        setText('pr-st-platform', withUnit(snapshot.m_fFlatTemperature, ' °C'));
        setText('pr-st-height', withUnit(snapshot.m_dNozzleHeight, ' mm'));
        if (snapshot.m_bPrinterChanged === '1') {
            refreshCurrent();
        }
    }

    // --- Current printer ------------------------------------------------------------------------

    var refreshing = false;
    var refreshAgain = false;
    // The user asked for this refresh: its success is confirmed, as nothing else may change.
    var confirmRefresh = false;
    var CURRENT = [['pr-cur-name', 'pname'], ['pr-cur-model', 'ptype'], ['pr-cur-sn', 'psn'], ['pr-cur-firmware', 'pfirmware']];

    function showInfo(answer) {
        var info = answer.ok && isObject(answer.result) ? answer.result : {};
        if (!answer.ok || !isObject(answer.result)) {
            Log.note(WHERE, 'async_get_current_info answered ' + answer.text);
            failNote('pr-details-note', 'printer-panel.refreshFailed', answer);
        } else if (confirmRefresh) {
            note('pr-details-note', 'printer-panel.refreshed', 'done');
        }
        CURRENT.forEach(function (pair) { setText(pair[0], asText(info[pair[1]])); });
    }

    // A failed read shows no printer data and says so; only an answer names "none".
    function showCurrent(answer) {
        if (!answer.ok || !isObject(answer.result)) {
            setText('pr-cur-link', '-');
            CURRENT.forEach(function (pair) { setText(pair[0], '-'); });
            failNote('pr-details-note', 'printer-panel.refreshFailed', answer);
            return null;
        }
        var current = answer.result;
        if (typeof current.ptype !== 'string' || current.ptype === '') {
            I18n.show(byId('pr-cur-link'), 'printer-panel.current.none');
            CURRENT.forEach(function (pair) { setText(pair[0], '-'); });
            return null;
        }
        var key = LINKS[current.ptype];
        var link = key ? I18n.t(key) : asText(current.ptype);
        setText('pr-cur-link', typeof current.psn === 'string' && current.psn !== '' && current.psn !== '0'
                                   ? link + ' ' + current.psn : link);
        return Bridge.call('async_get_current_info', {}).then(showInfo);
    }

    // The current printer and, when there is one, its information. A refresh asked for while one
    // runs follows it once.
    function refreshCurrent() {
        if (refreshing) {
            refreshAgain = true;
            return;
        }
        refreshing = true;
        settle(Bridge.call('async_get_current_printer', {}).then(showCurrent).then(function () {
            refreshing = false;
            confirmRefresh = false;
            if (refreshAgain) {
                refreshAgain = false;
                refreshCurrent();
            }
        }), 'the current printer');
    }

    function readDetails() {
        settle(Bridge.withControl(byId('pr-details-read'), 'async_read_printer_info', {}).then(function (answer) {
            var box = byId('pr-details');
            if (!answer.ok || !isObject(answer.result)) {
                box.hidden = true;
                note('pr-details-note', answer.timedOut ? 'common.noAnswer' : 'printer-panel.details.failed', 'error');
                return;
            }
            DETAILS.forEach(function (pair) { setText(pair[0], asText(answer.result[pair[1]])); });
            box.hidden = false;
            note('pr-details-note', null);
        }), 'the printer details');
    }

    // --- Printer lists and connecting ---------------------------------------------------------

    var connecting = false;

    function splitColumn(text) {
        return text === '' ? [] : text.split('|');
    }

    // One column of a list answer: its texts, or null when the member is missing or no text.
    function textColumn(method, result, member) {
        var value = result[member];
        if (typeof value !== 'string') {
            Log.note(WHERE, method + ' answered no text for ' + member);
            return null;
        }
        return splitColumn(value);
    }

    // "pname" is URL-encoded as a whole, so its "|" arrive encoded: decode first, then split. When
    // the whole does not decode, each name is decoded on its own and a name that does not is null.
    function nameColumn(method, result) {
        var value = result.pname;
        if (typeof value !== 'string') {
            Log.note(WHERE, method + ' answered no text for pname');
            return null;
        }
        try {
            return splitColumn(decodeURIComponent(value));
        } catch (error) {
            return value === '' ? [] : value.split(/%7C|\|/i).map(function (piece) {
                try {
                    return decodeURIComponent(piece);
                } catch (pieceError) {
                    return null;
                }
            });
        }
    }

    // The rows of a list answer that can be read: a row needs its name and its serial number; a
    // missing model shows "-", a missing lock counts as none. Everything else is noted.
    function readRows(method, result, network) {
        if (!isObject(result)) {
            Log.note(WHERE, method + ' answered no list');
            return [];
        }
        var names = nameColumn(method, result);
        var serials = textColumn(method, result, 'psn');
        var models = textColumn(method, result, 'ptype') || [];
        var locks = network ? textColumn(method, result, 'plock') || [] : [];
        if (names === null || serials === null) {
            return [];
        }
        var count = Math.max(names.length, serials.length, models.length, locks.length);
        var rows = [];
        var unread = [];
        for (var i = 0; i < count; ++i) {
            if (typeof names[i] !== 'string' || !serials[i]) {
                unread.push(i);
                continue;
            }
            rows.push({
                name: names[i],
                serial: serials[i],
                model: i < models.length ? models[i] : '-',
                locked: locks[i] === '1'
            });
        }
        var lengths = [names.length, serials.length, models.length].concat(network ? [locks.length] : []);
        if (unread.length > 0 || lengths.some(function (n) { return n !== count; })) {
            Log.note(WHERE, method + ' answered columns of ' + lengths.join('/') + ' entries; rows not shown: ' +
                                (unread.length > 0 ? unread.join(',') : 'none'));
        }
        return rows;
    }

    function span(className, text) {
        var el = document.createElement('span');
        el.className = className;
        el.textContent = text;
        return el;
    }

    function setConnecting(on) {
        connecting = on;
        Array.prototype.forEach.call(document.querySelectorAll('#printer-panel .pr-connect'),
                                     function (button) { button.disabled = on; });
    }

    function connect(network, serial, field) {
        if (connecting) {
            return;
        }
        var method = network ? 'async_connect_wifi' : 'async_connect_usb';
        if (network) {
            if (field && field.value === '') {
                note('pr-wifi-note', 'printer-panel.needPassword', 'error');
                return;
            }
            note('pr-wifi-note', null);
        }
        setConnecting(true);
        var sent = Bridge.call(method, network ? {psn: serial, pw: field ? field.value : ''} : {psn: serial},
                               {timeout: CONNECT_BOUND_MS});
        if (field) {
            field.value = '';
        }
        settle(sent.then(function (answer) {
            setConnecting(false);
            // A refusal has shown its own message already.
            if (answer.ok) {
                refreshCurrent();
            }
        }), method);
    }

    function showRows(network, rows) {
        var list = byId(network ? 'pr-wifi-list' : 'pr-usb-list');
        list.replaceChildren();
        rows.forEach(function (row) {
            var item = document.createElement('li');
            item.append(span('pr-item-name', row.name), span('pr-item-model', row.model), span('pr-item-sn', row.serial));
            var field = null;
            if (row.locked) {
                field = document.createElement('input');
                field.type = 'password';
                field.autocomplete = 'new-password';
                field.className = 'pr-password';
                field.setAttribute('data-i18n-placeholder', 'printer-panel.password');
                field.placeholder = I18n.t('printer-panel.password');
                item.append(field);
            }
            var button = document.createElement('button');
            button.type = 'button';
            button.className = 'pr-connect';
            I18n.show(button, 'printer-panel.connect');
            button.disabled = connecting;
            button.addEventListener('click', function () {
                Log.guard(WHERE + ' connect', connect, [network, row.serial, field]);
            });
            item.append(button);
            list.append(item);
        });
    }

    function search(network) {
        var method = network ? 'async_getlist_wifi' : 'async_getlist_usb';
        var noteId = network ? 'pr-wifi-note' : 'pr-usb-note';
        var busy = network ? byId('pr-wifi-busy') : null;
        note(noteId, null);
        if (busy) {
            busy.hidden = false;
        }
        var button = byId(network ? 'pr-wifi-search' : 'pr-usb-search');
        settle(Bridge.withControl(button, method, {}, {timeout: SEARCH_BOUND_MS}).then(function (answer) {
            if (busy) {
                busy.hidden = true;
            }
            if (!answer.ok) {
                Log.note(WHERE, method + ' answered ' + answer.text);
                showRows(network, []);
                failNote(noteId, 'printer-panel.searchFailed', answer);
                return;
            }
            var rows = readRows(method, answer.result, network);
            showRows(network, rows);
            if (rows.length === 0) {
                note(noteId, 'printer-panel.noPrinter');
            }
        }), method);
    }

    // --- Name and initialisation ---------------------------------------------------------------

    var renaming = false;

    function nameFits(name) {
        return name.length > 0 && name.length <= NAME_LIMIT;
    }

    function checkName() {
        var name = byId('pr-name').value;
        byId('pr-rename').disabled = renaming || !nameFits(name);
        if (name.length > NAME_LIMIT) {
            note('pr-name-note', 'printer-panel.rename.tooLong', 'error');
        } else if (byId('pr-name-note').getAttribute('data-i18n') === 'printer-panel.rename.tooLong') {
            note('pr-name-note', null);
        }
    }

    function rename() {
        var name = byId('pr-name').value;
        if (renaming || !nameFits(name)) {
            checkName();
            return;
        }
        renaming = true;
        note('pr-name-note', null);
        settle(Bridge.withControl(byId('pr-rename'), 'async_set_name', {pname: name}).then(function (answer) {
            renaming = false;
            checkName();
            if (answer.ok) {
                note('pr-name-note', 'printer-panel.rename.done', 'done');
                refreshCurrent();
            } else {
                note('pr-name-note', answer.timedOut ? 'common.noAnswer' : 'printer-panel.rename.failed', 'error');
            }
        }), 'async_set_name');
    }

    function initialise() {
        byId('pr-init-ask').hidden = true;
        settle(Bridge.withControl(byId('pr-init'), 'async_initial_printer', {}).then(function (answer) {
            if (answer.ok && isObject(answer.result) && answer.result.ret === 'OK') {
                note('pr-init-note', 'printer-panel.init.done', 'done');
            } else {
                note('pr-init-note', answer.timedOut ? 'common.noAnswer' : 'printer-panel.init.failed', 'error');
            }
        }), 'async_initial_printer');
    }

    // --- Wi-Fi set-up ----------------------------------------------------------------------------

    function clearPasswords() {
        byId('pr-ap-pw').value = '';
        byId('pr-private-pw').value = '';
    }

    function showAccessPoints(answer) {
        var list = byId('pr-ap-list');
        list.replaceChildren();
        if (!answer.ok) {
            Log.note(WHERE, 'async_getlist_ap answered ' + answer.text);
            failNote('pr-ap-list-note', 'printer-panel.ap.searchFailed', answer);
            return;
        }
        var names = [];
        if (isObject(answer.result) && typeof answer.result.name === 'string') {
            names = splitColumn(answer.result.name).filter(function (name) { return name !== ''; });
        } else {
            Log.note(WHERE, 'async_getlist_ap answered ' + answer.text);
        }
        names.forEach(function (name) {
            var item = document.createElement('li');
            var button = document.createElement('button');
            button.type = 'button';
            button.className = 'pr-ap-choice';
            button.textContent = name;
            button.addEventListener('click', function () { byId('pr-ap-name').value = name; });
            item.append(button);
            list.append(item);
        });
        note('pr-ap-list-note', names.length === 0 ? 'printer-panel.ap.none' : null);
    }

    function showAddresses(result, ssid) {
        setText('pr-ap-ssid', asText(ssid));
        ADDRESSES.forEach(function (pair) { setText(pair[0], asText(result[pair[1]])); });
        byId('pr-ap-addresses').hidden = false;
    }

    function join() {
        var ap = byId('pr-ap-name').value;
        if (ap === '') {
            note('pr-ap-join-note', 'printer-panel.ap.needName', 'error');
            return;
        }
        note('pr-ap-join-note', null);
        byId('pr-ap-busy').hidden = false;
        var field = byId('pr-ap-pw');
        var sent = Bridge.withControl(byId('pr-ap-join'), 'async_set_ap', {ap: ap, ap_pw: field.value},
                                      {timeout: JOIN_BOUND_MS});
        field.value = '';
        settle(sent.then(function (answer) {
            byId('pr-ap-busy').hidden = true;
            if (answer.ok && isObject(answer.result)) {
                note('pr-ap-join-note', 'printer-panel.ap.joined', 'done');
                showAddresses(answer.result, ap);
                note('pr-ap-read-note', null);
            } else {
                byId('pr-ap-addresses').hidden = true;
                note('pr-ap-join-note', answer.timedOut ? 'common.noAnswer' : 'printer-panel.ap.notJoined', 'error');
            }
        }), 'async_set_ap');
    }

    function readNetwork() {
        settle(Bridge.withControl(byId('pr-ap-read'), 'async_get_ap', {}).then(function (answer) {
            var empty = answer.ok && isObject(answer.result) && ADDRESSES.concat([['', 'ssid']]).every(function (pair) {
                return !answer.result[pair[1]];
            });
            if (empty) {
                byId('pr-ap-addresses').hidden = true;
                note('pr-ap-read-note', 'printer-panel.ap.noSettings');
            } else if (answer.ok && isObject(answer.result)) {
                showAddresses(answer.result, answer.result.ssid);
                note('pr-ap-read-note', null);
            } else {
                byId('pr-ap-addresses').hidden = true;
                failNote('pr-ap-read-note', 'printer-panel.ap.readFailed', answer);
            }
        }), 'async_get_ap');
    }

    function setPrivatePassword() {
        var field = byId('pr-private-pw');
        var removing = field.value === '';
        var sent = Bridge.withControl(byId('pr-private-set'), 'async_set_privatepw', {private_pw: field.value});
        field.value = '';
        note('pr-private-note', null);
        settle(sent.then(function (answer) {
            if (answer.ok) {
                note('pr-private-note', removing ? 'printer-panel.private.removed' : 'printer-panel.private.done', 'done');
            } else {
                note('pr-private-note', answer.timedOut ? 'common.noAnswer' : 'printer-panel.private.failed', 'error');
            }
        }), 'async_set_privatepw');
    }

    // --- Wiring -----------------------------------------------------------------------------------

    function showPanel(open) {
        byId('pr-panel').hidden = !open;
        byId('pr-open').hidden = open;
        byId('pr-open').setAttribute('aria-expanded', open ? 'true' : 'false');
        if (open) {
            refreshCurrent();
        }
    }

    onClick('pr-open', function () { showPanel(true); });
    onClick('pr-close', function () { showPanel(false); });
    onClick('pr-refresh', function () {
        note('pr-details-note', null);
        confirmRefresh = true;
        refreshCurrent();
    });
    onClick('pr-details-read', readDetails);
    onClick('pr-usb-search', function () { search(false); });
    onClick('pr-wifi-search', function () { search(true); });
    byId('pr-name').addEventListener('input', function () { Log.guard(WHERE + ' name', checkName, []); });
    onClick('pr-rename', rename);
    onClick('pr-init', function () {
        note('pr-init-note', null);
        byId('pr-init-ask').hidden = false;
    });
    onClick('pr-init-no', function () { byId('pr-init-ask').hidden = true; });
    onClick('pr-init-yes', initialise);
    onClick('pr-wifi-setup', function () { byId('pr-wifi-dialog').hidden = false; });
    function closeWifiSetup() {
        clearPasswords();
        byId('pr-wifi-dialog').hidden = true;
    }

    onClick('pr-wifi-close', closeWifiSetup);
    Escape.add(byId('pr-wifi-dialog'), closeWifiSetup);
    Escape.add(byId('pr-panel'), function () { showPanel(false); });
    onClick('pr-ap-scan', function () {
        note('pr-ap-list-note', null);
        settle(Bridge.withControl(byId('pr-ap-scan'), 'async_getlist_ap', {}, {timeout: SEARCH_BOUND_MS})
                   .then(showAccessPoints), 'async_getlist_ap');
    });
    onClick('pr-ap-join', join);
    onClick('pr-ap-read', readNetwork);
    onClick('pr-private-set', setPrivatePassword);

    Status.on(showStatus);
})();
