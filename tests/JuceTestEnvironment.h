#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

// Every test runs inside an initialised JUCE: the parameter tree starts a
// timer, and the web view lives on the message thread.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
