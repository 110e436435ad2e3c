/*
 * Sets up the processor's life cycle. The constructor fixes a stereo output with a stereo input
 * and builds the parameter state from the layout. prepareToPlay sizes the delay lines from the
 * sample rate and returns all per-playback state to a starting point: the write position, the
 * delay glide, the filters and their loop copy, the envelopes, the smoothers and the modulation
 * phases. The remaining members answer fixed host queries, with one unnamed program and a
 * ten-second tail.
 */
#include "processor/PelmoraAudioProcessor.h"

#include "editor/PelmoraAudioProcessorEditor.h"

#include <cmath>

PelmoraAudioProcessor::PelmoraAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PelmoraDelay"), createParameterLayout())
{
}

PelmoraAudioProcessor::~PelmoraAudioProcessor() = default;

const juce::String PelmoraAudioProcessor::getName() const { return "Pelmora Delay"; }

void PelmoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    // The line holds 4.5 seconds of samples plus 8; at 48 kHz that is 8 + 216000 = 216008 samples
    // per channel.
    delayBufferSize = 8 + (int) (sampleRate * 4.5);

    // assign() keeps the capacity when the size is unchanged, so a second
    // prepare at the same rate erases the echoes without reallocating.
    delayLineLeft.assign ((size_t) delayBufferSize, 0.0f);
    delayLineRight.assign ((size_t) delayBufferSize, 0.0f);

    // The block size is at least one sample even if the host reports zero, and the spec covers two
    // channels.
    const juce::dsp::ProcessSpec spec { currentSampleRate,
                                        (juce::uint32) juce::jmax (maximumExpectedSamplesPerBlock, 1),
                                        2 };
    writePosition = 0;
    // The glide starts at a quarter second, the same as Time's 250 ms default: 12000 samples at 48
    // kHz.
    smoothedDelayLeft = (float) (sampleRate * 0.25);
    smoothedDelayRight = smoothedDelayLeft;

    lowCutFilter.prepare (spec);
    highCutFilter.prepare (spec);
    // The filters are named for what they remove: the low cut is a highpass, and the high cut is a
    // lowpass.
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCutFilter.reset();
    highCutFilter.reset();
    // This state is cleared along with the filters, because the fast loop runs on this copy of
    // their state and not on the filters' own.
    loopFilterState = {};

    // Computes a one-pole coefficient for a time constant given in samples, in single precision.
    // The limiter's 1 ms attack at 48 kHz is 48 samples, which gives exp(-1/48) ≈ 0.979.
    const auto coefficient = [] (double samples) { return std::exp (-1.0f / (float) samples); };

    autoGainAttackCoeff = coefficient (sampleRate * 2.0 * 0.001);
    autoGainReleaseCoeff = coefficient (sampleRate * 180.0 * 0.001);
    autoGainEnvelope = 0.0f;
    limiterAttackCoeff = coefficient (sampleRate * 1.0 * 0.001);
    limiterReleaseCoeff = coefficient (sampleRate * 100.0 * 0.001);
    limiterEnvelope = 0.0f;
    // The ducking times are written in seconds: a 5 ms attack and a 250 ms release.
    duckAttackCoeff = coefficient (sampleRate * 0.005);
    duckReleaseCoeff = coefficient (sampleRate * 0.25);
    duckEnvelope = 0.0f;

    // Each smoother gets a 30 ms linear ramp, which is 1440 steps at 48 kHz. reset also snaps any
    // ramp in progress to its target.
    for (auto* smoothed : { &dryGain, &wetGain, &feedbackGain, &widthDirect, &widthCross,
                            &saturationGain, &panLeft, &panRight, &duckAmount })
        smoothed->reset (sampleRate, 0.03);

    wowPhaseLeft = wowPhaseRight = flutterPhaseLeft = flutterPhaseRight = 0.0;
}

void PelmoraAudioProcessor::releaseResources() {}

double PelmoraAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool PelmoraAudioProcessor::acceptsMidi() const { return false; }
bool PelmoraAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PelmoraAudioProcessor::createEditor()
{
    return new PelmoraAudioProcessorEditor (*this);
}

bool PelmoraAudioProcessor::hasEditor() const { return true; }

int PelmoraAudioProcessor::getNumPrograms() { return 1; }
int PelmoraAudioProcessor::getCurrentProgram() { return 0; }
void PelmoraAudioProcessor::setCurrentProgram (int) {}
const juce::String PelmoraAudioProcessor::getProgramName (int) { return {}; }
void PelmoraAudioProcessor::changeProgramName (int, const juce::String&) {}

bool PelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a stereo output is accepted; the input may be stereo or mono.
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmoraAudioProcessor();
}
