#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <vector>

// The plug-in: parameters, the stereo feedback delay run per audio block,
// the values shared with the editor, and the stored state.
class PelmoraAudioProcessor : public juce::AudioProcessor
{
public:
    PelmoraAudioProcessor();
    ~PelmoraAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // Parameter set
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::StringArray getSaturationTypeNames();
    static juce::StringArray getDivisionNames();
    static float divisionToBeats (int index);
    static float getRawParameterValueAsFloat (juce::AudioProcessorValueTreeState& state,
                                              const juce::String& parameterID);
    static juce::NormalisableRange<float> makeCentredRange (float start, float end, float centre);
    static juce::ParameterID makeParameterID (const juce::String& parameterID);

    // Length of each note division in quarter-note beats, in the order of getDivisionNames.
    static const float divisionBeats[8];

    //==========================================================================
    // Saturator (one curve per block, applied twice per sample)
    float saturate (float x) const;
    float prepareSaturator (float drive);

    // Reads one delay line at a fractional delay (in samples) behind writePosition.
    float readDelayInterpolated (const std::vector<float>& line, float delaySamples) const;

    //==========================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Shared with the editor: every access is an atomic load, store or exchange.
    std::atomic<float> meterLeft { 0.0f };
    std::atomic<float> meterRight { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTimeSeconds { 0.0 };
    std::atomic<float> uiTint { 0.0f };
    std::atomic<float> uiScale { 0.0f };
    std::atomic<bool> panicRequested { false };
    std::atomic<bool> uiNeg { false };

    // Engine state, touched only by prepareToPlay and processBlock (public so
    // that tests can observe it; nothing else writes it).
    std::vector<float> delayLineLeft;
    std::vector<float> delayLineRight;
    int writePosition = 0;
    int delayBufferSize = 0;
    double currentSampleRate = 44100.0;
    float smoothedDelayLeft = 0.0f;
    float smoothedDelayRight = 0.0f;
    bool wasPlaying = false;
    bool stoppedAfterPlay = false;
    double wowPhaseLeft = 0.0;
    double wowPhaseRight = 0.0;
    double flutterPhaseLeft = 0.0;
    double flutterPhaseRight = 0.0;
    juce::dsp::StateVariableTPTFilter<float> lowCutFilter;
    juce::dsp::StateVariableTPTFilter<float> highCutFilter;
    float autoGainEnvelope = 0.0f;
    float autoGainAttackCoeff = 0.0f;
    float autoGainReleaseCoeff = 0.0f;
    float limiterEnvelope = 0.0f;
    float limiterAttackCoeff = 0.0f;
    float limiterReleaseCoeff = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> feedbackGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthDirect;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthCross;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> saturationGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> panLeft;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> panRight;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> duckAmount;
    float duckEnvelope = 0.0f;
    float duckAttackCoeff = 0.0f;
    float duckReleaseCoeff = 0.0f;
    int saturationType = 0;
    bool saturationOn = true;
    float saturationDrive = 1.0f;
    float saturationNorm = 1.0f;

    //==========================================================================
    // Test seams
    // Runs the sample loop formula by formula instead of the fast loop; the
    // tests hold the fast loop to this plain evaluation. Chosen before the
    // first block: the two loops keep their filter state apart.
    bool usePlainSampleLoop = false;

    // `saturate` over a chunk of samples, with the same result for each: the
    // fast loop's curves.
    void saturateChunk (const float* in, float* out, int count) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmoraAudioProcessor)

    //==========================================================================
    // Delay engine internals: the block set-up and the plain loop
    // (DelayEngine.cpp), the fast loop (FastSampleLoop.cpp).

    // One parameter's raw value, looked up by ID once (a look-up in the block
    // would build a juce::String, which allocates on the audio thread), with the
    // last finite value read from it: a host can automate a parameter to NaN,
    // which the framework's ranges pass through, and one such value would stay
    // in the lines and filters for good.
    struct ParameterValue
    {
        const std::atomic<float>* raw;
        float lastGood;

        float read() noexcept
        {
            const float value = raw->load();
            if (std::isfinite (value))
                lastGood = value;
            return lastGood;
        }
    };
    struct ParameterValues
    {
        ParameterValue pingpong, bypass, agc, dryKill, sync, div, sat, satType, drive, fb,
            mix, width, wob, crazy, pan, duck, res, hp, lp, time;
    };
    static ParameterValues fetchParameterValues (juce::AudioProcessorValueTreeState& state);
    ParameterValues parameterValues = fetchParameterValues (parameters);

    // The values that the block set-up computes for the sample loop.
    struct LoopConstants
    {
        bool pingPongOn, autoGainOn;
        float targetDelaySamples, delaySmoothingCoeff;
        float wowDepth, flutterDepth;
        double wowIncrementLeft, wowIncrementRight, flutterIncrementLeft, flutterIncrementRight;
        float wetCompensation, autoGainThreshold, limiterThreshold;
    };

    // What the sample loop leaves for the publishing step.
    struct LoopPeaks
    {
        float blockPeakLeft = 0.0f, blockPeakRight = 0.0f, blockMinAutoGain = 1.0f;
    };

    LoopPeaks runPlainSampleLoop (float* left, float* right, int numSamples, const LoopConstants& k);
    LoopPeaks runFastSampleLoop (float* left, float* right, int numSamples, const LoopConstants& k);
    template <bool autoGainOn, bool pingPongOn, bool settled>
    void mixFastChunk (float* left, float* right, int numSamples, const LoopConstants& k, LoopPeaks& peaks);

    // The fast loop's own copy of the two filters' per-channel state (the
    // framework filter's equations, kept inline); zeroed where the framework
    // filters are reset: in prepareToPlay and on panic.
    struct LoopFilterState
    {
        float lowCutS1[2] {}, lowCutS2[2] {}, highCutS1[2] {}, highCutS2[2] {};
    };
    LoopFilterState loopFilterState;

    // Per-chunk scratch of the fast loop: the modulation of both delays and the
    // nine smoothed values, sample by sample, then the stages of the loop.
    static constexpr int fastChunkLength = 128;
    struct FastChunkScratch
    {
        float modulation[2 * fastChunkLength]; // left, right, left, right...
        float smoothed[9][fastChunkLength];
        float filtered[2 * fastChunkLength]; // left, then right
        float shaped[2 * fastChunkLength];

        // The rotation of each modulation phase by its step, kept with the steps it was formed for.
        struct
        {
            double increments[4], sine[4], cosine[4];
        } phaseRotation;
    };
    FastChunkScratch fastScratch {};
};
