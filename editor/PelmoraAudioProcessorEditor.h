#pragma once

#include "editor/WindowConstrainer.h"
#include "processor/PelmoraAudioProcessor.h"
#include "webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The plug-in's window content: the control page in a web view filling the
// editor, the page's events, the state and meter push, the preset files and
// the window scale with its settings file. Everything runs on the message thread.
class PelmoraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    explicit PelmoraAudioProcessorEditor (PelmoraAudioProcessor& processorToUse);
    ~PelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // The web view's options without listeners or resource provider.
    static pelmora::WebBrowserComponent::Options createWebViewOptions();

    // Serves the embedded page for the provider's root and "/index.html"; nothing else.
    static std::optional<pelmora::WebBrowserComponent::Resource> getResource (const juce::String& path);

    static constexpr int designWidth = 750;
    static constexpr int defaultBaseHeight = 811;
    static constexpr int timerPeriodMs = 33;
    static constexpr juce::uint32 backgroundColour = 0xFF0E061C;

    //==========================================================================
    // Test seam: lets tests run the editor without a desktop, a web engine or a
    // dialog, and drive its timer and page events themselves. Production code
    // never sets any of it.
    struct TestSeam
    {
        // Stand-ins for the user's application-data and documents folders,
        // read wherever the editor resolves its files; empty means the real ones.
        static inline juce::File applicationDataFolder, documentsFolder;

        // Stands in for the work area of the display the editor's window is on; nothing means
        // the desktop's displays.
        static inline std::optional<juce::Rectangle<int>> workArea;

        // When set, receives every event the editor would emit to the page.
        std::function<void (const juce::Identifier& eventId, const juce::var& payload)> emit;

        // When set, replaces launching the preset import dialog: it gets the
        // function that delivers the user's choice (an empty File for a
        // cancelled dialog) as the dialog's callback would, which does nothing
        // once a later dialog replaced this one or the editor is gone.
        std::function<void (std::function<void (const juce::File& chosen)> deliverChoice)> launchImportDialog;
        int importDialogsLaunched = 0;

        // The page's "fit" events heard: after the first, the window's aspect is the page's own.
        int fitsHeard = 0;
    };

    TestSeam testSeam;

    void tickForTest() { timerCallback(); }

    // Calls the listener registered for the event id, as the web view would.
    void sendPageEventForTest (const juce::String& eventId, const juce::var& payload);

private:
    //==========================================================================
    // Editor object and web view
    pelmora::WebBrowserComponent::Options createEditorWebViewOptions();
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload);

    // Window size and scale
    void applySizeLimits();
    void enforceAspectRatio();
    void runCountdowns();
    std::optional<pelmora::WindowRoom::Placement> findPlacement() const;
    juce::Point<int> roomToGrow() const;
    double largestScaleWithin (juce::Point<int> room) const;
    void shrinkToFit (juce::Point<int> room);
    void fitWithinScreenOnceInWindow();
    void applyFitFromPage (const juce::var& payload);
    void applyResizeFromPage (const juce::var& payload);

    // Settings file
    static juce::File getSettingsFile();
    static void saveSettings (float scale);
    static float loadSavedWindowScale();

    // State and meter push
    void timerCallback() override;
    std::vector<float> snapshotParameterValues() const;
    void sendStateToPage();
    double getRawParameterValueAsDouble (const juce::String& parameterID) const;
    void handlePageReady();
    void handlePanic();
    void applyUiSettingsFromPage (const juce::var& payload);

    // Parameter changes from the page
    void applyParamsFromPage (const juce::var& payload);
    void setParameterFromPage (const juce::String& parameterID, float plainValue);

    // Preset store
    static juce::File getPresetsFolder();
    void savePreset (const juce::var& payload);
    void deletePreset (const juce::var& payload);
    void sendPresetList();
    void openPresetImportDialog();
    std::unique_ptr<juce::FileChooser> createPresetFileChooser (const juce::File& folder);
    void importPresetFile (const juce::FileChooser& chooser);
    void importPresetFile (const juce::File& chosen);

    //==========================================================================
    bool initialSizeSet = false;
    int settingsSaveCountdown = 0;
    int aspectFixCountdown = 0;
    int aspectFixCount = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;
    PelmoraAudioProcessor& processorRef;
    int baseHeight = defaultBaseHeight;
    bool pageReady = false;
    std::vector<float> lastSentValues;
    bool screenFitPending = true;
    int frameWaitTicks = 0;
    pelmora::WindowConstrainer windowConstrainer { *this, [this] { return findPlacement(); } };

    // Last, so that it is built after every other member and destroyed first.
    pelmora::WebBrowserComponent webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmoraAudioProcessorEditor)
};
