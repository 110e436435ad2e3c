#include <gtest/gtest.h>
#include "processor/PelmoraAudioProcessor.h"
