// Every float through the fast loop's lane-by-lane tanhf and expf, against the
// C library's own, bit for bit: in the engine's floating-point mode (denormals
// flushed, as in every audio block) and in the default mode. It runs on all
// cores; see tests/CMakeLists.txt for the second run with the library's other
// expf.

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

// Runs the kernel and the library over all 2^32 bit patterns, in blocks shared out to every core.
void compareEveryFloat (void (*kernel) (const float*, float*, int), float (*library) (float), bool flushDenormals,
                        Comparison& result)
{
    constexpr uint64_t blockSize = 1 << 14;
    std::atomic<uint64_t> nextBlock { 0 };
    const auto work = [&]
    {
        std::unique_ptr<juce::ScopedNoDenormals> mode;
        if (flushDenormals)
            mode = std::make_unique<juce::ScopedNoDenormals>();
        std::vector<float> in (blockSize), out (blockSize);
        for (uint64_t block; (block = nextBlock++) < (1ull << 32) / blockSize;)
        {
            for (uint64_t j = 0; j < blockSize; ++j)
            {
                const auto bits = (uint32_t) (block * blockSize + j);
                std::memcpy (&in[j], &bits, sizeof bits);
            }
            kernel (in.data(), out.data(), (int) blockSize);
            for (uint64_t j = 0; j < blockSize; ++j)
            {
                if (bitsOf (out[j]) == bitsOf (library (in[j])))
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

void expectEveryFloatAlike (void (*kernel) (const float*, float*, int), float (*library) (float))
{
    for (bool flushDenormals : { true, false })
    {
        SCOPED_TRACE (flushDenormals ? "denormals flushed" : "default mode");
        Comparison result;
        compareEveryFloat (kernel, library, flushDenormals, result);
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
    expectEveryFloatAlike (vector_math_seams::tanhOverArray, ::tanhf);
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

    expectEveryFloatAlike (vector_math_seams::expOverArray, ::expf);
}
