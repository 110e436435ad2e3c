// The message thread's time for one preset import, by the shape and size of the
// chosen file: from the dialog's callback to the last event sent to the page
// (read, parse, unwrap, the stored form, the write, the list). Each file is
// imported a few times; the median and the largest time are printed with what
// the import sent. Files are made in a temporary folder and removed.
//
//   build/bench/preset_import_time            every shape
//   build/bench/preset_import_time wrapper    the shapes whose name holds "wrapper"

#include "editor/PelmoraAudioProcessorEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
struct Shape
{
    const char* name;
    std::function<std::string()> make;
};

constexpr size_t MiB = 1u << 20;

// A small record wrapped with a member of padding that the import drops.
std::string wrapperWithText (size_t size)
{
    std::string s = "{\"data\": {\"mix\": 0.5}, \"pad\": \"";
    s.append (size - s.size() - 2, 'x');
    return s + "\"}";
}

// The same with an array of small numbers: the most values per byte.
std::string wrapperWithNumbers (size_t size)
{
    std::string s = "{\"data\": {\"mix\": 0.5}, \"pad\": [1";

    while (s.size() + 4 < size)
        s += ",1";

    return s + "]}";
}

std::string recordPaddedWithBlanks (size_t size)
{
    std::string s = "{\"mix\": 0.5}";
    s.resize (size, ' ');
    return s;
}

// A record whose one member is an array of numbers: stored whole, so its stored
// form grows with the file (each number on a line of its own).
std::string recordOfNumbers (size_t size)
{
    std::string s = "{\"mix\": [0.5";

    while (s.size() + 6 < size)
        s += ",0.25";

    return s + "]}";
}

std::string recordOfText (size_t size)
{
    std::string s = "{\"note\": \"";
    s.append (size - s.size() - 2, 'x');
    return s + "\"}";
}

long peakKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    juce::ScopedJuceInitialiser_GUI juce;

    const auto base = juce::File::createTempFile ("pelmora-import-time");
    base.createDirectory();
    PelmoraAudioProcessorEditor::TestSeam::documentsFolder = base.getChildFile ("Documents");

    // Accepted: the largest stored forms, and files at the read bound whose stored form is small;
    // refused: stored forms past the list's bound (found after parsing), files past the read bound.
    const Shape shapes[] = {
        { "record of text, 1 MiB - 64", [] { return recordOfText (MiB - 64); } },
        { "record of numbers, 460 KiB", [] { return recordOfNumbers (460u << 10); } },
        { "blank-padded record, 4 MiB", [] { return recordPaddedWithBlanks (4 * MiB); } },
        { "wrapper of text, 4 MiB", [] { return wrapperWithText (4 * MiB); } },
        { "wrapper of numbers, 4 MiB", [] { return wrapperWithNumbers (4 * MiB); } },
        { "record of numbers, 1 MiB", [] { return recordOfNumbers (MiB); } },
        { "record of numbers, 4 MiB", [] { return recordOfNumbers (4 * MiB); } },
        { "record of numbers, 60 MB", [] { return recordOfNumbers (60000000); } },
        { "blank-padded record, 64 MiB", [] { return recordPaddedWithBlanks (64 * MiB); } },
    };

    PelmoraAudioProcessor processor;
    PelmoraAudioProcessorEditor editor (processor);
    std::vector<std::string> sent;
    std::function<void (const juce::File&)> deliver;
    editor.testSeam.emit = [&] (const juce::Identifier& id, const juce::var&) { sent.push_back (id.toString().toStdString()); };
    editor.testSeam.launchImportDialog = [&] (std::function<void (const juce::File&)> d) { deliver = std::move (d); };

    std::printf ("%-30s %10s %10s %10s  %s\n", "chosen file", "bytes", "median ms", "max ms", "sent");

    for (const auto& shape : shapes)
    {
        if (std::string (shape.name).find (only) == std::string::npos)
            continue;

        const auto chosen = base.getChildFile ("elsewhere/Chosen.json");
        chosen.getParentDirectory().createDirectory();
        const auto bytes = shape.make();
        std::ofstream (chosen.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;

        std::vector<double> times;

        for (int run = 0; run < 5; ++run)
        {
            base.getChildFile ("Documents").deleteRecursively();
            sent.clear();
            editor.sendPageEventForTest ("presetLoad", juce::var (new juce::DynamicObject()));
            const auto start = std::chrono::steady_clock::now();
            deliver (chosen);
            times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }

        std::sort (times.begin(), times.end());
        std::string events;
        for (const auto& e : sent)
            events += (events.empty() ? "" : ", ") + e;

        std::printf ("%-30s %10zu %10.1f %10.1f  %s\n", shape.name, bytes.size(), times[times.size() / 2], times.back(),
                     events.empty() ? "nothing" : events.c_str());
    }

    std::printf ("peak resident memory of the run: %ld MiB\n", peakKilobytes() / 1024);
    PelmoraAudioProcessorEditor::TestSeam::documentsFolder = juce::File();
    base.deleteRecursively();
    return 0;
}
