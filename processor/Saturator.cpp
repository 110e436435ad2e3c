#include "processor/PelmoraAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi" // the vector types below never cross a non-inlined call

namespace
{
// Our own exp and tanh, four samples at a time in GCC's vector types (the
// library's tanhf alone cost more than the rest of the loop). They work in
// double precision, about one unit in the last place of a double, and round
// once to single precision: the single-precision value of the exact curve.
// A single sample goes through the same code in every lane, so `saturate`
// and `saturateChunk` give the same bits.
typedef float Floats __attribute__ ((vector_size (16)));
typedef int Ints __attribute__ ((vector_size (16)));
typedef double Doubles __attribute__ ((vector_size (32)));
typedef long long Longs __attribute__ ((vector_size (32)));

inline Floats select (Ints mask, Floats a, Floats b) noexcept { return mask ? a : b; }
inline Doubles select (Longs mask, Doubles a, Doubles b) noexcept { return mask ? a : b; }
inline Floats clip (Floats x, float limit) noexcept
{
    const Floats lo = select (x < -limit, Floats {} - limit, x);
    return select (lo > limit, Floats {} + limit, lo);
}

// e^t = scale * (1 + tail), for |t| below 700.
inline Doubles expTail (Doubles t, Doubles& scale) noexcept
{
    const double shifter = 0x1.8p52; // adding it rounds to an integer held in the low mantissa bits
    const double ln2High = 6.93147180369123816490e-01; // trailing zeros: n * ln2High is exact
    const double ln2Low = 1.90821492927058770002e-10;

    const Doubles kd = t * 1.4426950408889634 + shifter;
    const Doubles n = kd - shifter;
    const Doubles r = (t - n * ln2High) - n * ln2Low; // |r| <= ln 2 / 2

    // 2^n from the integer in kd's low bits.
    const Longs bits = ((Longs) kd - 0x4338000000000000ll + 1023ll) << 52;
    scale = (Doubles) bits;

    // e^r - 1 by its Taylor series to r^13, remainder below 5e-18 here.
    Doubles p = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    return p * r;
}

// e^x for x in [-87, 0], the range the Fuzz curve asks for.
inline Floats expSingle (Floats x) noexcept
{
    Doubles scale;
    const Doubles tail = expTail (__builtin_convertvector (select (x < -87.0f, Floats {} - 87.0f, x), Doubles), scale);
    return __builtin_convertvector (scale + scale * tail, Floats);
}

// tanh x; from |x| = 10 on the single-precision result is exactly 1.
inline Floats tanhSingle (Floats x) noexcept
{
    const Doubles d = __builtin_convertvector (x, Doubles);
    const Doubles a = select (d < 0.0, -d, d);
    Doubles scale;
    const Doubles tail = expTail (2.0 * select (a < 10.0, a, Doubles {} + 10.0), scale);
    const Doubles em1 = scale * tail + (scale - 1.0); // e^t - 1 without cancellation
    const Doubles th = em1 / (em1 + 2.0);
    return __builtin_convertvector (select (d < 0.0, -th, th), Floats);
}

enum Curve { curveOff, curveTape, curveTube, curveFuzz };

template <int curve>
inline Floats shape (Floats x, float k, float norm) noexcept
{
    // The clip bounds what circulates in the lines, with saturation on or off.
    const Floats c = clip (x, 1.0f);

    if constexpr (curve == curveOff)
    {
        return c;
    }
    else if constexpr (curve == curveTape)
    {
        return tanhSingle (k * c) / norm;
    }
    else if constexpr (curve == curveTube) // softer, lifted negative half
    {
        const Floats positive = tanhSingle (k * c);
        const Floats negative = 0.85f * tanhSingle ((k * 0.55f) * c) + (((k - 1.0f) * 0.02f) / 14.0f) * c * c;
        return select (c >= 0.0f, positive, negative) / norm;
    }
    else
    {
        const Floats sign = select (c < 0.0f, Floats {} - 1.0f, Floats {} + 1.0f);
        const Floats arg = (k * 1.6f) * c;
        Floats y = (1.0f - expSingle (-select (arg < 0.0f, -arg, arg))) * sign;
        y = clip (y, 0.8f);
        y = y / 0.8f;
        return y / norm;
    }
}

template <int curve>
__attribute__ ((always_inline)) inline void shapeChunk (const float* in, float* out, int count, float k, float norm) noexcept
{
    // Eight at a time in two independent halves, so that one half's long chain
    // of dependent steps overlaps the other's.
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Floats x0, x1;
        std::memcpy (&x0, in + i, sizeof x0);
        std::memcpy (&x1, in + i + 4, sizeof x1);
        const Floats y0 = shape<curve> (x0, k, norm);
        const Floats y1 = shape<curve> (x1, k, norm);
        std::memcpy (out + i, &y0, sizeof y0);
        std::memcpy (out + i + 4, &y1, sizeof y1);
    }
    for (; i + 4 <= count; i += 4)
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

// The waveshaper in the feedback loop. Every evaluation order is kept as
// written because stored sessions and the displays assume these exact numbers.
float PelmoraAudioProcessor::saturate (float x) const
{
    const float k = saturationDrive, norm = saturationNorm;
    const Floats lanes = Floats {} + x;
    switch (curveOf (saturationOn, saturationType))
    {
        case curveOff: return shape<curveOff> (lanes, k, norm)[0];
        case curveTape: return shape<curveTape> (lanes, k, norm)[0];
        case curveTube: return shape<curveTube> (lanes, k, norm)[0];
        default: return shape<curveFuzz> (lanes, k, norm)[0];
    }
}

// The same code for processors with AVX2 (no FMA, so that the bits stay those of `saturate`).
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
