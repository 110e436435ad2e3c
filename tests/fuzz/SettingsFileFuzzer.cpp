// The editor's settings file as the editor meets it at start: any bytes in
// settings.xml while the processor has no scale yet. The window opens at a
// scale within 0.6 .. 1.8, reading changes nothing on disk, and a scale that
// the editor then stores after a resize is what a new editor reads back.
// Runs headless: no web view helper beside this target.

#include "tests/fuzz/FuzzEditor.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
fuzz::EditorFolders* folders = nullptr;

juce::var resizeTo (double scale)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("s", scale);
    return juce::var (o);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    folders = new fuzz::EditorFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = folders->settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    float opened = 0.0f;
    {
        PelmoraAudioProcessor processor;
        fuzz::Editor editor (processor);
        fuzz::checkEditor (editor, processor);
        opened = processor.uiScale.load();
    }
    fuzz::drainMessages();

    juce::MemoryBlock after;
    file.loadFileAsData (after);
    fuzz::check (after.getSize() == size && (size == 0 || std::memcmp (after.getData(), data, size) == 0),
                 "opening and closing the editor without a resize changed the settings file");

    // A resize, stored once its countdown has run, reads back the same.
    float stored = 0.0f;
    {
        PelmoraAudioProcessor processor;
        fuzz::Editor editor (processor);
        editor.sendPageEventForTest ("resize", resizeTo (opened == 1.8f ? 0.6 : (double) opened + 0.1));
        for (int tick = 0; tick < 20; ++tick)
            editor.tickForTest();
        stored = processor.uiScale.load();
    }
    fuzz::drainMessages();

    {
        PelmoraAudioProcessor processor;
        fuzz::Editor editor (processor);
        fuzz::check (processor.uiScale.load() == stored, "the stored scale did not read back");
    }
    fuzz::drainMessages();
    return 0;
}
