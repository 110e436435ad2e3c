#pragma once

#include "tests/fuzz/FuzzJuce.h"
#include "editor/PelmoraAudioProcessorEditor.h"
#include "webview/UntrustedJson.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace juce
{
// JUCE's own Linux dispatch step; modal loops are compiled out of our build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace fuzz
{
using Editor = PelmoraAudioProcessorEditor;

// The editor's settings and presets folders in a temporary folder of the
// process (the editor's test seam), gone when the process ends normally.
struct EditorFolders
{
    EditorFolders()
    {
        base.createDirectory();
        Editor::TestSeam::applicationDataFolder = base.getChildFile ("config");
        Editor::TestSeam::documentsFolder = base.getChildFile ("Documents");
    }

    ~EditorFolders() { removeAll (base); }

    // By the system's own names: the framework's folder walk cannot take names
    // that are not UTF-8, which a target may leave in the presets folder.
    static void removeAll (const juce::File& folder)
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }

    juce::File settingsFile() const { return base.getChildFile ("config/Pelmora Delay/settings.xml"); }
    juce::File presetsFolder() const { return base.getChildFile ("Documents/Pelmora Delay/Presets"); }

    const juce::File base = juce::File::createTempFile ("pelmora-fuzz");
};

// Runs what waits in the message queue (a web view's helper that could not start, timers).
inline void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// What no page event may ever break: the window's size and scale, the look
// values, and every parameter inside its range.
inline void checkEditor (const Editor& editor, PelmoraAudioProcessor& processor)
{
    check (editor.getWidth() >= 450 && editor.getWidth() <= 1350 && editor.getHeight() > 0,
           "the editor's size left its limits");
    const auto scale = processor.uiScale.load();
    check (scale >= 0.6f && scale <= 1.8f, "the window scale left 0.6 .. 1.8");
    check (std::isfinite (processor.uiTint.load()), "the tint is not finite");

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        check (value >= 0.0f && value <= 1.0f, "a parameter left its range");
    }
}

// Every file the store keeps reads back as a preset (a JSON object or array).
inline void checkPresetFiles (const EditorFolders& folders)
{
    for (const auto& file : folders.presetsFolder().findChildFiles (juce::File::findFiles, false, "*.pelmora"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto value = pelmora::parseUntrustedJson (bytes.getData(), bytes.getSize());
        check (value.getDynamicObject() != nullptr || value.isArray(), "a stored preset file does not read back");
    }
}
} // namespace fuzz
