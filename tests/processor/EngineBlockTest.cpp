/*
 * Tests that drive PelmoraAudioProcessor through the Engine fixture and judge whole blocks rather
 * than single stages. Each test builds its own fresh Engine or processor, sets parameters by ID
 * with set, and pushes a Stereo signal through run, which processes it in place in blocks of a
 * given size. Most checks compare outputs bit for bit with sameBits, so any difference in rounding
 * between two paths counts as a failure. Some tests also read the processor's internal fields
 * directly (delay lines, envelopes, phases, meters) to show what a block changed and what it left
 * alone.
 */
#include "EngineFixture.h"

// The block as a whole: early returns, panic, meters, mono input, block-size
// independence, bad input, and the fast loop held to the plain evaluation.

namespace
{
// Signals of 3 * echo samples leave room for the dry input and two echoes at this delay.
constexpr size_t echo = 11025; // 250 ms at 44.1 kHz

// Every stage of the loop at work.
void everythingWorking (Engine& e)
{
    // With sync off, time is taken in milliseconds, so 250 gives the echo spacing above at 44.1
    // kHz; the other values switch on each stage the loop has.
    e.set ("sync", 0.0f);
    e.set ("time", 250.0f);
    e.set ("fb", 0.5f);
    e.set ("satType", 2.0f);
    e.set ("drive", 1.0f);
    e.set ("wob", 1.0f);
    e.set ("res", 14.0f);
    e.set ("pingpong", 1.0f);
    e.set ("duck", 0.5f);
    e.set ("agc", 1.0f);
    e.set ("crazy", 0.5f);
    e.set ("mix", 0.5f);
}

// Compares raw bits, not values: NaNs in the same place match, and +0 against -0 does not. The
// size check comes first, so memcmp never reads past the shorter vector.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (EngineBlock, UnpreparedOrEmptyBlocksAreLeftAlone)
{
    TestPlayHead head;
    head.bpm = 99.0;

    // Never prepared, so processBlock must return before touching the buffer, the panic flag or
    // the play head.
    PelmoraAudioProcessor unprepared;
    unprepared.setPlayHead (&head);
    unprepared.panicRequested = true;
    auto s = noise (256, 0.5f);
    const auto original = s;
    float* channels[] = { s.left.data(), s.right.data() };
    juce::AudioBuffer<float> buffer (channels, 2, 256);
    juce::MidiBuffer midi;
    unprepared.processBlock (buffer, midi);
    EXPECT_TRUE (sameBits (s.left, original.left));
    EXPECT_TRUE (sameBits (s.right, original.right));
    EXPECT_TRUE (unprepared.panicRequested.load());
    // 120 is what hostBpm holds before any block has read the play head; the head's 99 was never
    // taken.
    EXPECT_EQ (unprepared.hostBpm.load(), 120.0f);

    Engine engine;
    engine.processor.setPlayHead (&head);
    auto loud = noise (512, 0.9f);
    engine.run (loud);
    const float meter = engine.processor.meterLeft.load();
    engine.processor.panicRequested = true;
    head.bpm = 150.0;
    // Zero samples over the same channel pointers; such a block must also return early.
    juce::AudioBuffer<float> empty (channels, 2, 0);
    engine.processor.processBlock (empty, midi);
    EXPECT_TRUE (engine.processor.panicRequested.load());
    EXPECT_EQ (engine.processor.meterLeft.load(), meter);
    // Still 99 from the run above: the empty block did not read the head's new 150.
    EXPECT_EQ (engine.processor.hostBpm.load(), 99.0f);
}

TEST (EngineBlock, PanicClearsTheEchoesAndNothingElse)
{
    Engine engine;
    everythingWorking (engine);
    auto s = noise (3 * echo, 0.5f);
    engine.run (s);

    auto& p = engine.processor;
    // State recorded before the panic, to show below that one sample after it moved each value by
    // exactly one step and no more.
    const int position = p.writePosition;
    const float duck = p.duckEnvelope;
    const float delayLeft = p.smoothedDelayLeft;
    const double wow = p.wowPhaseLeft;
    const float meter = p.meterLeft.load();
    const float dryTarget = p.dryGain.getTargetValue();
    ASSERT_GT (p.autoGainEnvelope, 0.0f);
    ASSERT_GT (p.limiterEnvelope, 0.0f);

    p.panicRequested = true;
    // One silent sample is enough for the block to consume the panic request.
    engine.silence (1);

    EXPECT_FALSE (p.panicRequested.load());
    EXPECT_EQ (peakOf (p.delayLineLeft), 0.0f);
    EXPECT_EQ (peakOf (p.delayLineRight), 0.0f);
    EXPECT_EQ (p.autoGainEnvelope, 0.0f);
    EXPECT_EQ (p.limiterEnvelope, 0.0f);
    // Kept: one more sample of ducking release, glide, phase and meter fall.
    EXPECT_EQ (p.duckEnvelope, p.duckReleaseCoeff * duck);
    EXPECT_EQ (p.writePosition, position + 1);
    EXPECT_NEAR (p.smoothedDelayLeft, delayLeft, 1e-3f);
    // The wow phase advances by 0.61 / 44100 per sample, so one sample adds exactly that.
    EXPECT_EQ (p.wowPhaseLeft, wow + 0.61 / 44100.0);
    // The meter falls by a factor of 0.8 per block, whatever the block's length.
    EXPECT_EQ (p.meterLeft.load(), meter * 0.8f);
    EXPECT_EQ (p.dryGain.getTargetValue(), dryTarget);

    // The filters' state is zero: silence stays exactly silent.
    Stereo after (4096);
    // With the delay lines and the two envelopes at zero, silent input must give exactly zero
    // output, not a decaying tail.
    engine.run (after);
    EXPECT_EQ (peakOf (after.left), 0.0f);
    EXPECT_EQ (peakOf (after.right), 0.0f);
}

TEST (EngineBlock, MetersHoldThePeakAndFallByAFifthPerBlock)
{
    Engine engine;
    // Bypass keeps the signal path out of the way, so the meters see the input's peaks.
    engine.set ("bypass", 1.0f);
    engine.silence (4096);
    EXPECT_EQ (engine.processor.meterLeft.load(), 0.0f);

    Stereo peak (64);
    peak.left[10] = 10.0f; // clipped to full scale
    peak.right[10] = 0.25f;
    engine.run (peak);
    EXPECT_EQ (engine.processor.meterLeft.load(), 1.0f);
    EXPECT_EQ (engine.processor.meterRight.load(), 0.25f);

    engine.silence (64);
    // One 64-sample silent block: 1.0 × 0.8 = 0.8, the peak held and then reduced once.
    EXPECT_EQ (engine.processor.meterLeft.load(), 0.8f);
    engine.silence (64);
    EXPECT_EQ (engine.processor.meterLeft.load(), 0.8f * 0.8f);

    Stereo louder (64);
    louder.left[3] = 0.7f;
    engine.run (louder);
    EXPECT_NEAR (engine.processor.meterLeft.load(), 0.7f, 1e-6f); // replaces the decayed value at once
}

TEST (EngineBlock, MonoInputFeedsBothLines)
{
    Engine mono;
    auto layout = mono.processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (mono.processor.setBusesLayout (layout));
    // Preparing again after the layout change, so the processor runs with one input channel.
    mono.processor.prepareToPlay (44100.0, 512);
    ASSERT_EQ (mono.processor.getTotalNumInputChannels(), 1);

    Engine stereo;
    auto a = noise (echo + 2000, 0.5f);
    auto b = a;
    a.right = noise (a.size(), 0.5f, 99).left; // ignored: channel 1 becomes a copy of channel 0
    b.right = b.left;
    mono.run (a);
    stereo.run (b);
    // The mono engine's output must equal the stereo engine fed the left channel on both sides,
    // bit for bit.
    EXPECT_TRUE (sameBits (a.left, b.left));
    EXPECT_TRUE (sameBits (a.right, b.right));
}

TEST (EngineBlock, OutputIsTheSameBitForBitForAnyBlockSize)
{
    std::vector<Stereo> outputs;
    // Block sizes of 1, an odd 17 that divides nothing, the prepared 512, and a larger 4096 must
    // all give the same samples, so no state may depend on where blocks begin.
    for (int blockSize : { 1, 17, 512, 4096 })
    {
        Engine engine;
        everythingWorking (engine);
        auto s = noise (3 * echo, 0.25f);
        engine.run (s, blockSize);
        outputs.push_back (s);
    }
    for (size_t i = 1; i < outputs.size(); ++i)
    {
        EXPECT_TRUE (sameBits (outputs[i].left, outputs[0].left)) << i;
        EXPECT_TRUE (sameBits (outputs[i].right, outputs[0].right)) << i;
    }
}

TEST (EngineBlock, NonFiniteInputIsSilenceAndEchoesCarryOn)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    Engine clean, dirty;
    TestPlayHead head;
    // A play head reporting NaN tempo and infinite time; sync is on, so the tempo feeds the delay
    // time and must be replaced by the defaults checked below.
    head.bpm = std::numeric_limits<double>::quiet_NaN();
    head.seconds = std::numeric_limits<double>::infinity();
    dirty.processor.setPlayHead (&head);
    for (auto* e : { &clean, &dirty })
    {
        everythingWorking (*e);
        e->set ("sync", 1.0f);
    }

