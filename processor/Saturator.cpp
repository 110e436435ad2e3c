#include "processor/PelmoraAudioProcessor.h"

#include <cmath>

// The waveshaper in the feedback loop. Every evaluation order below is kept
// as written because stored sessions and the displays assume these exact numbers.
float PelmoraAudioProcessor::saturate (float x) const
{
    // The clip bounds what circulates in the lines, with saturation on or off.
    const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);

    if (! saturationOn)
        return c;

    const float k = saturationDrive;
    float y;

    if (saturationType == 0) // Tape
    {
        y = std::tanh (k * c);
    }
    else if (saturationType == 1) // Tube: softer, lifted negative half
    {
        if (c >= 0.0f)
            y = std::tanh (k * c);
        else
            y = 0.85f * std::tanh ((k * 0.55f) * c) + (((k - 1.0f) * 0.02f) / 14.0f) * c * c;
    }
    else // Fuzz, and any other type
    {
        const float sign = c < 0.0f ? -1.0f : 1.0f;
        y = (1.0f - std::exp (-std::abs ((k * 1.6f) * c))) * sign;
        y = y < -0.8f ? -0.8f : (y > 0.8f ? 0.8f : y);
        y = y / 0.8f;
    }

    return y / saturationNorm;
}

float PelmoraAudioProcessor::prepareSaturator (float drive)
{
    saturationDrive = drive * 14.0f + 1.0f;
    saturationNorm = 1.0f;

    // The curve's peak over [-1, 1], sampled at 65 points, becomes the norm.
    float peak = 0.0f;
    for (int i = 0; i <= 64; ++i)
    {
        const float x = (float) i * 0.03125f - 1.0f;
        peak = std::max (peak, std::abs (saturate (x)));
    }

    saturationNorm = peak > 0.0f ? peak : 1.0f;

    if (! saturationOn)
        return 1.0f;

    return std::max (saturate (0.001f) / 0.001f, 1.0f);
}
