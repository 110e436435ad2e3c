// Every float through the fast loop's lane-by-lane tanhf and expf, against the
// C library's own, bit for bit: in the engine's floating-point mode (denormals
// flushed, as in every audio block) and in the default mode; both as the engine
// runs them on this processor and as built for any x86-64 (this file's own
// build). It runs on all cores; see tests/CMakeLists.txt for the second run
// with the library's other expf.

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include "processor/VectorMath.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Comparison
{
    std::atomic<uint64_t> mismatches { 0 };
    std::mutex mutex;
    std::vector<uint32_t> examples; // the first few inputs that differ
};

uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

using Kernel = void (*) (const float*, float*, int);

// The kernels as built for any x86-64: this file is built without target clones.
template <vector_math::Floats (*lanes) (vector_math::Floats)>
void baseline (const float* in, float* out, int count)
{
    for (int i = 0; i + 8 <= count; i += 8)
    {
        vector_math::Floats x;
        std::memcpy (&x, in + i, sizeof x);
        const vector_math::Floats y = lanes (x);
        std::memcpy (out + i, &y, sizeof y);
    }
}

// Runs both builds of the kernel and the library over every float whose
// magnitude's bit pattern lies below the limit, both signs, in blocks shared
// out to every core.
void compareFloats (Kernel engine, Kernel portable, float (*library) (float), bool flushDenormals,
                    uint64_t magnitudeLimit, Comparison& result)
{
    constexpr uint64_t blockSize = 1 << 13;
    std::atomic<uint64_t> nextBlock { 0 };
    const auto work = [&]
    {
        std::unique_ptr<juce::ScopedNoDenormals> mode;
        if (flushDenormals)
            mode = std::make_unique<juce::ScopedNoDenormals>();
        std::vector<float> in (2 * blockSize), out (2 * blockSize), outPortable (2 * blockSize);
        for (uint64_t block; (block = nextBlock++) < magnitudeLimit / blockSize;)
        {
            for (uint64_t j = 0; j < blockSize; ++j)
            {
                const auto magnitude = (uint32_t) (block * blockSize + j);
                const uint32_t negative = magnitude | 0x80000000u;
                std::memcpy (&in[2 * j], &magnitude, sizeof magnitude);
                std::memcpy (&in[2 * j + 1], &negative, sizeof negative);
            }
            engine (in.data(), out.data(), (int) in.size());
            portable (in.data(), outPortable.data(), (int) in.size());
            for (size_t j = 0; j < in.size(); ++j)
            {
                const uint32_t expected = bitsOf (library (in[j]));
                if (bitsOf (out[j]) == expected && bitsOf (outPortable[j]) == expected)
                    continue;
                ++result.mismatches;
                const std::lock_guard<std::mutex> lock (result.mutex);
                if (result.examples.size() < 5)
                    result.examples.push_back (bitsOf (in[j]));
            }
        }
    };
    std::vector<std::thread> threads (std::max (1u, std::thread::hardware_concurrency()));
    for (auto& t : threads)
        t = std::thread (work);
    for (auto& t : threads)
        t.join();
}

// Every float in the engine's mode, where the curves run. In the default mode
// only the magnitudes below 2^-96: above them neither the library nor its
// copies meet a denormal operand or result on the path that gives the value,
// so the mode cannot change it.
void expectEveryFloatAlike (Kernel engine, Kernel portable, float (*library) (float))
{
    for (bool flushDenormals : { true, false })
    {
        SCOPED_TRACE (flushDenormals ? "denormals flushed" : "default mode");
        Comparison result;
        compareFloats (engine, portable, library, flushDenormals, flushDenormals ? 0x80000000u : 0x0f800000u, result);
        EXPECT_EQ (result.mismatches.load(), 0u);
        for (uint32_t bits : result.examples)
        {
            float x;
            std::memcpy (&x, &bits, sizeof x);
            ADD_FAILURE() << std::hexfloat << "differs at " << x << " (0x" << std::hex << bits << ")";
        }
    }
}
} // namespace

TEST (CurveExactness, TanhOfEveryFloatIsTheLibrarys)
{
    // The check when the program loaded found the copies equal to this library too.
    EXPECT_TRUE (vector_math_checks::curvesUseTheCopies());

    expectEveryFloatAlike (vector_math_checks::tanhOverArray, baseline<vector_math::tanhLanes>, ::tanhf);
}

TEST (CurveExactness, ExpOfEveryFloatIsTheLibrarys)
{
    // The library's two expf sequences differ at this input (volatile, so that
    // the compiler cannot fold the call): say which one runs here.
    volatile float probe = 0x1.04845ep+5f;
    const bool fused = bitsOf (::expf (probe)) == bitsOf (0x1.f93e38p+46f);
    std::cout << "The library's expf here is its " << (fused ? "fused (FMA)" : "unfused") << " variant.\n";
    if (const char* tunables = std::getenv ("GLIBC_TUNABLES"); tunables != nullptr && std::strstr (tunables, "-FMA"))
    {
        EXPECT_FALSE (fused) << "the library should have been made to pick its unfused variant";
    }

    expectEveryFloatAlike (vector_math_checks::expOverArray, baseline<vector_math::expLanes>, ::expf);
}
