#include "webview/WebBrowserComponent.h"

#include "webview/BridgeScript.h"
#include "webview/EmbeddedWindow.h"
#include "webview/HelperConnection.h"
#include "webview/HelperRestartBudget.h"
#include "webview/JsonWriter.h"
#include "webview/UntrustedJson.h"

namespace pelmora
{

namespace
{
    // A JSON string member holding text that is already valid UTF-8 without line ends.
    void appendRawUtf8String (std::string& out, const std::string& text)
    {
        out += '"';

        for (const auto c : text)
        {
            if (c == '"' || c == '\\')
                out += '\\';

            out += c;
        }

        out += '"';
    }

    juce::var makeMessage (const char* type)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("t", type);
        return juce::var (object);
    }
}

//==============================================================================
/*  The helper process behind the view, kept alive: when it dies, the page goes
    and a new helper is started after a back-off within a budget (see
    HelperRestartBudget), then given what it needs to show the page again: the
    engine's settings and the page the component shows now. What was sent to the
    dead helper (scripts, answers) is not sent again; the page's "ready" brings
    its listeners up to date. A helper that could not be started is tried again
    in the same way.
*/
class WebBrowserComponent::Channel : private HelperConnection::Receiver,
                                     private juce::Timer
{
public:
    Channel (WebBrowserComponent& ownerToUse, std::string initLineToUse)
        : owner (ownerToUse), initLine (std::move (initLineToUse))
    {
        start();
    }

    ~Channel() override
    {
        stopTimer();
    }

    void send (const juce::var& message)  { connection->send (JsonWriter::toUtf8 (message)); }
    void sendRaw (std::string line)        { connection->send (std::move (line)); }

private:
    void start()
    {
        connection = std::make_unique<HelperConnection> (HelperConnection::getDefaultExecutable(),
                                                       static_cast<HelperConnection::Receiver&> (*this));

        // The helper builds its engine from this first line; whatever follows waits until it is up.
        connection->send (initLine);
    }

    void helperLineReceived (const std::string& line) override
    {
        const auto message = parseUntrustedJson (line.data(), line.size());
        const auto type = message.getProperty ("t", {}).toString();

        if (type == "msg")
            owner.handlePageMessage (message.getProperty ("text", {}).toString());
        else if (type == "req" || type == "plug")
        {
            // The helper writes its ids as JSON integers. Anything else comes from a
            // broken helper and is dropped: a number beyond the integer range has no
            // integer value (converting it would be undefined).
            const auto id = message.getProperty ("id", {});

            if (! (id.isInt() || id.isInt64()))
                return;

            if (type == "req")
                owner.handleResourceRequest ((juce::int64) id, message.getProperty ("path", {}).toString());
            else
                owner.embedHelperWindow ((unsigned long) (juce::int64) id);
        }
    }

    void helperClosed() override
    {
        owner.dropHelperWindow();

        // A helper that could not be started is tried again like one that died: no failure to
        // start is taken as final. A missing or unusable executable may be one being replaced
        // by an upgrade, and a process or memory limit passes; the budget keeps the cost of a
        // start that keeps failing to one attempt a minute. Only the component's end stops it.
        const auto delay = restarts.delayAfterDeathAt (juce::Time::getMillisecondCounterHiRes() / 1000.0);
        startTimer (juce::jmax (1, juce::roundToInt (delay * 1000.0)));
    }

    void timerCallback() override
    {
        stopTimer();
        start();
        owner.showPageInNewHelper();
    }

    WebBrowserComponent& owner;
    const std::string initLine;
    HelperRestartBudget restarts;
    std::unique_ptr<HelperConnection> connection;
};

//==============================================================================
using WinWebView2 = WebBrowserComponent::Options::WinWebView2;

WinWebView2 WinWebView2::withDLLLocation (const juce::File& location) const
{
    auto copy = *this;
    copy.dllLocation = location;
    return copy;
}

WinWebView2 WinWebView2::withUserDataFolder (const juce::File& folder) const
{
    auto copy = *this;
    copy.userDataFolder = folder;
    return copy;
}

WinWebView2 WinWebView2::withStatusBarDisabled() const
{
    auto copy = *this;
    copy.statusBarDisabled = true;
    return copy;
}

WinWebView2 WinWebView2::withBuiltInErrorPageDisabled() const
{
    auto copy = *this;
    copy.builtInErrorPageDisabled = true;
    return copy;
}

WinWebView2 WinWebView2::withBackgroundColour (juce::Colour colour) const
{
    auto copy = *this;
    copy.backgroundColour = colour;
    return copy;
}

using Options = WebBrowserComponent::Options;

Options Options::withBackend (Backend backendToUse) const
{
    auto copy = *this;
    copy.backend = backendToUse;
    return copy;
}

Options Options::withWinWebView2Options (const WinWebView2& optionsToUse) const
{
    auto copy = *this;
    copy.winWebView2 = optionsToUse;
    return copy;
}

Options Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegrationEnabled = enabled;
    return copy;
}

Options Options::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
    copy.keepPageLoadedWhenHidden = true;
    return copy;
}

Options Options::withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
{
    auto copy = *this;
    copy.eventListeners.emplace_back (eventId, std::move (listener));
    return copy;
}

Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    copy.allowedOrigin = std::move (origin);
    return copy;
}

//==============================================================================
WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options()) {}

