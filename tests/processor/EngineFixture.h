#pragma once

#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

// A stereo signal as two channels of equal length.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t length = 0) : left (length, 0.0f), right (length, 0.0f) {}
    size_t size() const { return left.size(); }
};

// A play head of the test's own: the engine asks it once per block.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};
        PositionInfo info;
        if (hasBpm)
            info.setBpm (bpm);
        info.setIsPlaying (playing);
        if (hasTime)
            info.setTimeInSeconds (seconds);
        return info;
    }

    bool givesPosition = true, hasBpm = true, hasTime = true, playing = false;
    double bpm = 120.0, seconds = 0.0;
};

// A prepared processor driven block by block, with parameters set in plain values.
struct Engine
{
    explicit Engine (double sampleRate = 44100.0, int blockSize = 512, bool plain = false)
    {
        processor.usePlainSampleLoop = plain;
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float value (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // One clear, predictable echo path: no sync, no wobble, filters wide open,
    // only the wet signal, no saturation, no auto gain, no feedback, normal mode.
    void clean()
    {
        set ("sync", 0.0f);
        set ("time", 250.0f);
        set ("wob", 0.0f);
        set ("hp", 20.0f);
        set ("lp", 18000.0f);
        set ("res", 0.0f);
        set ("mix", 1.0f);
        set ("dryKill", 1.0f);
        set ("sat", 0.0f);
        set ("agc", 0.0f);
        set ("fb", 0.0f);
        set ("pingpong", 0.0f);
    }

    // Processes the signal in place, in blocks of the given size.
    void run (Stereo& signal, int blockSize = 512)
    {
        juce::MidiBuffer midi;
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
            float* channels[] = { signal.left.data() + start, signal.right.data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            processor.processBlock (buffer, midi);
        }
    }

    // Processes silence, e.g. to let the first glides of the smoothed values finish.
    void silence (int numSamples, int blockSize = 512)
    {
        Stereo s ((size_t) numSamples);
        run (s, blockSize);
    }

    PelmoraAudioProcessor processor;
};

// Stereo noise at the given peak level, the same for a given seed.
inline Stereo noise (size_t length, float level, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = dist (random);
        s.right[i] = dist (random);
    }
    return s;
}

inline size_t indexOfPeak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

inline float peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
