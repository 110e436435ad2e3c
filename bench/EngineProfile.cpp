// A fixed run for instruction counting: 1000 blocks of 512 frames in one setting
// ("defaults" or "everything"; add "plain" for the formula-by-formula loop), after
// 200 blocks of warm-up. Run under valgrind --tool=callgrind (see bench/callgrind.sh),
// which counts only processBlocks.

#include "bench/EngineSetup.h"

#include <cstring>
#include <iostream>

int main (int argc, char** argv)
{
    const bool everything = argc > 1 && std::strcmp (argv[1], "everything") == 0;
    juce::ScopedJuceInitialiser_GUI juce;
    PelmoraAudioProcessor processor;
    processor.usePlainSampleLoop = argc > 2 && std::strcmp (argv[2], "plain") == 0;
    engine_setup::prepare (processor, everything);

    const auto source = engine_setup::noise (480000);
    juce::AudioBuffer<float> block (2, engine_setup::blockSize);
    int cursor = 0;
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b) // warm-up outside processBlocks, which is all that callgrind counts
        processor.processBlock (block, midi);

    engine_setup::processBlocks (processor, source, block, 1000, cursor);
    std::cout << "frames 512000\n";
    return 0;
}
