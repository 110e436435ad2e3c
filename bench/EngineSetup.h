#pragma once

#include "processor/PelmoraAudioProcessor.h"

#include <random>

// The two measured settings and the signal, shared by the benchmark and the profile run.
namespace engine_setup
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline void set (PelmoraAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Setting (b): every stage of the loop at work.
inline void everythingWorking (PelmoraAudioProcessor& p)
{
    set (p, "sync", 0.0f);
    set (p, "time", 250.0f);
    set (p, "fb", 0.5f);
    set (p, "satType", 2.0f); // Fuzz
    set (p, "drive", 1.0f);
    set (p, "wob", 1.0f);
    set (p, "res", 14.0f);
    set (p, "pingpong", 1.0f);
    set (p, "duck", 0.5f);
    set (p, "agc", 1.0f);
    set (p, "crazy", 0.5f);
    set (p, "mix", 0.5f);
}

// Prepares the processor in one of the two settings.
inline void prepare (PelmoraAudioProcessor& p, bool everything)
{
    if (everything)
        everythingWorking (p);
    p.prepareToPlay (sampleRate, blockSize);
}

// Stereo noise at -12 dBFS peak, long enough not to repeat within a line.
inline juce::AudioBuffer<float> noise (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    std::mt19937 random (7);
    const float level = std::pow (10.0f, -12.0f / 20.0f);
    std::uniform_real_distribution<float> dist (-level, level);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, dist (random));
    return b;
}

// Runs blocks from the noise source through the processor; kept out of line so
// that a profiler can count exactly what it costs.
__attribute__ ((noinline)) inline void processBlocks (PelmoraAudioProcessor& p, const juce::AudioBuffer<float>& source,
                                                      juce::AudioBuffer<float>& block, int count, int& cursor)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < count; ++b)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, cursor, blockSize);
        cursor = (cursor + blockSize) % (source.getNumSamples() - blockSize);
        p.processBlock (block, midi);
    }
}
} // namespace engine_setup
