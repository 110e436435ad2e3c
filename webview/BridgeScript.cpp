#include "webview/BridgeScript.h"

namespace pelmora
{

juce::String getBridgeScript()
{
    // Page to native: the JSON text of {eventId, payload} through the message handler.
    // Native to page: emitByBackend (id, text) parses the text and calls each listener
    // of that id in the order of registration; one listener's exception does not
    // keep the others from running, and is rethrown afterwards for the console.
    return R"JS((function () {
  'use strict';
  if (window.__JUCE__ && window.__JUCE__.backend) return;

  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__juce__;
  var listeners = new Map();
  var nextListenerId = 1;

  function Backend() {}

  Backend.prototype.addEventListener = function (eventId, fn) {
    var list = listeners.get(eventId);
    if (!list) { list = new Map(); listeners.set(eventId, list); }
    var id = nextListenerId++;
    list.set(id, fn);
    return [eventId, id];
  };

  Backend.prototype.removeEventListener = function (token) {
    if (!Array.isArray(token)) return;
    var list = listeners.get(token[0]);
    if (list) list.delete(token[1]);
  };

  Backend.prototype.emitEvent = function (eventId, object) {
    if (handler) handler.postMessage(JSON.stringify({ eventId: eventId, payload: object }));
  };

  Backend.prototype.emitByBackend = function (eventId, text) {
    var list = listeners.get(eventId);
    if (!list || list.size === 0) return;
    var payload = JSON.parse(text);
    Array.from(list.values()).forEach(function (fn) {
      try { fn(payload); } catch (e) { setTimeout(function () { throw e; }, 0); }
    });
  };

  window.__JUCE__ = { backend: new Backend() };
})();
)JS";
}

} // namespace pelmora