    auto good = noise (3 * echo, 0.25f);
    // Input only in the first half echo, so the first echo lands around echo..1.5 echo and the
    // second around 2 echo..2.5 echo, while the input there is silent.
    for (size_t i = echo / 2; i < good.size(); ++i)
        good.left[i] = good.right[i] = 0.0f;
    auto poisoned = good;
    for (size_t i = echo; i < echo + 300; ++i)
    {
        // Each channel cycles through NaN, +inf and -inf, the right one step ahead of the left, so
        // every kind appears on both sides.
        poisoned.left[i] = bad[i % 3];
        poisoned.right[i] = bad[(i + 1) % 3];
    }

    clean.run (good);
    dirty.run (poisoned);

    EXPECT_EQ (dirty.processor.hostBpm.load(), 120.0f);
    EXPECT_EQ (dirty.processor.hostTimeSeconds.load(), 0.0);
    for (size_t i = 0; i < poisoned.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (poisoned.left[i]) && std::isfinite (poisoned.right[i])) << i;
        ASSERT_LE (std::abs (poisoned.left[i]), 1.0f) << i;
        ASSERT_LE (std::abs (poisoned.right[i]), 1.0f) << i;
    }
    // The echoes of the good input before the bad samples go on unharmed.
    EXPECT_GT (peakOf (poisoned.right, 2 * echo, 3 * echo), 0.01f); // ping-pong: the second echo is on the right
    // Bit equality with the clean run means each bad sample was taken as silence and left no trace
    // in the lines.
    EXPECT_TRUE (sameBits (poisoned.left, good.left));
    EXPECT_TRUE (sameBits (poisoned.right, good.right));
}

