/*
 * Runs the web view tests under GoogleTest, quietening GTK, tolerating X errors and starting a
 * private Xvfb when DISPLAY is empty, unless tests are only listed.
 */
#include "tests/webview/XvfbIfNeeded.h"

#include "tests/JuceTestEnvironment.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    webviewtest::quietenGtk();
    webviewtest::ignoreXErrors();

    // Listing the tests needs no display.
    std::unique_ptr<webviewtest::XvfbIfNeeded> xvfb;

    if (! ::testing::GTEST_FLAG (list_tests))
        xvfb = std::make_unique<webviewtest::XvfbIfNeeded>();

    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    // The xvfb guard is destroyed only after the tests return, so its server outlives every test.
    return RUN_ALL_TESTS();
}
