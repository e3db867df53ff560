// The page's way to the program: JSON-RPC requests through cefQuery.
//
// Bridge.call(method, params, {timeout}) answers a Promise that always resolves (never rejects)
// with {ok, result, error, text, timedOut}:
// - ok follows the answer's "result", not the channel it came on: a result carried by the failure
//   channel counts as well. false, null, a missing result, {"ret":"ERROR"}, an error object, the
//   router's -1 and plain texts that are not JSON ("path is null") are not ok.
// - text is the answer as it came; error the answer's error object (or {code, message} of the
//   router's own failure).
// - After the bound (Bridge.timeout, 30 s, or the call's own timeout in ms) the call resolves with
//   timedOut true, and an answer that comes later is dropped.
// Bridge.withControl(control, method, params, options) disables the control until the call settles.
// Bridge.notify(method, params) sends a request whose answer nobody waits for.
// Bridge.subscribe(method, params, onAnswer) opens a persistent query: onAnswer gets each answer as
// call() would give it, the last with ended true; it answers {cancel()}.
//
// Parameter values are sent as strings: numbers in JavaScript's own notation ("." decimals),
// booleans as "1" or "0", null and undefined as "". A list is sent as it is, for the one command
// whose parameters are a list of a JSON value ("show_image_view": [true]).
var Bridge = (function () {
    'use strict';

    var nextId = 1;

    function asText(value) {
        if (value === null || value === undefined) {
            return '';
        }
        if (typeof value === 'boolean') {
            return value ? '1' : '0';
        }
        if (typeof value === 'object') {
            return JSON.stringify(value);
        }
        return String(value);
    }

    function request(method, params) {
        var values = {};
        if (params !== null && typeof params === 'object') {
            Object.keys(params).forEach(function (name) {
                values[name] = asText(params[name]);
            });
        }
        return JSON.stringify({
            jsonrpc: '2.0',
            protocol: 'app://',
            method: String(method),
            params: Array.isArray(params) ? params : [values],
            id: nextId++
        });
    }

    function answer(text) {
        return {ok: false, result: undefined, error: undefined, text: text, timedOut: false, ended: false};
    }

    function resultCounts(result) {
        if (result === false || result === null || result === undefined) {
            return false;
        }
        return !(typeof result === 'object' && result.ret === 'ERROR');
    }

    // The answer object of one delivery on either channel.
    function read(method, bSuccess, code, rawText) {
        var text = rawText === undefined || rawText === null ? '' : String(rawText);
        var out = answer(text);
        if (!bSuccess && code === -1) {
            out.error = {code: -1, message: text};
            return out;
        }
        var parsed;
        try {
            parsed = JSON.parse(text);
        } catch (e) {
            Log.note('Bridge', method + ' answered a text that is not JSON: ' + text);
            return out;
        }
        if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
            Log.note('Bridge', method + ' answered an unexpected shape: ' + text);
            return out;
        }
        if (parsed.error !== undefined && parsed.error !== null) {
            out.error = parsed.error;
            return out;
        }
        out.result = parsed.result;
        out.ok = resultCounts(parsed.result);
        return out;
    }

    function send(method, params, persistent, onSuccess, onFailure) {
        try {
            return window.cefQuery({
                request: request(method, params),
                persistent: persistent,
                onSuccess: onSuccess,
                onFailure: onFailure
            });
        } catch (error) {
            Log.note('Bridge', method + ' could not be sent: ' + error);
            return null;
        }
    }

    var bridge = {timeout: 30000};

    bridge.call = function (method, params, options) {
        var bound = options && options.timeout > 0 ? options.timeout : bridge.timeout;
        return new Promise(function (resolve) {
            var done = false;
            var timer = null;
            function finish(result) {
                if (done) {
                    return;
                }
                done = true;
                clearTimeout(timer);
                resolve(result);
            }
            timer = setTimeout(function () {
                Log.note('Bridge', method + ' got no answer within ' + bound + ' ms');
                var late = answer('');
                late.timedOut = true;
                finish(late);
            }, bound);
            var id = send(method, params, false,
                          function (text) { finish(read(method, true, 0, text)); },
                          function (code, text) { finish(read(method, false, code, text)); });
            if (id === null) {
                finish(answer(''));
            }
        });
    };

    bridge.withControl = function (control, method, params, options) {
        if (control) {
            control.disabled = true;
        }
        return bridge.call(method, params, options).then(function (result) {
            if (control) {
                control.disabled = false;
            }
            return result;
        });
    };

    bridge.notify = function (method, params) {
        send(method, params, false, function () {}, function (code, text) {
            Log.note('Bridge', method + ' failed: ' + code + ' ' + text);
        });
    };

    bridge.subscribe = function (method, params, onAnswer) {
        var open = true;
        function deliver(result) {
            Log.guard('Bridge ' + method, onAnswer, [result]);
        }
        var id = send(method, params, true,
                      function (text) {
                          if (open) {
                              deliver(read(method, true, 0, text));
                          }
                      },
                      function (code, text) {
                          if (!open) {
                              return;
                          }
                          open = false;
                          var last = read(method, false, code, text);
                          last.ended = true;
                          deliver(last);
                      });
        if (id === null) {
            open = false;
            var unsent = answer('');
            unsent.ended = true;
            deliver(unsent);
        }
        return {
            cancel: function () {
                if (open && id !== null) {
                    open = false;
                    window.cefQueryCancel(id);
                }
            }
        };
    };

    return bridge;
})();