TEST (EngineBlock, FastLoopMatchesThePlainEvaluation)
{
    using Setting = std::function<void (Engine&)>;
    const std::pair<const char*, Setting> settings[] = {
        { "defaults", [] (Engine&) {} },
        { "everything working", everythingWorking },
        { "normal mode, Tube, no auto gain",
          [] (Engine& e)
          {
              everythingWorking (e);
              e.set ("pingpong", 0.0f);
              e.set ("satType", 1.0f);
              e.set ("agc", 0.0f);
              e.set ("width", 0.3f);
              e.set ("pan", -0.4f);
          } },
        { "saturation off, bypass, long delay",
          [] (Engine& e)
          {
              e.set ("sat", 0.0f);
              e.set ("sync", 0.0f);
              e.set ("time", 2000.0f);
              e.set ("wob", 1.0f);
              e.set ("bypass", 1.0f);
              e.set ("fb", 1.1f);
          } },
        { "Tape, crazy, short delay",
          [] (Engine& e)
          {
              e.set ("sync", 0.0f);
              e.set ("time", 20.0f);
              e.set ("wob", 1.0f);
              e.set ("crazy", 1.0f);
              e.set ("drive", 0.7f);
              e.set ("fb", 0.9f);
              e.set ("dryKill", 1.0f);
          } },
    };

    // At 8 kHz the shortest delay, not the chunk length, bounds the fast loop's
    // chunks, and the run goes past the end of the lines.
    for (double rate : { 44100.0, 96000.0, 8000.0 })
        for (const auto& [name, setting] : settings)
        {
            SCOPED_TRACE (::testing::Message() << name << " at " << rate);
            // The third argument selects the plain evaluation; both engines get the same setting
            // and input.
            Engine fast (rate), plain (rate, 512, true);
            setting (fast);
            setting (plain);
            // 10 s at 8 kHz and 1.5 s at the higher rates: at 8 kHz the run goes past the end of
            // the delay lines, as the comment above says.
            auto a = noise ((size_t) (rate * (rate < 10000.0 ? 10.0 : 1.5)), 0.25f);
            auto b = a;
            // A change halfway through sets every glide moving again.
            const size_t half = a.size() / 2;
            // The input is split into two halves, each copied once for the fast engine and once
            // for the plain one.
            Stereo a1 (half), b1 (half), a2 (a.size() - half), b2 (a.size() - half);
            std::copy_n (a.left.begin(), half, a1.left.begin());
            std::copy_n (a.right.begin(), half, a1.right.begin());
            b1 = a1;
            std::copy (a.left.begin() + (long) half, a.left.end(), a2.left.begin());
            std::copy (a.right.begin() + (long) half, a.right.end(), a2.right.begin());
            b2 = a2;

            // 480 then 333 samples per block: neither size matches the prepared 512, and the
            // second half starts in the middle of the fast loop's work.
            fast.run (a1, 480);
            plain.run (b1, 480);
            for (auto* e : { &fast, &plain })
            {
                e->set ("mix", 0.8f);
                e->set ("time", 600.0f);
                e->set ("width", 0.1f);
                e->set ("res", -3.0f);
            }
            fast.run (a2, 333);
            plain.run (b2, 333);

            EXPECT_TRUE (sameBits (a1.left, b1.left));
            EXPECT_TRUE (sameBits (a1.right, b1.right));
            EXPECT_TRUE (sameBits (a2.left, b2.left));
            EXPECT_TRUE (sameBits (a2.right, b2.right));
            const auto& f = fast.processor;
            const auto& p = plain.processor;
            // Internal state is compared as well as output, so a difference in the lines or
            // envelopes that has not yet reached the output still fails.
            EXPECT_TRUE (sameBits (f.delayLineLeft, p.delayLineLeft));
            EXPECT_TRUE (sameBits (f.delayLineRight, p.delayLineRight));
            EXPECT_EQ (f.writePosition, p.writePosition);
            EXPECT_EQ (f.smoothedDelayLeft, p.smoothedDelayLeft);
            EXPECT_EQ (f.wowPhaseRight, p.wowPhaseRight);
            EXPECT_EQ (f.autoGainEnvelope, p.autoGainEnvelope);
            EXPECT_EQ (f.duckEnvelope, p.duckEnvelope);
            EXPECT_EQ (f.limiterEnvelope, p.limiterEnvelope);
            EXPECT_EQ (f.gainReductionDb.load(), p.gainReductionDb.load());
            EXPECT_EQ (f.meterLeft.load(), p.meterLeft.load());
            EXPECT_EQ (f.meterRight.load(), p.meterRight.load());
        }
}

