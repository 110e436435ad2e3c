// Preset files as the store meets them: any bytes as a file in the presets
// folder, listed, and as a file the user imports. A listed entry and an
// imported preset are JSON objects or arrays; an imported preset is stored so
// that it lists back as it was announced (numbers to the 15 decimals the file
// keeps, infinities as null), and the stored file is a fixed point (saving what was listed writes
// the same bytes again), with nothing left of the write.
// Any file names too: an input that begins with a zero byte first names more
// files of the folder, each name ended by a zero byte and the names by an
// empty one; they hold the same bytes. The list holds the preset name of every
// file whose name is UTF-8 and ends in ".pelmora", or of none.
// Runs headless: no web view helper beside this target, events recorded
// through the editor's test seam.

#include "tests/fuzz/FuzzEditor.h"
#include "tests/fuzz/SameValue.h"
#include "webview/JsonWriter.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Session
{
    fuzz::EditorFolders folders;
    PelmoraAudioProcessor processor;
    std::unique_ptr<fuzz::Editor> editor;
    std::vector<std::pair<juce::String, juce::var>> sent;
    std::function<void (const juce::File&)> deliverChoice;
};

Session* session = nullptr;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

bool isPreset (const juce::var& v) { return v.getDynamicObject() != nullptr || v.isArray(); }

// The same value, numbers allowed the rounding of the file's 15 decimals.
bool sameLeafAsStored (const juce::var& a, const juce::var& b)
{
    // Infinities and NaN are written as null: the page is sent null for them either way.
    const auto nonFinite = [] (const juce::var& v) { return v.isDouble() && ! std::isfinite ((double) v); };
    if (nonFinite (a) || nonFinite (b))
        return (nonFinite (a) || a.isVoid()) && (nonFinite (b) || b.isVoid());

    if (a.isDouble() || b.isDouble())
    {
        const auto x = (double) a, y = (double) b;
        // (Fixed notation keeps 15 decimals: half a unit of the last one is the
        // whole allowance for small numbers.)
        return a.isDouble() && b.isDouble()
            && std::abs (x - y) <= std::max (1e-14 * std::max (std::abs (x), std::abs (y)), 1e-15);
    }

    return pelmora::JsonWriter::toUtf8 (a) == pelmora::JsonWriter::toUtf8 (b);
}

bool sameAsStored (const juce::var& a, const juce::var& b) { return fuzz::sameValue (a, b, sameLeafAsStored); }

// The items of the last "presetList", each checked.
juce::Array<juce::var> lastList()
{
    for (auto it = session->sent.rbegin(); it != session->sent.rend(); ++it)
    {
        if (it->first != "presetList")
            continue;

        const auto* items = it->second.getProperty ("items", {}).getArray();
        fuzz::check (items != nullptr, "a preset list without items");

        for (const auto& item : *items)
            fuzz::check (isPreset (item.getProperty ("data", {})), "a listed preset is not an object or array");

        return *items;
    }

    fuzz::fail ("no preset list was sent");
}

// The input's file names, then its file bytes.
std::pair<std::vector<std::string>, std::string> readInput (const uint8_t* data, size_t size)
{
    const auto* p = reinterpret_cast<const char*> (data);
    const auto* end = p + size;
    std::vector<std::string> names;

    if (p != end && *p == 0)
    {
        ++p;

        while (p != end)
        {
            const auto* nameEnd = std::find (p, end, '\0');
            std::string name (p, nameEnd);
            p = nameEnd == end ? end : nameEnd + 1;

            if (name.empty())
                break;

            names.push_back (std::move (name));
        }
    }

    return { std::move (names), std::string (p, end) };
}

// The names the list may hold (UTF-8), sorted.
std::vector<std::string> listedNames()
{
    std::vector<std::string> names;

    for (const auto& item : lastList())
        names.push_back (item.getProperty ("name", {}).toString().toStdString());

    std::sort (names.begin(), names.end());
    return names;
}

