/*
 * Builds the editor around a web view whose page is served from embedded bytes and whose page
 * events are routed to the editor's handlers. The constructor picks a window scale, sizes the
 * window from it, points the browser at the page and starts the timer. The scale is shared with
 * the processor through its atomic uiScale, so a later editor starts at the fitted value.
 * emitToPage and sendPageEventForTest let the test seam replace the browser in both directions. A
 * size change that has not been saved yet is written out when the editor is destroyed.
 */
#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/PageProtocol.h"

#include <PageData.h>

using Options = pelmora::WebBrowserComponent::Options;

PelmoraAudioProcessorEditor::PelmoraAudioProcessorEditor (PelmoraAudioProcessor& processorToUse)
    : AudioProcessorEditor (processorToUse),
      processorRef (processorToUse),
      webView (createEditorWebViewOptions())
{
    addAndMakeVisible (webView);
    setConstrainer (&windowConstrainer); // before the corner resizer, which takes the editor's
    setResizable (true, true);
    applySizeLimits();

    // The processor's scale wins. A zero, negative or NaN value falls back to the saved window
    // scale.
    auto scale = processorRef.uiScale.load();

    if (! (scale > 0.0f)) // unset (a non-finite value counts as unset too)
        scale = loadSavedWindowScale();

    // No larger than the main display's work area; what the window adds around the editor
    // counts once the editor is in it (parentHierarchyChanged). The scale that fits is the one kept.
    scale = juce::jlimit (0.6f, 1.8f, scale);
    // Example: a saved 2.5 is clamped to 1.8. If the work area only allows 1.2, then 1.2 is used.
    scale = juce::jmin (scale, (float) largestScaleWithin (roomToGrow()));
    // Writes the fitted scale back, so the processor holds what the window actually uses.
    processorRef.uiScale.exchange (scale);

    // Example: at scale 1.25, each base dimension is multiplied by 1.25 and rounded to the nearest
    // pixel.
    setSize (juce::roundToInt ((float) designWidth * scale), juce::roundToInt ((float) baseHeight * scale));
    initialSizeSet = true;

    // The provider's root resolves in getResource to the embedded index.html.
    webView.goToURL (pelmora::WebBrowserComponent::getResourceProviderRoot());
    startTimer (timerPeriodMs);
}

PelmoraAudioProcessorEditor::~PelmoraAudioProcessorEditor()
{
    // Stopped first so no timer callback runs while the editor is torn down.
    stopTimer();

    // A size change less than the save delay ago is not lost.
    if (settingsSaveCountdown > 0)
        saveSettings (processorRef.uiScale.load());
}

Options PelmoraAudioProcessorEditor::createWebViewOptions()
{
    // The browser's profile data is kept under the system's temporary folder.
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("PelmoraDelayWebView");

    return Options()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2()
                                     .withUserDataFolder (dataFolder)
                                     .withBackgroundColour (juce::Colour (backgroundColour))
                                     .withStatusBarDisabled())
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden();
}

// The options with the nine page listeners, in their registration order, and the page's provider.
Options PelmoraAudioProcessorEditor::createEditorWebViewOptions()
{
    namespace Event = PageProtocol::Event;

    // Each listener captures this editor, so the options are only valid while the editor lives.
    return createWebViewOptions()
        .withEventListener (Event::ready,        [this] (const juce::var&) { handlePageReady(); })
        .withEventListener (Event::presetSave,   [this] (const juce::var& payload) { savePreset (payload); })
        .withEventListener (Event::presetLoad,   [this] (const juce::var&) { openPresetImportDialog(); })
        .withEventListener (Event::presetDelete, [this] (const juce::var& payload) { deletePreset (payload); })
        .withEventListener (Event::params,       [this] (const juce::var& payload) { applyParamsFromPage (payload); })
        .withEventListener (Event::panic,        [this] (const juce::var&) { handlePanic(); })
        .withEventListener (Event::ui,           [this] (const juce::var& payload) { applyUiSettingsFromPage (payload); })
        .withEventListener (Event::fit,          [this] (const juce::var& payload) { applyFitFromPage (payload); })
        .withEventListener (Event::resize,       [this] (const juce::var& payload) { applyResizeFromPage (payload); })
        .withResourceProvider ([] (const juce::String& path) { return getResource (path); });
}

void PelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

std::optional<pelmora::WebBrowserComponent::Resource> PelmoraAudioProcessorEditor::getResource (const juce::String& path)
{
    // Example: "/" leaves an empty rest and "/index.html" leaves "index.html", and both serve the
    // page. "/app.js" leaves "app.js" and is refused.
    const auto rest = path.fromFirstOccurrenceOf ("/", false, false);

    if (rest.isNotEmpty() && rest != "index.html")
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const std::byte*> (PageData::index_html);
    return pelmora::WebBrowserComponent::Resource { { bytes, bytes + PageData::index_htmlSize }, "text/html" };
}

void PelmoraAudioProcessorEditor::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    // When the hook is set, nothing reaches the browser.
    if (testSeam.emit != nullptr)
        testSeam.emit (eventId, payload);
    else
        webView.emitEventIfBrowserIsVisible (eventId, payload);
}

void PelmoraAudioProcessorEditor::sendPageEventForTest (const juce::String& eventId, const juce::var& payload)
{
    // Rebuilding the options yields the same nine listeners bound to this editor. Every listener
    // whose id matches is called, and an unknown id calls none.
    const auto options = createEditorWebViewOptions();

    for (const auto& [id, listener] : options.getEventListeners())
        if (id.toString() == eventId)
            listener (payload);
}
