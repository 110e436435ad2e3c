#include "processor/PelmoraAudioProcessor.h"
#include "processor/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace vector_math;

// The curves are written once, for a single sample and for eight lanes, with
// tanhf and expf either the library's own or their lane-by-lane copies: the
// same operations in the same order, so the same bits either way.
inline float select (bool condition, float a, float b) noexcept { return condition ? a : b; }

struct LibraryFunctions
{
    static float tanh (float x) noexcept { return tanhf (x); }
    static float exp (float x) noexcept { return expf (x); }
    static Floats tanh (Floats x) noexcept { return libraryWhere<::tanhf> (Ints {} - 1, x, x); }
    static Floats exp (Floats x) noexcept { return libraryWhere<::expf> (Ints {} - 1, x, x); }
};

struct CopiedFunctions
{
    __attribute__ ((always_inline)) static Floats tanh (Floats x) noexcept { return tanhLanes (x); }
    __attribute__ ((always_inline)) static Floats exp (Floats x) noexcept { return expLanes (x); }
};

template <typename Value>
inline Value clip (Value x, float limit) noexcept
{
    const Value lo = select (x < -limit, Value {} - limit, x);
    return select (lo > limit, Value {} + limit, lo);
}

enum Curve { curveOff, curveTape, curveTube, curveFuzz };

template <int curve, typename Functions, typename Value>
__attribute__ ((always_inline)) inline Value shape (Value x, float k, float norm) noexcept
{
    // The clip bounds what circulates in the lines, with saturation on or off.
    const Value c = clip (x, 1.0f);

    if constexpr (curve == curveOff)
    {
        return c;
    }
    else if constexpr (curve == curveTape)
    {
        return Functions::tanh (k * c) / norm;
    }
    else if constexpr (curve == curveTube) // softer, lifted negative half
    {
        // One tangent per sample: each half takes its own argument.
        const auto positive = c >= 0.0f;
        const Value t = Functions::tanh (select (positive, k * c, (k * 0.55f) * c));
        const Value negative = 0.85f * t + (((k - 1.0f) * 0.02f) / 14.0f) * c * c;
        return select (positive, t, negative) / norm;
    }
    else
    {
        const Value sign = select (c < 0.0f, Value {} - 1.0f, Value {} + 1.0f);
        const Value arg = (k * 1.6f) * c;
        Value y = (1.0f - Functions::exp (-select (arg < 0.0f, -arg, arg))) * sign;
        y = clip (y, 0.8f);
        y = y / 0.8f;
        return y / norm;
    }
}

template <int curve, typename Functions>
__attribute__ ((always_inline)) inline void shapeChunk (const float* in, float* out, int count, float k, float norm) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Floats x;
        std::memcpy (&x, in + i, sizeof x);
        const Floats y = shape<curve, Functions> (x, k, norm);
        std::memcpy (out + i, &y, sizeof y);
    }
    if (i < count)
    {
        Floats x {};
        std::memcpy (&x, in + i, sizeof (float) * (size_t) (count - i));
        const Floats y = shape<curve, Functions> (x, k, norm);
        std::memcpy (out + i, &y, sizeof (float) * (size_t) (count - i));
    }
}

inline int curveOf (bool on, int type) noexcept
{
    return ! on ? curveOff : type == 0 ? curveTape : type == 1 ? curveTube : curveFuzz;
}
} // namespace

// The waveshaper in the feedback loop, with the library's functions. Every
// evaluation order is kept as written because stored sessions and the
// displays assume these exact numbers.
float PelmoraAudioProcessor::saturate (float x) const
{
    const float k = saturationDrive, norm = saturationNorm;
    switch (curveOf (saturationOn, saturationType))
    {
        case curveOff: return shape<curveOff, LibraryFunctions> (x, k, norm);
        case curveTape: return shape<curveTape, LibraryFunctions> (x, k, norm);
        case curveTube: return shape<curveTube, LibraryFunctions> (x, k, norm);
        default: return shape<curveFuzz, LibraryFunctions> (x, k, norm);
    }
}

