/*
 * Defines the plugin's parameters and the helpers around them: twelve float, six bool and two
 * choice parameters, each registered under a short ID with version hint 1. It also holds the name
 * lists and the beat table that the two choice parameters and the division lookup share. The
 * division names and divisionBeats run in the same order, so a choice index maps straight to its
 * length in beats.
 */
#include "processor/PelmoraAudioProcessor.h"

#include <cmath>
#include <memory>

// Beats per note value, counting a quarter note as one beat: index 1 (1/8T) is 1/3, index 4 (1/8D)
// is 0.75 and index 7 (1/2) is 2.
const float PelmoraAudioProcessor::divisionBeats[8] = { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f,
                                                        0.75f, 1.0f, 1.5f, 2.0f };

juce::ParameterID PelmoraAudioProcessor::makeParameterID (const juce::String& parameterID)
{
    return juce::ParameterID { parameterID, 1 };
}

// Builds a range whose skew puts the centre at the middle of the control by solving fraction^skew
// = 0.5. For Time, 20 to 2000 with centre 250 gives fraction 230/1980 ≈ 0.116 and skew ≈ 0.32. The
// centre must lie strictly between start and end, or the logarithm is zero or undefined.
juce::NormalisableRange<float> PelmoraAudioProcessor::makeCentredRange (float start, float end, float centre)
{
    // Single precision throughout, so the centre lands exactly on normalised 0.5.
    const float fraction = (centre - start) / (end - start);
    const float skew = std::log (0.5f) / std::log (fraction);
    return juce::NormalisableRange<float> (start, end, 0.0f, skew, false);
}

juce::StringArray PelmoraAudioProcessor::getSaturationTypeNames()
{
    return { "Tape", "Tube", "Fuzz" };
}

juce::StringArray PelmoraAudioProcessor::getDivisionNames()
{
    return { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" };
}

float PelmoraAudioProcessor::divisionToBeats (int index)
{
    // Clamps the index to 0..7, so an out-of-range choice reads the shortest or the longest
    // division and never goes past the table.
    if (index < 0)
        return divisionBeats[0];
    return divisionBeats[juce::jmin (index, 7)];
}

float PelmoraAudioProcessor::getRawParameterValueAsFloat (juce::AudioProcessorValueTreeState& state,
                                                          const juce::String& parameterID)
{
    // Reads the parameter in its own units, such as milliseconds for Time, not the normalised 0..1
    // value.
    return state.getRawParameterValue (parameterID)->load();
}

juce::AudioProcessorValueTreeState::ParameterLayout PelmoraAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, juce::NormalisableRange<float> range,
                                     float defaultValue, const char* label = "")
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            makeParameterID (id), name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (label)));
    };
    const auto linear = [] (float start, float end) { return juce::NormalisableRange<float> (start, end); };
    const auto addBool = [&layout] (const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (makeParameterID (id), name, defaultValue));
    };

    addFloat ("time", "Time", makeCentredRange (20.0f, 2000.0f, 250.0f), 250.0f, "ms");
    // Feedback's range reaches 1.1, above unity gain.
    addFloat ("fb", "Feedback", linear (0.0f, 1.1f), 0.13f);
    // Low Cut's default of 120 Hz sits below its 200 Hz centre.
    addFloat ("hp", "Low Cut", makeCentredRange (20.0f, 2000.0f, 200.0f), 120.0f, "Hz");
    addFloat ("lp", "High Cut", makeCentredRange (400.0f, 18000.0f, 2700.0f), 6000.0f, "Hz");
    addFloat ("res", "Resonance", linear (-6.0f, 14.0f), 0.0f, "dB");
    addFloat ("drive", "Heat", linear (0.0f, 1.0f), 0.0f);
    addFloat ("wob", "Wobble", linear (0.0f, 1.0f), 0.2f);
    addFloat ("mix", "Mix", linear (0.0f, 1.0f), 0.4f);
    addFloat ("width", "Width", linear (0.0f, 1.0f), 1.0f);
    addFloat ("pan", "Pan", linear (-1.0f, 1.0f), 0.0f);
    addFloat ("crazy", "Go Crazy", linear (0.0f, 1.0f), 0.0f);
    addFloat ("duck", "Ducking", linear (0.0f, 1.0f), 0.0f);
    addBool ("pingpong", "Ping-Pong", true);
    addBool ("sat", "Saturation On", true);
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeParameterID ("satType"), "Saturation Type",
                                                              getSaturationTypeNames(), 0));
    addBool ("agc", "Auto Gain", true);
    addBool ("dryKill", "Kill Dry", false);
    addBool ("bypass", "Bypass", false);
    addBool ("sync", "Sync", true);
    // Default index 2 is 1/8, which is half a beat.
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeParameterID ("div"), "Division",
                                                              getDivisionNames(), 2));
    return layout;
}
