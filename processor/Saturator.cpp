#include "processor/PelmoraAudioProcessor.h"

float PelmoraAudioProcessor::saturate (float x) const
{
    return x;
}

float PelmoraAudioProcessor::prepareSaturator (float)
{
    return 1.0f;
}
