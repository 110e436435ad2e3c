#include "tests/webview/XvfbIfNeeded.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    webviewtest::quietenGtk();
    webviewtest::ignoreXErrors();

    // Listing the tests needs no display.
    std::unique_ptr<webviewtest::XvfbIfNeeded> xvfb;

    if (! ::testing::GTEST_FLAG (list_tests))
        xvfb = std::make_unique<webviewtest::XvfbIfNeeded>();

    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
