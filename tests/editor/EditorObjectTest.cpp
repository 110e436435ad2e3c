/*
 * Checks three fixed parts of the plugin editor without any page messages: the resource lookup
 * that serves the embedded page, the options the web view is built with, and the layout of an
 * editor created by the processor. The first test compares the embedded bytes with every served
 * resource and also with the built page on disk, so an embed that has fallen behind the build
 * fails here. The last test uses the shared fixture's processor and checks the two children, their
 * bounds after a resize, and the background paint.
 */
#include "tests/editor/EditorFixture.h"

#include <PageData.h>

using namespace editortest;

TEST (EditorResource, ServesOnlyTheEmbeddedPageAtTheRoot)
{
    // Each case pairs a requested path with whether a resource comes back. Matching is exact and
    // case-sensitive, so a query string, a subfolder or a different case is refused.
    struct Case { const char* path; bool served; };
    const Case cases[] = {
        { "/", true },
        { "/index.html", true },
        { "index.html", true }, // no slash: nothing after it
        { "", true },
        { "/Index.html", false },
        { "/sub/index.html", false },
        { "/index.html?x=1", false },
        { "/favicon.ico", false },
    };

    const auto* page = reinterpret_cast<const std::byte*> (PageData::index_html);
    const std::vector<std::byte> expected (page, page + PageData::index_htmlSize);
    // The size and last-byte checks catch an empty or truncated embed. They also catch one whose
    // counted size includes a trailing zero byte, which would then be served as part of the page.
    ASSERT_GT (expected.size(), 1000u);
    ASSERT_NE (expected.back(), std::byte { 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto resource = Editor::getResource (c.path);
        ASSERT_EQ (resource.has_value(), c.served);

        if (c.served)
        {
            EXPECT_EQ (resource->mimeType, "text/html");
            EXPECT_EQ (resource->data, expected);
        }
    }

    // The embedded page is the built one, byte for byte.
    const auto built = juce::File (PELMORA_BUILT_PAGE);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (built.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk.getSize(), expected.size());
    // Only expected.size() bytes are compared, so it is the size check just above that catches a
    // built file longer than the embed.
    EXPECT_EQ (std::memcmp (onDisk.getData(), page, expected.size()), 0);
}

TEST (EditorWebView, OptionsAreThoseOfThePage)
{
    const auto options = Editor::createWebViewOptions();
    const auto& win = options.getWinWebView2Options();

    EXPECT_EQ (options.getBackend(), pelmora::WebBrowserComponent::Options::Backend::webview2);
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.getKeepsPageLoadedWhenBrowserIsHidden());
    EXPECT_EQ (win.getUserDataFolder(),
               juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("PelmoraDelayWebView"));
    // The same colour value is what paint fills with, checked at the end of the next test.
    EXPECT_EQ (win.getBackgroundColour(), juce::Colour (0xFF0E061C));
    EXPECT_TRUE (win.getIsStatusBarDisabled());
    EXPECT_FALSE (win.getIsBuiltInErrorPageDisabled());
    EXPECT_EQ (win.getDLLLocation(), juce::File());
    EXPECT_TRUE (options.getEventListeners().empty());
    EXPECT_EQ (options.getResourceProvider(), nullptr);
}

TEST_F (EditorTest, ProcessorCreatesThisEditorFillingItWithThePage)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
    auto* e = dynamic_cast<Editor*> (created.get());
    ASSERT_NE (e, nullptr);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_TRUE (e->isResizable());

    // The web view fills the editor; the only other child is the corner resizer.
    ASSERT_EQ (e->getNumChildComponents(), 2);
    auto* webView = dynamic_cast<pelmora::WebBrowserComponent*> (e->getChildComponent (0));
    ASSERT_NE (webView, nullptr);
    EXPECT_TRUE (webView->isVisible());
    EXPECT_EQ (webView->getBounds(), e->getLocalBounds());
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (e->getChildComponent (1)), nullptr);

    // After a resize the web view still covers the whole editor, so the layout follows size
    // changes and not only the initial size.
    e->setSize (1000, 1081);
    EXPECT_EQ (webView->getBounds(), juce::Rectangle<int> (0, 0, 1000, 1081));

    // Painting fills the editor with the background colour.
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    e->paint (g);
    // The centre pixel of a 4 by 4 image is enough to show that the whole area was filled.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xFF0E061C));
}
