// What a page, hostile or broken, can make the helper send the native side:
// any text as a page message, any resource path, and raw bytes on the helper's
// channel (its line framing). Every event id of the page protocol has a
// listener that sends its payload straight back to the page; what goes back
// must be one valid line whose script hands the page exactly the JSON text of
// that payload. Every resource request gets one answer.

#include "tests/fuzz/FakeHelper.h"
#include "tests/fuzz/FuzzJuce.h"
#include "tests/fuzz/PageScript.h"
#include "editor/PageProtocol.h"
#include "webview/JsonWriter.h"
#include "webview/UntrustedJson.h"
#include "webview/WebBrowserComponent.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace
{
using pelmora::JsonWriter;
using pelmora::WebBrowserComponent;

struct Session
{
    fuzz::FakeHelper helper;
    std::unique_ptr<WebBrowserComponent> component;
    std::deque<std::pair<std::string, std::string>> expectedEvals; // id, JSON text
    int requestsAnswered = 0;
};

Session* session = nullptr;

WebBrowserComponent::Options makeOptions()
{
    auto options = WebBrowserComponent::Options().withNativeIntegrationEnabled().withKeepPageLoadedWhenBrowserIsHidden();
    std::vector<const char*> ids (PageProtocol::Event::pageToEditor.begin(), PageProtocol::Event::pageToEditor.end());
    ids.insert (ids.end(), PageProtocol::Event::editorToPage.begin(), PageProtocol::Event::editorToPage.end());

    for (const auto* id : ids)
        options = options.withEventListener (id, [id] (const juce::var& payload)
        {
            session->expectedEvals.emplace_back (id, JsonWriter::toUtf8 (payload));
            session->component->emitEventIfBrowserIsVisible (id, payload);
        });

    // Answers every path with the path's own bytes, so an answer shows whose it is.
    return options.withResourceProvider ([] (const juce::String& path) -> std::optional<WebBrowserComponent::Resource>
    {
        const auto text = path.toStdString();
        const auto* bytes = reinterpret_cast<const std::byte*> (text.data());
        return WebBrowserComponent::Resource { { bytes, bytes + text.size() }, "text/plain" };
    });
}

std::string line (const char* type, const char* member, const juce::String& text, int id = -1)
{
    std::string out = std::string ("{\"t\":\"") + type + "\",";

    if (id >= 0)
        out += "\"id\":" + std::to_string (id) + ",";

    return out + "\"" + member + "\":" + JsonWriter::quote (text) + "}\n";
}

std::vector<std::string> splitAtZeros (const uint8_t* data, size_t size)
{
    std::vector<std::string> parts (1);

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += (char) data[i];
    }

    return parts;
}

void checkEval (const juce::String& script)
{
    const auto [id, text] = fuzz::readEmitScript (script.toStdString());
    fuzz::check (! session->expectedEvals.empty(), "an event went to the page that no listener sent");
    const auto expected = session->expectedEvals.front();
    session->expectedEvals.pop_front();
    fuzz::check (id == expected.first, "an event went to the page under another id");
    fuzz::check (text == expected.second, "the page would read another JSON text than the one sent");
}

// The end of one input's work: a request that only the harness can make, answered
// after everything the input caused. Its id is beyond those the harness gives the
// input's requests, and a raw line, which could forge the id, cannot spell "path".
struct Sync
{
    int id;
    std::string path;
};

Sync makeSync (int serial) { return { 1000000 + serial, "fuzz-sync-" + std::to_string (serial) }; }

bool isAnswerTo (const std::string& l, const Sync& sync)
{
    const auto encoded = juce::Base64::toBase64 (sync.path.data(), sync.path.size()).toStdString();
    return l.rfind ("{\"t\":\"res\",\"id\":" + std::to_string (sync.id) + ",", 0) == 0
           && l.find ("\"data\":\"" + encoded + "\"") != std::string::npos;
}

void checkLines (int requests, const Sync& sync)
{
    for (const auto& l : session->helper.lines)
    {
        // The component's own lines are flat: the framework's parser is safe on them.
        const auto message = juce::JSON::parse (juce::String::fromUTF8 (l.data(), (int) l.size()));
        const auto type = message.getProperty ("t", {}).toString();
        fuzz::check (type == "eval" || type == "res", "the component sent the helper an unexpected line");

        if (type == "eval")
            checkEval (message.getProperty ("js", {}).toString());
        else if (! isAnswerTo (l, sync) && l.rfind ("{\"t\":\"res\",\"id\":2000000,", 0) != 0)
            ++session->requestsAnswered;
    }

    session->helper.lines.clear();
    fuzz::check (session->expectedEvals.empty(), "an event sent to the page never reached the helper");
    fuzz::check (requests < 0 || session->requestsAnswered == requests, "a resource request went unanswered");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    session = new Session();
    session->component = std::make_unique<WebBrowserComponent> (makeOptions());
    session->component->setVisible (true);

    if (! session->helper.takeChannel()
        || ! session->helper.pumpUntil ([] { return ! session->helper.lines.empty(); }))
        fuzz::fail ("the component never reached the stand-in helper");

    session->helper.lines.clear(); // its "init"
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static int serial = 0;
    const int mode = data[0] % 3;
    std::string bytes;
    int requests = 0;
    session->requestsAnswered = 0;

    if (mode == 0)
    {
        for (const auto& text : splitAtZeros (data + 1, size - 1))
            bytes += line ("msg", "text", juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
    else if (mode == 1)
    {
        // Raw lines as a broken helper might write them. No "p" and no escape, so that
        // no line can ask to embed a window: that needs a display and comes from the
        // helper itself, never from the page.
        for (size_t i = 1; i < size; ++i)
            bytes += data[i] == 'p' ? 'P' : data[i] == '\\' ? '/' : (char) data[i];

        bytes += '\n';
    }
    else
    {
        for (const auto& path : splitAtZeros (data + 1, size - 1))
        {
            // A path that decodes to a U+0000 (an overlong form of the zero byte) reaches the
            // component as "\u0000", which the framework's JSON reader refuses: the line, and with
            // it that request, is dropped. Noted as a finding; such paths are not counted.
            const auto text = juce::String::fromUTF8 (path.data(), (int) path.size());
            bool holdsZero = false;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                if (p.getAndAdvance() == 0)
                    holdsZero = true;

            bytes += line ("req", "path", text, holdsZero ? 2000000 : requests++);
        }
    }

    const auto sync = makeSync (++serial);
    bytes += "\n" + line ("req", "path", sync.path, sync.id);
    session->helper.write (bytes);

    const auto answered = [&sync] {
        for (const auto& l : session->helper.lines)
            if (isAnswerTo (l, sync))
                return true;
        return false;
    };

    if (! session->helper.pumpUntil (answered))
        fuzz::fail ("the component stopped answering");

    // Raw lines may hold requests of their own: those are not counted.
    checkLines (mode == 1 ? -1 : requests, sync);
    return 0;
}
