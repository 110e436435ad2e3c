// processBlock at 48 kHz in blocks of 512 on stereo noise at -12 dBFS, in two
// settings: (a) the defaults, (b) every stage of the loop at work; each with the
// fast loop and with the formula-by-formula one.
// Run: build/bench/engine_bench; instructions per frame: bench/callgrind.sh build.

#include <benchmark/benchmark.h>
#include "bench/EngineSetup.h"

static void runEngine (benchmark::State& state, bool everything, bool plain = false)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PelmoraAudioProcessor processor;
    processor.usePlainSampleLoop = plain;
    engine_setup::prepare (processor, everything);

    const auto source = engine_setup::noise (480000);
    juce::AudioBuffer<float> block (2, engine_setup::blockSize);
    int cursor = 0;
    engine_setup::processBlocks (processor, source, block, 200, cursor); // lines filled, glides settled

    for (auto _ : state)
    {
        engine_setup::processBlocks (processor, source, block, 1, cursor);
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * engine_setup::blockSize;
    // "per_frame" is CPU time per stereo frame; "realtime" is seconds of audio per CPU second.
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / engine_setup::sampleRate, benchmark::Counter::kIsRate);
}

static void BM_ProcessBlock_Defaults (benchmark::State& state) { runEngine (state, false); }
static void BM_ProcessBlock_EverythingWorking (benchmark::State& state) { runEngine (state, true); }
static void BM_PlainLoop_Defaults (benchmark::State& state) { runEngine (state, false, true); }
static void BM_PlainLoop_EverythingWorking (benchmark::State& state) { runEngine (state, true, true); }

BENCHMARK (BM_ProcessBlock_Defaults)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlock_EverythingWorking)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainLoop_Defaults)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainLoop_EverythingWorking)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
