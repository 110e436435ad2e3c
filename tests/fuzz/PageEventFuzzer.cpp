// Every page event into the editor, through the real web view: any JSON text as
// the payload of each of the protocol's 13 event ids (the first byte picks the
// id, the rest is the payload), delivered as the page's message, with timer
// ticks in between. Afterwards the window, the look values and the parameters
// stay within their ranges, whatever the store wrote stays inside the presets
// folder and reads back, and every event the editor sends the page is a script
// of the right form carrying an object.

#include "tests/fuzz/FakeHelper.h"
#include "tests/fuzz/FuzzEditor.h"
#include "tests/fuzz/PageScript.h"
#include "editor/PageProtocol.h"
#include "webview/JsonWriter.h"

#include <cstdint>
#include <memory>

namespace
{
struct Session
{
    fuzz::FakeHelper helper;
    fuzz::EditorFolders folders;
    PelmoraAudioProcessor processor;
    std::unique_ptr<fuzz::Editor> editor;
};

Session* session = nullptr;

std::string pageMessage (const std::string& id, const std::string& payloadText)
{
    const auto text = "{\"eventId\":\"" + id + "\",\"payload\":" + payloadText + "}";
    return "{\"t\":\"msg\",\"text\":" + pelmora::JsonWriter::quote (juce::String::fromUTF8 (text.data(), (int) text.size()))
           + "}\n";
}

// The answer to the harness's own request that ends each input's work.
bool isSyncAnswer (const std::string& l, int syncId)
{
    const auto start = "{\"t\":\"res\",\"id\":" + std::to_string (syncId);
    return l.rfind (start, 0) == 0 && l.size() > start.size() && (l[start.size()] == ',' || l[start.size()] == '}');
}

void checkLines (int syncId)
{
    for (const auto& l : session->helper.lines)
    {
        // The component's own lines are flat: the framework's parser is safe on them.
        const auto message = juce::JSON::parse (juce::String::fromUTF8 (l.data(), (int) l.size()));
        const auto type = message.getProperty ("t", {}).toString();

        if (type == "eval")
        {
            const auto [id, text] = fuzz::readEmitScript (message.getProperty ("js", {}).toString().toStdString());
            const auto payload = pelmora::parseUntrustedJson (text.data(), text.size());
            fuzz::check (payload.getDynamicObject() != nullptr, "the editor sent the page an event without an object");
        }
        else
        {
            fuzz::check (isSyncAnswer (l, syncId), "the editor's web view sent the helper an unexpected line");
        }
    }

    session->helper.lines.clear();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    session = new Session();
    session->editor = std::make_unique<fuzz::Editor> (session->processor);

    // The import dialog: the user cancels it.
    session->editor->testSeam.launchImportDialog = [] (std::function<void (const juce::File&)> deliver) { deliver ({}); };

    if (! session->helper.takeChannel()
        || ! session->helper.pumpUntil ([] { return session->helper.lines.size() >= 2; })) // "init", "load"
        fuzz::fail ("the editor's web view never reached the stand-in helper");

    session->helper.lines.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const std::vector<std::string> ids = [] {
        std::vector<std::string> all (PageProtocol::Event::pageToEditor.begin(), PageProtocol::Event::pageToEditor.end());
        all.insert (all.end(), PageProtocol::Event::editorToPage.begin(), PageProtocol::Event::editorToPage.end());
        return all;
    }();

    // Each input starts from an empty presets folder.
    session->folders.presetsFolder().deleteRecursively();

    const auto& id = ids[data[0] % ids.size()];
    std::string bytes = pageMessage (id, std::string (reinterpret_cast<const char*> (data + 1), size - 1));

    static int serial = 0;
    // A path the page's provider has nothing for, so that its answer stays small.
    const int syncId = 1000000 + ++serial;
    bytes += "{\"t\":\"req\",\"id\":" + std::to_string (syncId) + ",\"path\":\"/fuzz-sync\"}\n";
    session->helper.write (bytes);

    const auto answered = [&] {
        for (const auto& l : session->helper.lines)
            if (isSyncAnswer (l, syncId))
                return true;
        return false;
    };

    if (! session->helper.pumpUntil (answered))
        fuzz::fail ("the editor stopped answering");

    // What the timer sends after the event (state and meters once the page is ready).
    if (data[0] & 0x80)
        session->editor->tickForTest();

    fuzz::checkEditor (*session->editor, session->processor);
    fuzz::checkPresetFiles (session->folders);

    for (const auto& entry : session->folders.base.getChildFile ("Documents").findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        fuzz::check (entry.isAChildOf (session->folders.presetsFolder()) || session->folders.presetsFolder().isAChildOf (entry)
                         || entry == session->folders.presetsFolder(),
                     "the store wrote outside the presets folder");

    // The ticks' events are checked with the next input's; only what has arrived is looked at now.
    checkLines (syncId);
    return 0;
}
