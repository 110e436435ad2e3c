#pragma once

// The page that the web view tests load through the resource provider. It
// answers commands sent as events and reports back with events, so that each
// test checks what arrived on both sides.
inline constexpr const char* testPageHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>web view test</title></head>
<body style="margin:0;background:#2a6;color:#fff;font:32px sans-serif"><h1>web view test page</h1>
<script>
(function () {
  'use strict';
  var bridgeAtStart = !!(window.__JUCE__ && window.__JUCE__.backend);
  var B = window.__JUCE__.backend;

  // What native sends as "tricky", as the page must see it (non-finite numbers become null).
  var EXPECTED = {
    text: "it's a \\ back, a \"quote\", 漢字テスト, a\nnewline, a\u2028separator, a\u0007bell",
    nested: { list: [1, 2.5, { deep: ["x", true, false, null] }, [], {}], empty: "" },
    nan: null, inf: null, ninf: null,
    single: 0.12999999523162842,
    big: 1099511627776,
    neg: -0.5
  };

  // What the page sends as "trickyFromPage".
  var TRICKY = {
    text: "it's a \\ back, a \"quote\", 漢字テスト, a\nnewline, a\u2028separator, a\u0007bell",
    nested: { list: [1, 2.5, { deep: ["x", true, false, null] }, [], {}], empty: "" },
    nan: NaN, inf: Infinity, ninf: -Infinity,
    precise: 0.1 + 0.2,
    big: 1099511627776
  };

  B.addEventListener('tricky', function (p) {
    B.emitEvent('trickySeen', { ok: JSON.stringify(p) === JSON.stringify(EXPECTED), json: JSON.stringify(p) });
  });
  B.addEventListener('sendTricky', function () { B.emitEvent('trickyFromPage', TRICKY); });

  // Native-to-page burst: count and order.
  var nextSeq = 0, seqInOrder = true;
  B.addEventListener('seq', function (p) {
    if (p.i !== nextSeq) seqInOrder = false;
    nextSeq++;
  });
  B.addEventListener('seqEnd', function () { B.emitEvent('seqDone', { count: nextSeq, inOrder: seqInOrder }); });

  // Page-to-native burst.
  B.addEventListener('burst', function (p) {
    for (var i = 0; i < p.n; i++) B.emitEvent('fromPage', { i: i });
  });

  // Which tagged events arrived, in order.
  var tags = [];
  B.addEventListener('tagged', function (p) { tags.push(p.tag); });
  B.addEventListener('report', function () { B.emitEvent('log', { tags: tags }); });

  // Several page listeners on one id run in the order added; a removed one does not run.
  var calls = [];
  B.addEventListener('multi', function () { calls.push('first'); });
  var removed = B.addEventListener('multi', function () { calls.push('removed'); });
  B.addEventListener('multi', function () { throw new Error('a failing listener'); });
  B.addEventListener('multi', function () { calls.push('second'); B.emitEvent('multiSeen', { calls: calls }); });
  B.removeEventListener(removed);

  // Messages that native must drop, then one it must take.
  B.addEventListener('junk', function () {
    var post = function (t) { window.webkit.messageHandlers.__juce__.postMessage(t); };
    post('not json');
    post('[1, 2]');
    post('"text"');
    post(JSON.stringify({ eventId: 'afterJunk' }));
    post(JSON.stringify({ payload: {} }));
    post(JSON.stringify({ eventId: 'AfterJunk', payload: { bad: 1 } }));
    post(JSON.stringify({ eventId: 'noListener', payload: {} }));
    post(new Array(100001).join('['));
    post(new Array(5001).join('{"a":') + '1' + new Array(5001).join('}'));
    post('[\'"\',' + new Array(300001).join('['));
    post('{"eventId":"afterJunk","payload":["\'",' + new Array(300001).join('[{"\'":'));
    B.emitEvent('afterJunk');
    B.emitEvent('afterJunk', 'not an object');
    B.emitEvent('afterJunk', { good: 1 });
  });

  // Fetches through the resource provider.
  B.addEventListener('fetch', function (p) {
    Promise.all(p.paths.map(function (path) {
      return fetch(path).then(function (r) {
        if (/\.bin$/.test(path)) {
          return r.arrayBuffer().then(function (buffer) {
            var bytes = new Uint8Array(buffer), sum = 0;
            for (var i = 0; i < bytes.length; i++) sum = (sum * 31 + bytes[i]) % 1000000007;
            return { path: path, ok: r.ok, type: r.headers.get('content-type'), length: bytes.length, sum: sum };
          });
        }
        return r.text().then(function (body) {
          return { path: path, ok: r.ok, status: r.status, type: r.headers.get('content-type'), length: body.length };
        });
      }, function () { return { path: path, failed: true }; });
    })).then(function (results) { B.emitEvent('fetched', { results: results }); });
  });

  // The view's size as the page sees it.
  B.addEventListener('size', function () { B.emitEvent('sizeSeen', { w: window.innerWidth, h: window.innerHeight }); });

  // Round trips page -> native -> page, one at a time.
  var rt = null;
  B.addEventListener('rtStart', function (p) {
    rt = { n: p.n, i: 0, times: [], t0: 0 };
    rt.t0 = performance.now();
    B.emitEvent('rt', { i: 0 });
  });
  B.addEventListener('rtBack', function (p) {
    if (!rt || p.i !== rt.i) return;
    rt.times.push(performance.now() - rt.t0);
    rt.i++;
    if (rt.i < rt.n) {
      rt.t0 = performance.now();
      B.emitEvent('rt', { i: rt.i });
      return;
    }
    var sorted = rt.times.slice().sort(function (a, b) { return a - b; });
    var at = function (q) { return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; };
    B.emitEvent('rtResult', { count: sorted.length, median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] });
  });

  // Attempts to leave: the page reports leaving if it goes. The fetch after the
  // attempt returns only once the web view has decided on the navigation, and
  // had begun to leave if it allowed it.
  var leaving = function (how) { B.emitEvent('leaving', { how: how }); };
  window.addEventListener('beforeunload', function () { leaving('beforeunload'); });
  window.addEventListener('pagehide', function () { leaving('pagehide'); });
  var afterAttempt = function (what) {
    setTimeout(function () {
      var done = function () { B.emitEvent('attemptDone', { what: what, location: String(window.location.href) }); };
      fetch('/after-attempt').then(done, done);
    }, 0);
  };
  B.addEventListener('navigate', function (p) { window.location.href = p.url; afterAttempt('navigate'); });
  B.addEventListener('openWindow', function (p) {
    var opened = window.open(p.url);
    B.emitEvent('opened', { opened: opened !== null && opened !== undefined });
    afterAttempt('openWindow');
  });
  B.addEventListener('frame', function (p) {
    var frame = document.createElement('iframe');
    frame.src = p.url;
    document.body.appendChild(frame);
    afterAttempt('frame');
  });

  // Local storage, kept in the data folder.
  var stored = null;
  try { stored = window.localStorage.getItem('webviewTest'); } catch (e) {}
  B.addEventListener('store', function (p) {
    window.localStorage.setItem('webviewTest', p.value);
    B.emitEvent('storeDone', {});
  });

  B.emitEvent('ready', { bridgeAtStart: bridgeAtStart, location: String(window.location.href), stored: stored });
})();
</script>
</body></html>
)HTML";