TEST (EngineBlock, NonFiniteParameterValuesKeepTheLastGoodValue)
{
    // A host can deliver NaN as a normalised value; JUCE's ranges pass it on as the raw value.
    {
        Engine engine;
        // Setting NaN through the host interface shows that the raw value the engine reads can
        // itself be NaN.
        engine.processor.parameters.getParameter ("time")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE (std::isnan (engine.value ("time")));
    }

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    const std::pair<const char*, void (*) (Engine&)> settings[] = {
        { "defaults", [] (Engine&) {} },
        { "everything working", everythingWorking },
    };
    // 40 blocks, with the bad value present in blocks 10 to 13 only.
    const int blockSize = 512, blocks = 40, badFrom = 10, badTo = 14;

    for (bool plain : { false, true })
        for (const auto& [name, setting] : settings)
        {
            // The reference never sees a bad value.
            Engine reference (44100.0, blockSize, plain);
            setting (reference);
            auto expected = noise ((size_t) (blockSize * blocks), 0.25f);
            const auto input = expected;
            reference.run (expected, blockSize);

            for (auto* parameter : reference.processor.getParameters())
            {
                // The ID is used to reach the parameter's raw atomic value in the test engine
                // below.
                const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
                for (float value : bad)
                {
                    SCOPED_TRACE (::testing::Message() << (plain ? "plain " : "fast ") << name << ", " << id << " = " << value);
                    Engine engine (44100.0, blockSize, plain);
                    setting (engine);
                    // Writing the raw atomic directly skips range and normalisation, so the engine
                    // reads exactly the bad value.
                    auto* raw = engine.processor.parameters.getRawParameterValue (id);
                    const float good = raw->load();
                    auto output = input;
                    Stereo block ((size_t) blockSize);
                    for (int b = 0; b < blocks; ++b)
                    {
                        // Set again before each block: the bad value for blocks 10 to 13, the
                        // original value before and after.
                        raw->store (b >= badFrom && b < badTo ? value : good);
                        const auto from = (long) (b * blockSize);
                        // Each block is copied out of the running output, processed, and copied
                        // back, so that output ends up holding the whole processed signal.
                        std::copy_n (output.left.begin() + from, blockSize, block.left.begin());
                        std::copy_n (output.right.begin() + from, blockSize, block.right.begin());
                        engine.run (block, blockSize);
                        std::copy_n (block.left.begin(), blockSize, output.left.begin() + from);
                        std::copy_n (block.right.begin(), blockSize, output.right.begin() + from);
                    }
                    // Every sample finite and within full scale, and the bad blocks change nothing.
                    EXPECT_LE (peakOf (output.left), 1.0f);
                    EXPECT_LE (peakOf (output.right), 1.0f);
                    // Equal to the reference in every block, so the engine kept the last good
                    // value through the bad blocks and carried on as if nothing had happened.
                    EXPECT_TRUE (sameBits (output.left, expected.left));
                    EXPECT_TRUE (sameBits (output.right, expected.right));
                }
            }
        }
}
