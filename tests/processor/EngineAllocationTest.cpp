// The audio thread obtains no memory: every global allocation made while a
// block is processed is counted (AllocationCounter replaces the global
// operator new, so this lives in an executable of its own).

#include "AllocationCounter.h"
#include "EngineFixture.h"

namespace
{
// Processes one block with the counter on and returns how many allocations it made.
int allocationsInBlock (PelmoraAudioProcessor& processor, Stereo& signal)
{
    float* channels[] = { signal.left.data(), signal.right.data() };
    juce::AudioBuffer<float> buffer (channels, 2, (int) signal.size());
    juce::MidiBuffer midi;
    return AllocationCounter::during ([&] { processor.processBlock (buffer, midi); });
}

// Sets every parameter to its lowest or highest value, chosen by the bits of a pattern.
void setExtremes (PelmoraAudioProcessor& processor, unsigned pattern)
{
    int bit = 0;
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost ((pattern >> (bit++ % 32)) & 1u ? 1.0f : 0.0f);
}
} // namespace

TEST (EngineAllocation, ProcessBlockObtainsNoMemory)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        PelmoraAudioProcessor processor;
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (48000.0, 512);

        TestPlayHead head;
        processor.setPlayHead (&head);

        auto signal = noise (512, 0.9f);
        const unsigned patterns[] = { 0u, ~0u, 0x55555555u, 0xaaaaaaaau, 0x0f0f0f0fu, 0xf0f0f0f0u, 0x12345678u };
        int block = 0;
        for (unsigned pattern : patterns)
            for (bool panic : { false, true })
            {
                SCOPED_TRACE (::testing::Message() << "pattern " << pattern << " panic " << panic);
                setExtremes (processor, pattern);
                head.playing = (block % 3) == 1;
                head.bpm = (block % 2) == 0 ? 20.0 : 800.0;
                processor.panicRequested = panic;
                EXPECT_EQ (allocationsInBlock (processor, signal), 0);
                ++block;
            }

        // Without a play head, and with the default settings.
        processor.setPlayHead (nullptr);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
        EXPECT_EQ (allocationsInBlock (processor, signal), 0);
    }
}

TEST (EngineAllocation, TheCounterSeesAnAllocation)
{
    std::vector<float>* kept = nullptr;
    EXPECT_GE (AllocationCounter::during ([&] { kept = new std::vector<float> (64); }), 1);
    delete kept;
}
