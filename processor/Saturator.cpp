#include "processor/PelmoraAudioProcessor.h"
#include "processor/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace vector_math;

// The curves are written once for a single sample, with the library's tanhf
// and expf, and for eight lanes, with their lane-by-lane copies: the same
// operations in the same order, so the same bits either way.
inline float select (bool condition, float a, float b) noexcept { return condition ? a : b; }
inline float tanhOf (float x) noexcept { return tanhf (x); }
inline float expOf (float x) noexcept { return expf (x); }
__attribute__ ((always_inline)) inline Floats tanhOf (Floats x) noexcept { return tanhLanes (x); }
__attribute__ ((always_inline)) inline Floats expOf (Floats x) noexcept { return expLanes (x); }

template <typename Value>
inline Value clip (Value x, float limit) noexcept
{
    const Value lo = select (x < -limit, Value {} - limit, x);
    return select (lo > limit, Value {} + limit, lo);
}

enum Curve { curveOff, curveTape, curveTube, curveFuzz };

template <int curve, typename Value>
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
        return tanhOf (k * c) / norm;
    }
    else if constexpr (curve == curveTube) // softer, lifted negative half
    {
        // One tangent per sample: each half takes its own argument.
        const auto positive = c >= 0.0f;
        const Value t = tanhOf (select (positive, k * c, (k * 0.55f) * c));
        const Value negative = 0.85f * t + (((k - 1.0f) * 0.02f) / 14.0f) * c * c;
        return select (positive, t, negative) / norm;
    }
    else
    {
        const Value sign = select (c < 0.0f, Value {} - 1.0f, Value {} + 1.0f);
        const Value arg = (k * 1.6f) * c;
        Value y = (1.0f - expOf (-select (arg < 0.0f, -arg, arg))) * sign;
        y = clip (y, 0.8f);
        y = y / 0.8f;
        return y / norm;
    }
}

template <int curve>
__attribute__ ((always_inline)) inline void shapeChunk (const float* in, float* out, int count, float k, float norm) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Floats x;
        std::memcpy (&x, in + i, sizeof x);
        const Floats y = shape<curve> (x, k, norm);
        std::memcpy (out + i, &y, sizeof y);
    }
    if (i < count)
    {
        Floats x {};
        std::memcpy (&x, in + i, sizeof (float) * (size_t) (count - i));
        const Floats y = shape<curve> (x, k, norm);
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
        case curveOff: return shape<curveOff> (x, k, norm);
        case curveTape: return shape<curveTape> (x, k, norm);
        case curveTube: return shape<curveTube> (x, k, norm);
        default: return shape<curveFuzz> (x, k, norm);
    }
}

// The same curves eight samples at a time, built again for processors with AVX2.
__attribute__ ((target_clones ("avx2", "default")))
void PelmoraAudioProcessor::saturateChunk (const float* in, float* out, int count) const
{
    const float k = saturationDrive, norm = saturationNorm;
    switch (curveOf (saturationOn, saturationType))
    {
        case curveOff: shapeChunk<curveOff> (in, out, count, k, norm); break;
        case curveTape: shapeChunk<curveTape> (in, out, count, k, norm); break;
        case curveTube: shapeChunk<curveTube> (in, out, count, k, norm); break;
        default: shapeChunk<curveFuzz> (in, out, count, k, norm); break;
    }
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
void vector_math_seams::tanhOverArray (const float* in, float* out, int count) noexcept
{
    overArray<tanhLanes> (in, out, count);
}

__attribute__ ((target_clones ("avx2", "default")))
void vector_math_seams::expOverArray (const float* in, float* out, int count) noexcept
{
    overArray<expLanes> (in, out, count);
}
