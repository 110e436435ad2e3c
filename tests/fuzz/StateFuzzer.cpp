// The processor's stored state as a host (or a damaged settings file) hands it
// back: any bytes into setStateInformation. Afterwards saving must work and be
// a fixed point (restore what was saved, save again: the same bytes), every
// parameter holds a finite value inside its range, the look values are finite,
// and one processed block of full-scale input gives finite output within ±1.

#include "tests/fuzz/FuzzJuce.h"
#include "processor/PelmoraAudioProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace
{
// A low rate keeps each run cheap while the shortest delay (20 ms, 160
// samples) still brings echoes back within the block, after the 30 ms glides.
constexpr double sampleRate = 8000.0;
constexpr int blockSize = 1024;

void checkParameters (PelmoraAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        const auto value = PelmoraAudioProcessor::getRawParameterValueAsFloat (processor.parameters, ranged->paramID);
        fuzz::check (std::isfinite (value), "a parameter holds a value that is not finite");
        fuzz::check (value >= range.start && value <= range.end, "a parameter holds a value outside its range");
    }

    fuzz::check (std::isfinite (processor.uiTint.load()) && std::isfinite (processor.uiScale.load()),
                 "a look value is not finite");
}

// The sound depends only on the parameters: a set already heard is not run
// again, which keeps the many inputs that change nothing cheap. (An input run
// on its own, as when a finding is replayed, is always heard.)
bool isNewSound (PelmoraAudioProcessor& processor)
{
    static std::set<std::array<float, 20>> heard;
    std::array<float, 20> values {};
    size_t i = 0;

    for (auto* parameter : processor.getParameters())
        if (i < values.size())
            values[i++] = parameter->getValue();

    return heard.insert (values).second;
}

void checkOneBlock (PelmoraAudioProcessor& processor)
{
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Full-scale clicks and a square wave: loud enough for every stage to act.
    for (int i = 0; i < blockSize; ++i)
    {
        buffer.setSample (0, i, i % 200 == 0 ? 1.0f : 0.0f);
        buffer.setSample (1, i, (i / 37) % 2 == 0 ? 1.0f : -1.0f);
    }

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
        {
            const auto y = buffer.getSample (channel, i);
            fuzz::check (std::isfinite (y) && std::abs (y) <= 1.0f, "an output sample is not finite or beyond ±1");
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    PelmoraAudioProcessor warmUp; // JUCE's lazily made singletons, once
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    PelmoraAudioProcessor processor;
    processor.setStateInformation (data, (int) size);
    checkParameters (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    fuzz::check (saved.getSize() > 9, "the saved state is empty");

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);
    fuzz::check (saved == savedAgain, "restoring a saved state and saving again changed it");

    if (isNewSound (processor))
        checkOneBlock (processor);

    return 0;
}
