#include "processor/PelmoraAudioProcessor.h"
#include "processor/UntrustedValues.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <limits>
#include <map>

namespace
{
const juce::Identifier tintId ("uiTint");
const juce::Identifier scaleId ("uiScale");
const juce::Identifier negId ("uiNeg");
const juce::Identifier paramTag ("PARAM");
const juce::Identifier paramIdProperty ("id");
const juce::Identifier valueProperty ("value");

// JUCE's text-to-number reading accepts "nan" and "inf"; a look value that is
// not a finite single-precision number reads as absent (0). Tested as a double,
// since narrowing a value beyond float's range is itself undefined.
float readLookNumber (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto value = pelmora::untrustedNumber (tree.getProperty (name, 0.0));
    return std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max() ? (float) value
                                                                                                    : 0.0f;
}

// The framework holds a parameter as a single-precision normalised value. On a
// skewed range, normalising and back can move a value by a step, and a restore
// of the saved value moves it again (up to a few times), so a session would
// change a little with every reload. The value restored is the one that this
// round trip leaves where it is, a step or two from the one read. (A value the
// parameter already holds the framework leaves alone, so it is kept as it is.)
double settledValue (const juce::RangedAudioParameter& parameter, double value, float current)
{
    auto settled = (float) value;

    if (settled == current)
        return settled;

    for (int round = 0; round < 16; ++round)
    {
        const auto next = parameter.convertFrom0to1 (parameter.convertTo0to1 (settled));

        if (next == settled)
            break;

        settled = next;
    }

    return settled;
}
} // namespace

void PelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();

    copy.setProperty (tintId, (double) uiTint.load(), nullptr);
    copy.setProperty (scaleId, (double) uiScale.load(), nullptr);
    copy.setProperty (negId, uiNeg.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Header, length and XML checks; a block that fails any of them is ignored whole.
    // The block may come from anywhere (a state file, a corrupted store): read it
    // with the hardened reader.
    const auto xml = pelmora::parseUntrustedXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    uiTint.exchange (readLookNumber (tree, tintId));
    uiScale.exchange (readLookNumber (tree, scaleId));
    uiNeg.exchange ((bool) tree.getProperty (negId, false));

    // A parameter's value is read as a double. A non-finite one would pass the
    // range clamp: such a child counts as one without a value, which brings its
    // parameter back to its default. A finite one is clamped into the range here,
    // before the framework narrows it to float, so that a value beyond float's
    // range still takes the nearer end. Children naming no parameter are left as they are.
    // The framework takes a parameter's value from the last child naming it;
    // an earlier one is only carried along.
    std::map<juce::String, int> boundChild;

    for (int i = 0; i < tree.getNumChildren(); ++i)
        boundChild[tree.getChild (i).getProperty (paramIdProperty).toString()] = i;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);
        const auto id = child.getProperty (paramIdProperty).toString();
        auto* parameter = parameters.getParameter (id);

        if (parameter == nullptr || ! child.hasProperty (valueProperty))
            continue;

        const auto value = pelmora::untrustedNumber (child.getProperty (valueProperty));
        const auto& range = parameter->getNormalisableRange();

        // The value the framework then reads is the number read here, never the
        // text, whose reading by the framework can overflow.
        if (! std::isfinite (value))
        {
            child.removeProperty (valueProperty, nullptr);
            continue;
        }

        const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);
        child.setProperty (valueProperty,
                           boundChild[id] == i ? settledValue (*parameter, clamped, getRawParameterValueAsFloat (parameters, id))
                                               : clamped,
                           nullptr);
    }

    // JUCE resets a parameter the block does not mention to its default; a
    // missing parameter should keep its current value, so it gets a child
    // holding that value, appended as JUCE would append its own.
    for (auto* parameter : getParameters())
    {
        const auto id = static_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;

        if (! tree.getChildWithProperty (paramIdProperty, id).isValid())
        {
            juce::ValueTree child (paramTag);
            child.setProperty (paramIdProperty, id, nullptr);
            child.setProperty (valueProperty, (double) getRawParameterValueAsFloat (parameters, id), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    parameters.replaceState (tree);
}
