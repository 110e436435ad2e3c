#pragma once

#include "editor/PageProtocol.h"
#include "editor/PelmoraAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace juce
{
// JUCE's own Linux dispatch step; modal loops are compiled out of our build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace editortest
{
using Editor = PelmoraAudioProcessorEditor;

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

inline juce::var emptyObject() { return juce::var (new juce::DynamicObject()); }

// An editor on a processor, with its settings and presets folders in a fresh
// temporary folder and a record of every event it emits to the page. The web
// view finds no helper beside the test executable, so no web engine starts.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = juce::File::createTempFile ("");
        base.createDirectory();
        Editor::TestSeam::applicationDataFolder = base.getChildFile ("config");
        Editor::TestSeam::documentsFolder = base.getChildFile ("Documents");

        // A screen far larger than any window: the window's own limits hold alone.
        Editor::TestSeam::workArea = juce::Rectangle<int> (0, 0, 100000, 100000);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();

        // What the editor's web view left in the queue (its helper's failed start).
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        Editor::TestSeam::applicationDataFolder = juce::File();
        Editor::TestSeam::documentsFolder = juce::File();
        Editor::TestSeam::workArea.reset();

        // By the system's own names: the framework's folder walk cannot take
        // the names that are not UTF-8 which some tests leave there.
        std::error_code ignored;
        std::filesystem::remove_all (base.getFullPathName().toStdString(), ignored);
    }

    Editor& open()
    {
        editor = std::make_unique<Editor> (*processor);
        editor->testSeam.emit = [this] (const juce::Identifier& id, const juce::var& payload)
        {
            sent.emplace_back (id.toString(), payload);
        };
        return *editor;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->tickForTest();
    }

    void page (const juce::String& eventId, const juce::var& payload = emptyObject())
    {
        editor->sendPageEventForTest (eventId, payload);
    }

    juce::File settingsFile() const { return base.getChildFile ("config/Pelmora Delay/settings.xml"); }
    juce::File presetsFolder() const { return base.getChildFile ("Documents/Pelmora Delay/Presets"); }

    void writeSettings (const juce::String& text) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (text);
    }

    std::vector<juce::String> sentIds() const
    {
        std::vector<juce::String> ids;

        for (const auto& e : sent)
            ids.push_back (e.first);

        return ids;
    }

    juce::File base;
    std::unique_ptr<PelmoraAudioProcessor> processor = std::make_unique<PelmoraAudioProcessor>();
    std::unique_ptr<Editor> editor;
    std::vector<std::pair<juce::String, juce::var>> sent;
};
} // namespace editortest