WebBrowserComponent::WebBrowserComponent (const Options& optionsToUse)
    : options (optionsToUse)
{
    for (const auto& [eventId, listener] : options.getEventListeners())
        if (listener != nullptr)
            listenersById[eventId.toString()].push_back (listener);

    // The helper builds its engine from this first message (sent again to a helper that
    // replaces a dead one); whatever is sent after it (pages, scripts) waits in the channel
    // until the engine is up.
    auto init = makeMessage ("init");
    auto* settings = init.getDynamicObject();
    const auto& winOptions = options.getWinWebView2Options();

    if (options.getNativeIntegrationsEnabled())
        settings->setProperty ("script", getBridgeScript());

    // Only the folder's name is taken: WebKit keeps its data in a folder of that name that
    // belongs to the user (the helper makes it under the desktop's data folder), never in a
    // place others may share, such as the temporary folder.
    if (winOptions.getUserDataFolder() != juce::File())
        settings->setProperty ("dataName", winOptions.getUserDataFolder().getFileName());

    if (const auto colour = winOptions.getBackgroundColour())
        settings->setProperty ("background", juce::Array<juce::var> { colour->getFloatRed(), colour->getFloatGreen(),
                                                                       colour->getFloatBlue(), colour->getFloatAlpha() });

    if (const auto& origin = options.getAllowedOrigin())
        settings->setProperty ("allowedOrigin", *origin);

    channel = std::make_unique<Channel> (*this, JsonWriter::toUtf8 (init));
}

WebBrowserComponent::~WebBrowserComponent()
{
    // Closing the channel first: no listener or provider is called from here on.
    channel.reset();
    embedded.reset();
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return "juce://juce.backend/";
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    currentURL = url;
    pageUnloaded = false;
    sendLoad (url);
}

void WebBrowserComponent::sendLoad (const juce::String& url)
{
    auto message = makeMessage ("load");
    message.getDynamicObject()->setProperty ("url", url);
    channel->send (message);
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    if (! isVisible())
        return;

    // window.__JUCE__.backend.emitByBackend("id", '<json>'); with backslashes
    // and apostrophes of the JSON text escaped for the single-quoted literal.
    const auto json = JsonWriter::toUtf8 (object);

    std::string script = "window.__JUCE__.backend.emitByBackend(";
    script.reserve (json.size() + 96);
    script += JsonWriter::quote (eventId.toString());
    script += ", '";

    for (const auto c : json)
    {
        if (c == '\\' || c == '\'')
            script += '\\';

        script += c;
    }

    script += "');";

    std::string line = "{\"t\":\"eval\",\"js\":";
    line.reserve (script.size() * 2 + 32);
    appendRawUtf8String (line, script);
    line += '}';
    channel->sendRaw (std::move (line));
}

void WebBrowserComponent::handlePageMessage (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    auto* object = message.getDynamicObject();

    if (object == nullptr || ! object->hasProperty ("eventId") || ! object->hasProperty ("payload"))
        return;

    const auto found = listenersById.find (object->getProperty ("eventId").toString());

    if (found == listenersById.end())
        return;

    // A listener may destroy this component (closing the editor); the copy and the
    // weak pointer keep the remaining calls from touching what is gone.
    const auto listeners = found->second;
    const auto payload = object->getProperty ("payload");
    juce::Component::SafePointer<WebBrowserComponent> self (this);

    for (const auto& listener : listeners)
    {
        listener (payload);

        if (self == nullptr)
            return;
    }
}

void WebBrowserComponent::handleResourceRequest (juce::int64 requestId, const juce::String& path)
{
    std::optional<Resource> resource;
    juce::Component::SafePointer<WebBrowserComponent> self (this);

    if (const auto& provider = options.getResourceProvider())
        resource = provider (path);

    if (self == nullptr)
        return;

    auto reply = makeMessage ("res");
    auto* fields = reply.getDynamicObject();
    fields->setProperty ("id", requestId);

    if (resource.has_value())
    {
        fields->setProperty ("mime", resource->mimeType.isNotEmpty() ? resource->mimeType
                                                                     : juce::String ("application/octet-stream"));
        fields->setProperty ("data", juce::Base64::toBase64 (resource->data.data(), resource->data.size()));
    }

    channel->send (reply);
}

void WebBrowserComponent::dropHelperWindow()
{
    // The page is gone with its helper; until a new one shows it, the component's own background shows.
    embedded.reset();
    repaint();
}

void WebBrowserComponent::showPageInNewHelper()
{
    // The page the component shows now; a hidden one that dropped its page loads it when shown.
    if (currentURL.isNotEmpty() && ! pageUnloaded)
        sendLoad (currentURL);
}

void WebBrowserComponent::embedHelperWindow (unsigned long windowId)
{
    embedded = std::make_unique<EmbeddedWindow> (windowId);
    addAndMakeVisible (*embedded);
    resized();
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    if (const auto colour = options.getWinWebView2Options().getBackgroundColour())
        g.fillAll (*colour);
}

void WebBrowserComponent::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

void WebBrowserComponent::visibilityChanged()
{
    if (options.getKeepsPageLoadedWhenBrowserIsHidden() || currentURL.isEmpty())
        return;

    // Without the keep-loaded option a hidden browser drops its page and loads it again when shown.
    if (! isVisible() && ! pageUnloaded)
    {
        pageUnloaded = true;
        sendLoad ("about:blank");
    }
    else if (isVisible() && pageUnloaded)
    {
        pageUnloaded = false;
        sendLoad (currentURL);
    }
}

} // namespace pelmora
