// The audio thread obtains no memory: every global allocation made while a
// block is processed is counted. This file replaces the global operator new,
// so it is built into an executable of its own.

#include "EngineFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load())
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting.load())
        ++allocations;
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
// Processes one block with the counter on and returns how many allocations it made.
int allocationsInBlock (PelmoraAudioProcessor& processor, Stereo& signal)
{
    float* channels[] = { signal.left.data(), signal.right.data() };
    juce::AudioBuffer<float> buffer (channels, 2, (int) signal.size());
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    processor.processBlock (buffer, midi);
    counting = false;
    return allocations.load();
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
    counting = true;
    allocations = 0;
    auto* kept = new std::vector<float> (64);
    counting = false;
    EXPECT_GE (allocations.load(), 1);
    delete kept;
}
