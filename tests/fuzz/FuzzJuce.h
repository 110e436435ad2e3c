#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz
{
// Every target runs inside an initialised JUCE, made once for the process and
// never torn down: libFuzzer leaves through exit(), with JUCE's threads running.
inline void initialiseJuce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    (void) juce;
}

// A broken promise is reported as a crash, which libFuzzer keeps as a finding.
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
    std::abort();
}

inline void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}
} // namespace fuzz
