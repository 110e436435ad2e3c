#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/PageProtocol.h"
#include "editor/PagePayload.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isOneOf (const juce::String& name, const char* const* first, const char* const* last)
{
    return std::any_of (first, last, [&name] (const char* candidate) { return name == candidate; });
}
} // namespace

void PelmoraAudioProcessorEditor::applyParamsFromPage (const juce::var& payload)
{
    namespace Params = PageProtocol::Params;

    auto* object = payload.getDynamicObject();

    if (object == nullptr)
        return;

    static constexpr const char* switches[] { Params::sat, Params::agc, Params::dryKill, Params::bypass, Params::sync };

    // One member after another, in the page's order.
    const auto members = object->getProperties();

    for (const auto& member : members)
    {
        const auto name = member.name.toString();
        const auto& value = member.value;

        if (name == Params::mode)
        {
            setParameterFromPage ("pingpong", value.toString() == Params::modePingPong ? 1.0f : 0.0f);
        }
        else if (name == Params::satType)
        {
            const auto index = PelmoraAudioProcessor::getSaturationTypeNames().indexOf (value.toString(), true);
            setParameterFromPage (Params::satType, index > 0 ? (float) index : 0.0f);
        }
        else if (name == Params::div)
        {
            // A name outside the list leaves the division as it is.
            const auto index = PelmoraAudioProcessor::getDivisionNames().indexOf (value.toString());

            if (index >= 0)
                setParameterFromPage (Params::div, (float) index);
        }
        else if (isOneOf (name, std::begin (switches), std::end (switches)))
        {
            setParameterFromPage (name, (bool) value ? 1.0f : 0.0f);
        }
        else if (isOneOf (name, Params::numbers.begin(), Params::numbers.end()))
        {
            setParameterFromPage (name, PagePayload::toFloat (PagePayload::toNumber (value)));
        }
    }

    // What the page sent counts as reported: no state echoes it back.
    lastSentValues = snapshotParameterValues();
}

void PelmoraAudioProcessorEditor::setParameterFromPage (const juce::String& parameterID, float plainValue)
{
    auto* parameter = processorRef.parameters.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto target = range.convertTo0to1 (range.snapToLegalValue (plainValue));

    // A real change only, each in a gesture of its own, so the host records it as the user's.
    if (std::abs (parameter->getValue() - target) > 1.0e-6f)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (target);
        parameter->endChangeGesture();
    }
}
