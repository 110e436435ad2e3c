#include "processor/PelmoraAudioProcessor.h"

void PelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

float PelmoraAudioProcessor::readDelayInterpolated (const std::vector<float>&, float) const
{
    return 0.0f;
}
