#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora
{

class EmbeddedWindow;
class HelperConnection;

/*  A web view component with the native integration of the framework's newer
    web browser (named events both ways, a resource provider, a bridge object
    in the page), built on WebKitGTK in a helper process whose window is
    embedded here and follows this component's bounds and place on the screen.
    Components placed in front of the view (its later siblings, such as an
    editor's corner resizer) stay visible and take the pointer there.

    The page gets window.__JUCE__.backend before any of its own scripts:
    emitEvent (id, object) posts {eventId, payload} here, where it is parsed on
    the message thread and handed to the listeners of that id in the order they
    were added; addEventListener / removeEventListener register the page's own
    callbacks, which emitEventIfBrowserIsVisible reaches through emitByBackend.

    The view keeps to the resource provider's pages and whatever goToURL asks
    for: a page cannot navigate it anywhere else, open windows or start
    downloads, and nothing dropped onto it is taken. Only the provider's pages
    get the bridge, and messages from any other page are dropped.

    Listeners and the resource provider are called on the message thread only,
    never after the component is destroyed. Scripts run in the order issued; one
    issued before the engine is up waits for it. The page comes back by itself
    when the engine's web process dies or stops answering (it is ended and the
    page loaded again) and when the helper process dies or cannot be started (a
    new helper is started, within a budget and after a back-off); in between,
    events are dropped, and the page's "ready" tells its listeners that it is
    back. The helper and the engine's processes end with the component, at the
    latest a short grace after it.
*/
class WebBrowserComponent : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using NativeEventListener = std::function<void (const juce::var&)>;
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;

    class Options
    {
    public:
        // Every backend is WebKitGTK here; the choice is kept for the code that names one.
        enum class Backend
        {
            defaultBackend,
            ie,
            webview2
        };

        // Settings named after the Windows engine. The user-data folder's name
        // names WebKit's data folder (local storage lives there), made for the
        // user under the desktop's data folder ($XDG_DATA_HOME, by default
        // ~/.local/share), not the folder itself; the background colour becomes
        // the view's; the rest has no counterpart and is only kept.
        class WinWebView2
        {
        public:
            [[nodiscard]] WinWebView2 withDLLLocation (const juce::File& location) const;
            [[nodiscard]] WinWebView2 withUserDataFolder (const juce::File& folder) const;
            [[nodiscard]] WinWebView2 withStatusBarDisabled() const;
            [[nodiscard]] WinWebView2 withBuiltInErrorPageDisabled() const;
            [[nodiscard]] WinWebView2 withBackgroundColour (juce::Colour colour) const;

            juce::File getDLLLocation() const { return dllLocation; }
            juce::File getUserDataFolder() const { return userDataFolder; }
            bool getIsStatusBarDisabled() const noexcept { return statusBarDisabled; }
            bool getIsBuiltInErrorPageDisabled() const noexcept { return builtInErrorPageDisabled; }
            std::optional<juce::Colour> getBackgroundColour() const { return backgroundColour; }

        private:
            juce::File dllLocation, userDataFolder;
            bool statusBarDisabled = false, builtInErrorPageDisabled = false;
            std::optional<juce::Colour> backgroundColour;
        };

        [[nodiscard]] Options withBackend (Backend backend) const;
        [[nodiscard]] Options withWinWebView2Options (const WinWebView2& options) const;
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;
        [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const;

        // Adds a listener; several may share an id and are called in the order added.
        [[nodiscard]] Options withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const;

        [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                    std::optional<juce::String> allowedOrigin = std::nullopt) const;

        Backend getBackend() const noexcept { return backend; }
        const WinWebView2& getWinWebView2Options() const noexcept { return winWebView2; }
        bool getNativeIntegrationsEnabled() const noexcept { return nativeIntegrationEnabled; }
        bool getKeepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoadedWhenHidden; }
        const std::vector<std::pair<juce::Identifier, NativeEventListener>>& getEventListeners() const { return eventListeners; }
        const ResourceProvider& getResourceProvider() const { return resourceProvider; }
        const std::optional<juce::String>& getAllowedOrigin() const { return allowedOrigin; }

    private:
        Backend backend = Backend::defaultBackend;
        WinWebView2 winWebView2;
        bool nativeIntegrationEnabled = false;
        bool keepPageLoadedWhenHidden = false;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
    };

    WebBrowserComponent();
    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    // Loads a page; the resource provider's pages live under getResourceProviderRoot().
    void goToURL (const juce::String& url);

    // The address whose requests go to the resource provider ("/" for the root itself).
    static juce::String getResourceProviderRoot();

    // Sends an event to the page's listeners of that id. While this component's
    // own visible flag is clear the event is dropped, not queued.
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    class Channel;

    void handlePageMessage (const juce::String& text);
    void handleResourceRequest (juce::int64 requestId, const juce::String& path);
    void embedHelperWindow (unsigned long windowId);
    void dropHelperWindow();
    void showPageInNewHelper();
    void sendLoad (const juce::String& url);

    const Options options;
    std::map<juce::String, std::vector<NativeEventListener>> listenersById;
    juce::String currentURL;
    bool pageUnloaded = false;

    std::unique_ptr<EmbeddedWindow> embedded;
    std::unique_ptr<Channel> channel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace pelmora
