// The processor run offline, for the end-to-end tests.
//
//   pelmora-offline state [id=value ...]
//     Prints a stored state with those plain parameter values (the rest at their defaults),
//     encoded as the standalone wrapper keeps it under "filterState" in its settings file.
//   pelmora-offline read-state <encoded state>
//     Prints the plain value of every parameter of a state kept under "filterState", one
//     "id=value" per line: the settings that the other two commands take.
//   pelmora-offline impulses <rate> <block> <seconds> <first impulse s> <period s> <amplitude> [id=value ...]
//     Prepares a processor as the application's audio device does, plays it the impulses that
//     the JACK probe plays (both channels) and writes its output to stdout: float32, left and
//     right interleaved.

#include "processor/PelmoraAudioProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool setParameters (PelmoraAudioProcessor& processor, int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i)
    {
        const juce::String setting (argv[i]);
        auto* parameter = processor.parameters.getParameter (setting.upToFirstOccurrenceOf ("=", false, false));

        if (parameter == nullptr || ! setting.contains ("="))
        {
            std::fprintf (stderr, "unknown setting %s\n", argv[i]);
            return false;
        }

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue()));
    }

    return true;
}

int printState (int argc, char** argv)
{
    PelmoraAudioProcessor processor;

    if (! setParameters (processor, argc, argv, 2))
        return 2;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    std::printf ("%s\n", state.toBase64Encoding().toRawUTF8());
    return 0;
}

int readState (const char* encoded)
{
    juce::MemoryBlock state;

    if (! state.fromBase64Encoding (encoded) || state.getSize() == 0)
        return 1;

    PelmoraAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());

    for (auto* parameter : processor.getParameters())
    {
        const auto id = static_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        std::printf ("%s=%.9g\n", id.toRawUTF8(), (double) PelmoraAudioProcessor::getRawParameterValueAsFloat (processor.parameters, id));
    }

    return 0;
}

int playImpulses (int argc, char** argv)
{
    if (argc < 8)
        return 2;

    const double rate = std::atof (argv[2]);
    const int blockSize = std::atoi (argv[3]);
    const auto frames = (size_t) (std::atof (argv[4]) * rate);
    const auto first = (size_t) (std::atof (argv[5]) * rate);
    const auto period = std::max ((size_t) 1, (size_t) (std::atof (argv[6]) * rate));
    const auto amplitude = (float) std::atof (argv[7]);

    PelmoraAudioProcessor processor;

    if (! setParameters (processor, argc, argv, 8))
        return 2;

    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    out.reserve (frames * 2);

    for (size_t start = 0; start < frames; start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, frames - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

        for (int i = 0; i < n; ++i)
        {
            const auto frame = start + (size_t) i;
            const float x = frame >= first && (frame - first) % period == 0 ? amplitude : 0.0f;
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }

        processor.processBlock (block, midi);

        for (int i = 0; i < n; ++i)
        {
            out.push_back (block.getSample (0, i));
            out.push_back (block.getSample (1, i));
        }
    }

    return std::fwrite (out.data(), sizeof (float), out.size(), stdout) == out.size() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc >= 2 && std::strcmp (argv[1], "state") == 0)
        return printState (argc, argv);

    if (argc == 3 && std::strcmp (argv[1], "read-state") == 0)
        return readState (argv[2]);

    if (argc >= 2 && std::strcmp (argv[1], "impulses") == 0)
        return playImpulses (argc, argv);

    std::fprintf (stderr, "usage: %s state [id=value ...] | read-state <encoded> | impulses <rate> <block> <seconds> <first s> <period s> "
                          "<amplitude> [id=value ...]\n", argv[0]);
    return 2;
}