namespace
{
// The copies follow this system's C library, and the tests prove them equal to
// it on every float. Under another C library they could part from its results,
// so when the program loads they are compared with it over inputs spread
// across every path of both; should one differ, the curves call the library
// lane by lane instead. Before that comparison has run this reads false.
bool copiesMatchTheLibrary() noexcept
{
    constexpr int count = 8192;
    float in[count], out[count];
    uint32_t random = 12345;
    const auto next = [&random] { return (random = random * 1664525u + 1013904223u) >> 8; }; // 24 bits

    const auto matches = [&] (void (*copy) (const float*, float*, int) noexcept, float (*library) (float))
    {
        copy (in, out, count);
        for (int i = 0; i < count; ++i)
        {
            const float expected = library (in[i]);
            if (std::memcmp (&out[i], &expected, sizeof expected) != 0)
                return false;
        }
        return true;
    };

    // tanhf: magnitudes from 2^-60 to 32, spread evenly over their exponents, both signs.
    for (int i = 0; i < count; ++i)
        in[i] = std::ldexp (1.0f + (float) (next() & 0xffff) / 65536.0f, (int) (next() % 66) - 60) * (i % 2 ? -1.0f : 1.0f);
    if (! matches (vector_math_checks::tanhOverArray, ::tanhf))
        return false;

    // expf: evenly over (-32, 32).
    for (int i = 0; i < count; ++i)
        in[i] = (float) next() / 262144.0f - 32.0f;
    return matches (vector_math_checks::expOverArray, ::expf);
}

const bool copiesInUse = copiesMatchTheLibrary();

template <typename Functions>
__attribute__ ((always_inline)) inline void shapeChunkOf (int curve, const float* in, float* out, int count, float k,
                                                          float norm) noexcept
{
    switch (curve)
    {
        case curveOff: shapeChunk<curveOff, Functions> (in, out, count, k, norm); break;
        case curveTape: shapeChunk<curveTape, Functions> (in, out, count, k, norm); break;
        case curveTube: shapeChunk<curveTube, Functions> (in, out, count, k, norm); break;
        default: shapeChunk<curveFuzz, Functions> (in, out, count, k, norm); break;
    }
}
} // namespace

bool vector_math_checks::curvesUseTheCopies() noexcept { return copiesInUse; }

// The same curves eight samples at a time, built again for processors with AVX2.
__attribute__ ((target_clones ("avx2", "default")))
void PelmoraAudioProcessor::saturateChunk (const float* in, float* out, int count) const
{
    const int curve = curveOf (saturationOn, saturationType);
    if (copiesInUse)
        shapeChunkOf<CopiedFunctions> (curve, in, out, count, saturationDrive, saturationNorm);
    else
        shapeChunkOf<LibraryFunctions> (curve, in, out, count, saturationDrive, saturationNorm);
}

float PelmoraAudioProcessor::prepareSaturator (float drive)
{
    saturationDrive = drive * 14.0f + 1.0f;
    saturationNorm = 1.0f;

    // The curve's peak over [-1, 1], sampled at 65 points, becomes the norm.
    float points[65], shaped[65];
    for (int i = 0; i <= 64; ++i)
        points[i] = (float) i * 0.03125f - 1.0f;
    saturateChunk (points, shaped, 65);

    float peak = 0.0f;
    for (float y : shaped)
        peak = std::max (peak, std::abs (y));

    saturationNorm = peak > 0.0f ? peak : 1.0f;

    if (! saturationOn)
        return 1.0f;

    return std::max (saturate (0.001f) / 0.001f, 1.0f);
}

//==============================================================================
namespace
{
template <Floats (*kernel) (Floats)>
__attribute__ ((always_inline)) inline void overArray (const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; i += 8)
    {
        Floats x {};
        const size_t bytes = sizeof (float) * (size_t) std::min (8, count - i);
        std::memcpy (&x, in + i, bytes);
        const Floats y = kernel (x);
        std::memcpy (out + i, &y, bytes);
    }
}
} // namespace

__attribute__ ((target_clones ("avx2", "default")))
void vector_math_checks::tanhOverArray (const float* in, float* out, int count) noexcept
{
    overArray<tanhLanes> (in, out, count);
}

__attribute__ ((target_clones ("avx2", "default")))
void vector_math_checks::expOverArray (const float* in, float* out, int count) noexcept
{
    overArray<expLanes> (in, out, count);
}
