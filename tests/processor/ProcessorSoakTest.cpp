// Several processors, each run by an audio thread of its own as a host would
// run it under stress: all 20 parameters automated to random values (NaN and
// infinities among them) before every block, random block sizes from 1 to 4096 (above the prepared size
// too), new sample rates through prepareToPlay from 8 to 192 kHz, random play
// head data, loud, silent and broken input; meanwhile another thread saves and
// restores their states, requests panics and sets the look values. Every
// output sample must be finite and within ±1, and no block may obtain memory.
//
// Runs for PELMORA_SOAK_SECONDS (default 20) seconds of wall time; the seed it
// prints can be given back in PELMORA_SOAK_SEED.

#include "AllocationCounter.h"
#include "EngineFixture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
constexpr int numProcessors = 3;
constexpr int maxBlockSize = 4096;
constexpr double sampleRates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };

double soakSeconds()
{
    const char* text = std::getenv ("PELMORA_SOAK_SECONDS");
    return text != nullptr ? std::max (1.0, std::atof (text)) : 20.0;
}

// What the threads found: counts, and the first finding of each kind in words.
struct Findings
{
    std::atomic<long> blocks { 0 }, badSamples { 0 }, blocksThatAllocated { 0 }, restores { 0 }, prepares { 0 };
    std::mutex lock;
    std::string first;

    void note (const std::string& what)
    {
        std::lock_guard<std::mutex> guard (lock);
        if (first.empty())
            first = what;
    }
};

// The host's automation: often an end of the range, now and then a value that
// is not a number (as a host wrapper may pass it on), otherwise anywhere.
float randomNormalised (std::mt19937& random)
{
    switch (random() % 32)
    {
        case 0: case 1: case 2: case 3: return 0.0f;
        case 4: case 5: case 6: case 7: return 1.0f;
        case 8:  return std::numeric_limits<float>::quiet_NaN();
        case 9:  return std::numeric_limits<float>::infinity();
        case 10: return -std::numeric_limits<float>::infinity();
        default: return std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
    }
}

int randomBlockSize (std::mt19937& random)
{
    switch (random() % 4)
    {
        case 0:  return 1 + (int) (random() % 16);
        case 1:  return 1 + (int) (random() % 512);
        default: return 1 + (int) (random() % maxBlockSize);
    }
}

float randomBpm (std::mt19937& random)
{
    const float odd[] = { 0.0f, -120.0f, 1.0e-3f, 1.0e9f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity() };
    return random() % 8 == 0 ? odd[random() % 6] : std::uniform_real_distribution<float> (20.0f, 300.0f) (random);
}

void fillInput (std::mt19937& random, juce::AudioBuffer<float>& buffer, int n)
{
    const auto kind = random() % 10;
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < n; ++i)
        {
            float x = 0.0f;
            if (kind < 5)
                x = full (random);
            else if (kind < 7)
                x = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
            else if (kind == 7)
                x = 4.0f * full (random); // a host may deliver more than full scale
            else if (kind == 8 && random() % 64 == 0)
                x = random() % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
            buffer.setSample (channel, i, x);
        }
}

// One processor and the audio thread that drives it.
struct Instance
{
    PelmoraAudioProcessor processor;
    TestPlayHead head;
    double sampleRate = 48000.0;
    int preparedBlockSize = 512;

    void prepare (std::mt19937& random)
    {
        sampleRate = sampleRates[random() % std::size (sampleRates)];
        preparedBlockSize = 1 << (5 + random() % 7); // 32 .. 2048
        processor.prepareToPlay (sampleRate, preparedBlockSize);
    }

    void runAudio (unsigned seed, const std::atomic<bool>& stop, Findings& findings)
    {
        std::mt19937 random (seed);
        juce::AudioBuffer<float> buffer (2, maxBlockSize);
        juce::MidiBuffer midi;
        prepare (random);
        processor.setPlayHead (&head);

        while (! stop.load())
        {
            if (random() % 400 == 0)
            {
                prepare (random);
                ++findings.prepares;
            }

            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (randomNormalised (random));

            head.givesPosition = random() % 16 != 0;
            head.hasBpm = random() % 4 != 0;
            head.bpm = randomBpm (random);
            head.playing = random() % 3 == 0;
            head.seconds += 0.01;

            const int n = randomBlockSize (random);
            fillInput (random, buffer, n);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            if (AllocationCounter::during ([&] { processor.processBlock (block, midi); }) != 0)
            {
                ++findings.blocksThatAllocated;
                findings.note ("a block of " + std::to_string (n) + " samples obtained memory");
            }

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < n; ++i)
                {
                    const auto y = block.getSample (channel, i);
                    if (! (std::isfinite (y) && std::abs (y) <= 1.0f))
                    {
                        ++findings.badSamples;
                        findings.note ("sample " + std::to_string (i) + " of a " + std::to_string (n)
                                       + "-sample block at " + std::to_string ((int) sampleRate)
                                       + " Hz is " + std::to_string (y));
                    }
                }

            ++findings.blocks;
        }

        processor.setPlayHead (nullptr);
    }
};

// The message thread's share: states saved and restored across the instances,
// panics, and the look values, at a host's pace rather than flat out.
void runMessageThread (std::array<std::unique_ptr<Instance>, numProcessors>& instances, unsigned seed,
                       const std::atomic<bool>& stop, Findings& findings)
{
    std::mt19937 random (seed);
    std::vector<juce::MemoryBlock> saved;

    while (! stop.load())
    {
        auto& processor = instances[random() % numProcessors]->processor;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (saved.size() < 16)
            saved.push_back (state);
        else
            saved[random() % saved.size()] = state;

        const auto& restore = saved[random() % saved.size()];
        processor.setStateInformation (restore.getData(), (int) restore.getSize());
        ++findings.restores;

        if (random() % 4 == 0)
            processor.panicRequested = true;

        processor.uiTint = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        processor.uiScale = std::uniform_real_distribution<float> (0.6f, 1.8f) (random);
        processor.uiNeg = random() % 2 == 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace

TEST (ProcessorSoak, ManyProcessorsUnderRandomAutomationAndStateRestores)
{
    std::array<std::unique_ptr<Instance>, numProcessors> instances;
    for (auto& instance : instances)
        instance = std::make_unique<Instance>();

    // One processor takes a mono input, as a host may give it.
    auto layout = instances[0]->processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (instances[0]->processor.setBusesLayout (layout));

    Findings findings;
    std::atomic<bool> stop { false };
    const char* seedText = std::getenv ("PELMORA_SOAK_SEED");
    const unsigned seed = seedText != nullptr ? (unsigned) std::strtoul (seedText, nullptr, 10)
                                              : (unsigned) std::random_device {}();
    std::vector<std::thread> threads;

    for (int i = 0; i < numProcessors; ++i)
        threads.emplace_back ([&, i] { instances[(size_t) i]->runAudio (seed + (unsigned) i, stop, findings); });
    threads.emplace_back ([&] { runMessageThread (instances, seed + 100, stop, findings); });

    const auto seconds = soakSeconds();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    stop = true;
    for (auto& thread : threads)
        thread.join();

    std::printf ("soak: %.0f s, seed %u, %ld blocks, %ld prepares, %ld state restores\n", seconds, seed,
                 findings.blocks.load(), findings.prepares.load(), findings.restores.load());

    EXPECT_GT (findings.blocks.load(), 0);
    EXPECT_EQ (findings.badSamples.load(), 0) << findings.first << " (seed " << seed << ")";
    EXPECT_EQ (findings.blocksThatAllocated.load(), 0) << findings.first << " (seed " << seed << ")";
}
