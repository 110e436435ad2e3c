#include "tests/webview/XvfbIfNeeded.h"

#include "tests/JuceTestEnvironment.h"

// For tests that work a window with real pointer and key input (XTest): each test process gets an
// X display of its own, since tests run side by side on a shared one would take the pointer, the
// keyboard focus and the top of the window stack from each other.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    webviewtest::quietenGtk();
    webviewtest::ignoreXErrors();

    // Listing the tests needs no display.
    std::unique_ptr<webviewtest::XvfbIfNeeded> xvfb;

    if (! ::testing::GTEST_FLAG (list_tests))
    {
        unsetenv ("DISPLAY");
        xvfb = std::make_unique<webviewtest::XvfbIfNeeded>();
    }

    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
