#include <benchmark/benchmark.h>
#include "processor/PelmoraAudioProcessor.h"

static void BM_Construct (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
        benchmark::DoNotOptimize (std::make_unique<PelmoraAudioProcessor>());
}
BENCHMARK (BM_Construct);

BENCHMARK_MAIN();
