#include <gtest/gtest.h>

#include "dsp/complex_fft.h"
TEST(Smoke, Builds) { EXPECT_TRUE(selvane::dsp::ComplexFFT::validSize(32)); }
