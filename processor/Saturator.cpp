#include "processor/PelmoraAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi" // the vector types below never cross a non-inlined call

namespace
{
// The curves work four samples at a time in GCC's vector types; the library's
// tanhf and expf are applied lane by lane, so that every sample gets exactly the
// single-precision value the formulas name, whichever loop runs it.
typedef float Floats __attribute__ ((vector_size (16)));
typedef int Ints __attribute__ ((vector_size (16)));

inline Floats select (Ints mask, Floats a, Floats b) noexcept { return mask ? a : b; }
inline Floats clip (Floats x, float limit) noexcept
{
    const Floats lo = select (x < -limit, Floats {} - limit, x);
    return select (lo > limit, Floats {} + limit, lo);
}

inline Floats expSingle (Floats x) noexcept
{
    return Floats { expf (x[0]), expf (x[1]), expf (x[2]), expf (x[3]) };
}

inline Floats tanhSingle (Floats x) noexcept
{
    return Floats { tanhf (x[0]), tanhf (x[1]), tanhf (x[2]), tanhf (x[3]) };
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
