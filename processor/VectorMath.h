#pragma once

// Vector kernels of the engine's fast loop, in GCC's vector types: the C
// library's tanhf and expf lane by lane, bit for bit; the framework filter's
// step for two channels; the modulation sines.
//
// The copies of tanhf and expf repeat the operation sequences of this
// system's C library (the GNU C Library 2.36 of Debian 12). The exhaustive
// test proves them on every float; under another library the curves fall
// back to calling it (Saturator.cpp).
//
// Everything here has internal linkage: the kernels are built again for
// processors with AVX2 (target clones), and one shared copy of an inline
// function could otherwise carry instructions that the running processor lacks.
// The sources that include this header are compiled without contraction into
// fused multiply-adds, so that every operation rounds exactly as written.

#include <cmath>
#include <cstdint>

#pragma GCC diagnostic ignored "-Wpsabi" // the vector types never cross a non-inlined call

namespace
{
namespace vector_math
{
typedef float Floats __attribute__ ((vector_size (32))); // eight lanes
typedef int32_t Ints __attribute__ ((vector_size (32)));
typedef uint32_t Bits __attribute__ ((vector_size (32)));
typedef float Quad __attribute__ ((vector_size (16)));
typedef double Doubles __attribute__ ((vector_size (32)));
typedef uint64_t Longs __attribute__ ((vector_size (32)));

inline Floats select (Ints mask, Floats a, Floats b) noexcept { return mask ? a : b; }
inline Ints select (Ints mask, Ints a, Ints b) noexcept { return mask ? a : b; }
inline Floats broadcast (float x) noexcept { return Floats {} + x; }
inline Floats fromBits (Ints bits) noexcept { return (Floats) bits; }
inline Floats fromBits (Bits bits) noexcept { return (Floats) bits; }

inline bool any (Ints mask) noexcept
{
    const Longs m = (Longs) mask;
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

// The library's own function in the lanes that the mask picks.
template <float (*function) (float)>
inline Floats libraryWhere (Ints mask, Floats x, Floats y) noexcept
{
    if (any (mask))
        for (int i = 0; i < 8; ++i)
            if (mask[i])
                y[i] = function (x[i]);
    return y;
}

//==============================================================================
// tanhf as the C library computes it (the classic single-precision method,
// built without fused operations and without processor-specific variants):
// |x| below 2^-55 gives x (1 + x); otherwise t = expm1 (2|x|) for |x| >= 1,
// giving 1 - 2 / (t + 2), else t = expm1 (-2|x|), giving -t / (t + 2); from
// |x| = 22 on the result is 1; the sign of x is put back at the end. The
// expm1 is the library's too: reduction by k ln 2 (ln 2 in two parts), a
// rational correction in x^2 / 2, and a reconstruction chosen by k. Every
// path is computed in every lane and the lane's own is picked; lanes holding
// infinity or NaN are handed to the library itself.
__attribute__ ((always_inline)) inline Floats tanhLanes (Floats x) noexcept
{
    const Ints bits = (Ints) x;
    const Ints ix = bits & 0x7fffffff;
    const Ints huge = ix >= 0x41b00000; // |x| >= 22, and infinity and NaN
    const Ints atLeastOne = ix >= 0x3f800000;
    // Held at 22 where the result is fixed, so that every conversion below stays in range.
    const Floats ax = fromBits (select (huge, Ints {} + 0x41b00000, ix));

    // expm1 (a), over the arguments this can give: -2 < a < 0 and 2 <= a <= 44.
    const Floats a = select (atLeastOne, ax + ax, ax * -2.0f);
    const Ints ha = (Ints) a & 0x7fffffff;
    const Ints negative = (Ints) a < 0;
    const float ln2Hi = 0x1.62e3p-1f, ln2Lo = 0x1.2fefa2p-17f, invLn2 = 0x1.715476p+0f;

    // a = k ln 2 + r (+ c, the rounding of r), for |a| above ln 2 / 2.
    Ints k = __builtin_convertvector (invLn2 * a + select (negative, broadcast (-0.5f), broadcast (0.5f)), Ints);
    k = select (ha < 0x3f851592, select (negative, Ints {} - 1, Ints {} + 1), k); // |a| below 1.5 ln 2
    k = select (ha > 0x3eb17218, k, Ints {});
    const Floats kf = __builtin_convertvector (k, Floats);
    const Floats hi = a - kf * ln2Hi; // exact; with k = 0 simply a
    const Floats lo = kf * ln2Lo;
    const Floats r = hi - lo;
    const Floats c = (hi - r) - lo;

    const float q1 = -0x1.111112p-5f, q2 = 0x1.a01a02p-10f, q3 = -0x1.4ce19ap-14f, q4 = 0x1.0cfca8p-18f,
                q5 = -0x1.afdb76p-23f;
    const Floats hfx = 0.5f * r;
    const Floats hxs = r * hfx;
    const Floats r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const Floats t = 3.0f - r1 * hfx;
    const Floats e = hxs * ((r1 - t) / (6.0f - r * t));

    // The reconstructions by k (k = 1 does not occur here: a >= 2 gives k >= 3).
    const Floats whenZero = r - (r * e - hxs);
    const Floats f = (r * (e - c) - c) - hxs;
    const Floats whenMinusOne = 0.5f * (r - f) - 0.5f;
    const Bits scale = (Bits) k << 23;
    const Floats twoToMinusK = fromBits (((Bits) (127 - k)) << 23);
    const Floats far = fromBits ((Bits) (1.0f - (f - r)) + scale) - 1.0f;
    const Floats near = fromBits ((Bits) ((1.0f - twoToMinusK) - (f - r)) + scale);
    const Floats mid = fromBits ((Bits) ((r - (f + twoToMinusK)) + 1.0f) + scale);
    Floats m = select (k < 23, near, mid);
    m = select ((k <= -2) | (k > 56), far, m);
    m = select (k == -1, whenMinusOne, m);
    m = select (k == 0, whenZero, m);
    m = select (ha < 0x33000000, a, m); // |a| below 2^-25: expm1 (a) is a

    const Floats q = select (atLeastOne, broadcast (2.0f), -m) / (m + 2.0f);
    Floats z = select (atLeastOne, 1.0f - q, q);
    z = select (huge, broadcast (1.0f - 1.0e-30f), z);
    z = fromBits ((Ints) z ^ (bits & ~0x7fffffff));
    z = select (ix < 0x24000000, x * (1.0f + x), z);
    return libraryWhere<::tanhf> (ix >= 0x7f800000, x, z);
}

//==============================================================================
// expf as the C library computes it: in double precision, x / ln 2 = k / 32 + r
// by adding and taking away 1.5 2^52, 2^(k / 32) from a table of the 32 powers
// 2^(i / 32) with k / 32 added to the exponent bits, and 2^(r / 32) from a cubic.
// The library has a variant with fused multiply-adds for processors with FMA
// and AVX2, picked when it loads; the two give the same bits for every |x|
// below 32 (the tests compare with both), so the sequence below is the
// unfused one and lanes from 32 on go to the library.

// 2^(i / 32) rounded to double, from its series in long double.
constexpr double twoToTheThirtySecond (int i)
{
    const long double y = i * 0.6931471805599453094172321214581766L / 32;
    long double term = 1, sum = 1;
    for (int n = 1; n < 30; ++n)
    {
        term *= y / n;
        sum += term;
    }
    return (double) sum;
}

struct PowersOfTwo
{
    uint64_t bits[32]; // less i << 47, which the exponent bits of k / 32 add back

    constexpr PowersOfTwo() : bits()
    {
        for (int i = 0; i < 32; ++i)
            bits[i] = __builtin_bit_cast (uint64_t, twoToTheThirtySecond (i)) - ((uint64_t) i << 47);
    }
};
constexpr PowersOfTwo powersOfTwo;

__attribute__ ((always_inline)) inline Quad expHalf (Quad x) noexcept
{
    const double invLn2Scaled = 0x1.71547652b82fep+5, shift = 0x1.8p+52;
    const double c0 = 0x1.c6af84b912394p-20, c1 = 0x1.ebfce50fac4f3p-13, c2 = 0x1.62e42ff0c52d6p-6;
    const Doubles xd = __builtin_convertvector (x, Doubles);
    const Doubles z = invLn2Scaled * xd;
    const Doubles shifted = z + shift;
    const Longs ki = (Longs) shifted;
    const Doubles r = z - (shifted - shift);
    const Longs index = ki & 31;
    const Longs powers { powersOfTwo.bits[index[0]], powersOfTwo.bits[index[1]], powersOfTwo.bits[index[2]],
                         powersOfTwo.bits[index[3]] };
    const Doubles s = (Doubles) (powers + (ki << 47));
    const Doubles p = c0 * r + c1;
    const Doubles r2 = r * r;
    Doubles y = c2 * r + 1.0;
    y = p * r2 + y;
    return __builtin_convertvector (y * s, Quad);
}

__attribute__ ((always_inline)) inline Floats expLanes (Floats x) noexcept
{
    const Quad low = expHalf (__builtin_shufflevector (x, x, 0, 1, 2, 3));
    const Quad high = expHalf (__builtin_shufflevector (x, x, 4, 5, 6, 7));
    const Floats y = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    return libraryWhere<::expf> ((((Ints) x >> 20) & 0x7ff) >= 0x420, x, y); // |x| >= 32, and NaN
}

//==============================================================================
// Left and right side by side in the first two lanes of four.
typedef float Pair __attribute__ ((vector_size (16)));
typedef int32_t PairInts __attribute__ ((vector_size (16)));

inline Pair select (PairInts mask, Pair a, Pair b) noexcept { return mask ? a : b; }

inline bool any (PairInts mask) noexcept
{
    typedef uint64_t Halves __attribute__ ((vector_size (16)));
    const Halves m = (Halves) mask;
    return (m[0] | m[1]) != 0;
}

// The coefficients of the framework's TPT state-variable filter, formed exactly as it forms them.
struct FilterCoefficients
{
    float g, gPlusR2, h;

    FilterCoefficients (float cutoff, float resonance, double sampleRate) noexcept
    {
        g = (float) std::tan (3.141592653589793 * cutoff / sampleRate);
        const float r2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + r2 * g + g * g));
        gPlusR2 = g + r2;
    }
};

struct FilterStep
{
    Pair highPass, lowPass;
};

// One step of that filter for both channels, with the framework's equations.
__attribute__ ((always_inline)) inline FilterStep filterStep (const FilterCoefficients& c, Pair x, Pair& s1, Pair& s2) noexcept
{
    const Pair yHP = c.h * (x - s1 * c.gPlusR2 - s2);
    const Pair yBP = yHP * c.g + s1;
    s1 = yHP * c.g + yBP;
    const Pair yLP = yBP * c.g + s2;
    s2 = yBP * c.g + yLP;
    return { yHP, yLP };
}

//==============================================================================
// sin (y) for the products y = 6.283185307179586 x of four phases x in [0, 1),
// as the plain loop forms them. Reduced to [0, pi/2] with a two-part pi (the
// subtractions of the high part are exact), then the odd Taylor series to
// y^21, whose remainder there is below 2e-18: within a few units in the last
// place of the library's sine.
__attribute__ ((always_inline)) inline Doubles sinesOfTurns (Doubles phase) noexcept
{
    const double piHigh = 3.141592653589793116;
    const double piLow = 1.2246467991473532e-16;
    const Doubles turn = 6.283185307179586 * phase;
    const auto lowerHalf = turn > piHigh;
    const Doubles y1 = lowerHalf ? (turn - piHigh) - piLow : turn;
    const Doubles y = y1 > 0.5 * piHigh ? (piHigh - y1) + piLow : y1;
    const Doubles y2 = y * y;
    Doubles p = y2 * -1.9572941063391263e-20 + 8.2206352466243297e-18; // -1/21!, 1/19!
    p = p * y2 - 2.8114572543455206e-15;                                 // -1/17!
    p = p * y2 + 7.6471637318198164e-13;                                 //  1/15!
    p = p * y2 - 1.6059043836821613e-10;                                 // -1/13!
    p = p * y2 + 2.5052108385441720e-08;                                 //  1/11!
    p = p * y2 - 2.7557319223985893e-06;                                 // -1/9!
    p = p * y2 + 1.9841269841269841e-04;                                 //  1/7!
    p = p * y2 - 8.3333333333333333e-03;                                 // -1/5!
    p = p * y2 + 1.6666666666666667e-01;                                 //  1/3!
    p = 1.0 - y2 * p;
    const Doubles sine = y * p;
    return lowerHalf ? -sine : sine;
}
} // namespace vector_math
} // namespace

// The two kernels over an array, built as the engine builds them, for the
// check when the program loads (Saturator.cpp) and for the tests; and whether
// the curves use them (they do wherever they match the C library).
namespace vector_math_checks
{
void tanhOverArray (const float* in, float* out, int count) noexcept;
void expOverArray (const float* in, float* out, int count) noexcept;
bool curvesUseTheCopies() noexcept;
} // namespace vector_math_checks