juce::var listed (const juce::String& name)
{
    for (const auto& item : lastList())
        if (item.getProperty ("name", {}).toString() == name)
            return item.getProperty ("data", {});
    return {};
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    session = new Session();
    session->editor = std::make_unique<fuzz::Editor> (session->processor);
    session->editor->testSeam.emit = [] (const juce::Identifier& id, const juce::var& payload)
    {
        session->sent.emplace_back (id.toString(), payload);
    };
    session->editor->testSeam.launchImportDialog = [] (std::function<void (const juce::File&)> deliver)
    {
        session->deliverChoice = std::move (deliver);
    };
    fuzz::drainMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& s = *session;
    const auto presets = s.folders.presetsFolder();
    fuzz::EditorFolders::removeAll (presets);
    presets.createDirectory();
    s.sent.clear();

    const auto [names, bytes] = readInput (data, size);
    const auto folderPath = presets.getFullPathName().toStdString() + "/";

    // The preset names of the files that are listed when their bytes are a preset.
    std::vector<std::string> candidates { "Entry" };
    std::ofstream (folderPath + "Entry.pelmora", std::ios::binary) << bytes;

    for (const auto& name : names)
    {
        // Not a name in this folder; or the store's own folder for its writes,
        // where a file makes every write fail (a case of the editor tests).
        if (name.find ('/') != std::string::npos || name == "." || name == ".." || name == ".saving")
            continue;

        std::error_code unused;
        const std::filesystem::path path (folderPath + name);
        const auto existed = std::filesystem::exists (path, unused);
        std::ofstream (path, std::ios::binary) << bytes;

        const std::string extension = ".pelmora";
        const auto isCandidate = ! existed && std::filesystem::is_regular_file (path, unused)
                              && g_utf8_validate (name.data(), (gssize) name.size(), nullptr)
                              && name.size() >= extension.size()
                              && name.compare (name.size() - extension.size(), extension.size(), extension) == 0;

        if (isCandidate)
        {
            // The part before the last dot, unless that dot is the name's first character.
            const auto dot = name.rfind ('.');
            candidates.push_back (dot > 0 ? name.substr (0, dot) : name);
        }
    }

    std::sort (candidates.begin(), candidates.end());

    // The folder, listed (a delete of no name only answers with the list): all of them or none.
    s.editor->sendPageEventForTest ("presetDelete", object ({ { "name", "" } }));
    const auto listedNow = listedNames();
    fuzz::check (listedNow.empty() || listedNow == candidates, "the list is not every preset of the folder");

    // The same bytes imported from elsewhere.
    const auto chosen = s.folders.base.getChildFile ("Import.json");
    std::ofstream (chosen.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
    s.sent.clear();
    s.editor->sendPageEventForTest ("presetLoad", object ({}));
    fuzz::check (s.deliverChoice != nullptr, "no import dialog was opened");
    s.deliverChoice (chosen);

    if (s.sent.empty())
        return 0; // not a preset: nothing copied, nothing sent

    fuzz::check (s.sent.size() == 2 && s.sent[0].first == "presetList" && s.sent[1].first == "presetLoaded",
                 "an import sent other than a list and then the preset");
    const auto announced = s.sent[1].second.getProperty ("data", {});
    fuzz::check (isPreset (announced), "an imported preset is not an object or array");
    const auto stored = listed ("Import");
    fuzz::check (sameAsStored (stored, announced), "the stored import lists otherwise than it was announced");

    // Saving what was listed writes the very same file again.
    const auto file = presets.getChildFile ("Import.pelmora");
    juce::MemoryBlock before, after;
    file.loadFileAsData (before);
    s.editor->sendPageEventForTest ("presetSave", object ({ { "name", "Import" }, { "data", stored } }));
    file.loadFileAsData (after);
    fuzz::check (before == after, "a stored preset, listed and saved again, changed");
    std::error_code error;
    fuzz::check (std::filesystem::is_empty (folderPath + ".saving", error) && ! error, "a write left a file behind");
    return 0;
}
