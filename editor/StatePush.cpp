/*
 * Runs the editor's timer tick and the page's state events. Each tick first runs the window
 * countdowns. Once the page has said it is ready, the tick sends the meter and host-transport
 * readings, and it sends the whole state only when a parameter or the host tempo changed since the
 * last send. handlePageReady empties the last snapshot so that the next tick resends everything,
 * while the panic and UI-setting handlers write the processor's atomic fields.
 */
#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/PageProtocol.h"
#include "editor/PagePayload.h"

#include <cmath>
#include <limits>

namespace
{
// A choice's index: its plain value truncated toward zero; -1 for a value no index could be.
int choiceIndex (double plain)
{
    // The bound keeps the cast to int defined: 2.7 gives 2, -0.5 gives 0, and NaN or 1e7 gives -1.
    return std::isfinite (plain) && std::abs (plain) < 1.0e6 ? (int) plain : -1;
}

juce::String nameAt (const juce::StringArray& names, int index)
{
    // An index outside the names, -1 included, gives an empty string rather than reading out of
    // range.
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
}
} // namespace

void PelmoraAudioProcessorEditor::timerCallback()
{
    // The countdowns run before the ready check, so window sizing goes on while the page is still
    // loading.
    runCountdowns();

    if (! pageReady)
        return;

    namespace Meters = PageProtocol::Meters;
    auto* meters = new juce::DynamicObject();
    meters->setProperty (Meters::l, (double) processorRef.meterLeft.load());
    meters->setProperty (Meters::r, (double) processorRef.meterRight.load());
    meters->setProperty (Meters::gr, (double) processorRef.gainReductionDb.load());
    meters->setProperty (Meters::playing, processorRef.hostPlaying.load());
    meters->setProperty (Meters::time, processorRef.hostTimeSeconds.load());
    meters->setProperty (Meters::bpm, (double) processorRef.hostBpm.load());
    emitToPage (PageProtocol::Event::meters, juce::var (meters));

    // Exact comparison: any change, however small, and a NaN, send the state.
    auto current = snapshotParameterValues();

    // On the first tick after the page is ready, lastSentValues is empty and the snapshot holds at
    // least the tempo, so they always differ and the state is sent.
    if (current == lastSentValues)
        return;

    sendStateToPage();
    lastSentValues = std::move (current);
}

std::vector<float> PelmoraAudioProcessorEditor::snapshotParameterValues() const
{
    const auto& parameters = processorRef.getParameters();
    std::vector<float> values;
    values.reserve ((size_t) parameters.size() + 1);

    for (const auto* parameter : parameters)
        values.push_back (parameter->getValue());

    // The host tempo is appended to the parameter values, so a tempo change alone also resends the
    // state with its bpm field.
    values.push_back (processorRef.hostBpm.load());
    return values;
}

double PelmoraAudioProcessorEditor::getRawParameterValueAsDouble (const juce::String& parameterID) const
{
    return (double) PelmoraAudioProcessor::getRawParameterValueAsFloat (processorRef.parameters, parameterID);
}

void PelmoraAudioProcessorEditor::sendStateToPage()
{
    namespace Params = PageProtocol::Params;
    namespace State = PageProtocol::State;

    auto* state = new juce::DynamicObject();
    // A switch counts as on when its raw value is above 0.5, so a stored 0.5 reads as off.
    const auto isOn = [this] (const char* parameterID) { return getRawParameterValueAsDouble (parameterID) > 0.5; };

    for (const auto* parameterID : Params::numbers)
        state->setProperty (parameterID, getRawParameterValueAsDouble (parameterID));

    // The mode is derived from the "pingpong" switch: on gives the ping-pong name and off gives
    // the normal one.
    state->setProperty (Params::mode, isOn ("pingpong") ? Params::modePingPong : Params::modeNormal);
    state->setProperty (Params::sat, isOn (Params::sat));

    const auto satType = choiceIndex (getRawParameterValueAsDouble (Params::satType));
    state->setProperty (Params::satType, nameAt (PelmoraAudioProcessor::getSaturationTypeNames(), satType).toLowerCase());

    // Each of these switches is sent as a boolean under its own parameter id.
    for (const auto* parameterID : { Params::agc, Params::dryKill, Params::bypass, Params::sync })
        state->setProperty (parameterID, isOn (parameterID));

    const auto division = choiceIndex (getRawParameterValueAsDouble (Params::div));
    state->setProperty (Params::div, nameAt (PelmoraAudioProcessor::getDivisionNames(), division));

    state->setProperty (State::bpm, (double) processorRef.hostBpm.load());
    state->setProperty (State::tint, (double) processorRef.uiTint.load());
    state->setProperty (State::neg, processorRef.uiNeg.load());

    emitToPage (PageProtocol::Event::state, juce::var (state));
}

void PelmoraAudioProcessorEditor::handlePageReady()
{
    pageReady = true;

    // Never equal to a snapshot: the next tick sends the whole state, whatever was sent before.
    lastSentValues.clear();
    sendPresetList();
}

void PelmoraAudioProcessorEditor::handlePanic()
{
    processorRef.panicRequested.exchange (true);
}

void PelmoraAudioProcessorEditor::applyUiSettingsFromPage (const juce::var& payload)
{
    namespace Ui = PageProtocol::Ui;

    if (PagePayload::has (payload, Ui::tint))
    {
        // Stored as sent, range unchecked; only a value that is no float at all is ignored.
        const auto tint = (double) payload.getProperty (Ui::tint, {});

        // The range check keeps the cast to float defined: 1e40 is ignored instead of becoming
        // infinity, and -3.0 is stored as sent.
        if (std::isfinite (tint) && std::abs (tint) <= (double) std::numeric_limits<float>::max())
            processorRef.uiTint.exchange ((float) tint);
    }

    if (PagePayload::has (payload, Ui::neg))
        processorRef.uiNeg.exchange ((bool) payload.getProperty (Ui::neg, {}));
}
