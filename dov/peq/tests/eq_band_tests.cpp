// The equaliser band from first principles: codes and their decoding, clamps, and the magnitude of
// each band type where its value is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "dov/peq/eq_band.h"
#include "dov/peq/eq_designer.h"

namespace {

// Checks bands and the arithmetic beneath them against numbers that can be worked out by hand.
// MakeBand puts plain values into a band and quantises them, while other tests set the codes and
// call Decode, so both directions are covered. For magnitudes, PointAt turns a frequency into a
// point on the unit circle, Response evaluates the band there, and the absolute value is compared
// with the linear level of the gain.
std::complex<float> PointAt(double frequency) {
    const double w = 2.0 * std::numbers::pi * frequency / peq::kSampleRate;
    return {static_cast<float>(std::cos(w)), static_cast<float>(-std::sin(w))};
}

// The returned band holds quantised values, so a test that compares with its own input needs a
// gain that is a multiple of 0.25 dB.
CEqBand MakeBand(float frequency, float gain, float quality, int type) {
    CEqBand band;
    band.frequency = frequency;
    band.gain = gain;
    band.quality = quality;
    band.typeIndex = type;
    band.Quantise();
    return band;
}

// Amplitude scale, 20 dB per factor of ten: 6 dB gives about 1.995.
float Linear(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

TEST(EqBand, QualityCodesAndDecoding) {
    // Codes up to 128 count steps of 1/32 (52 / 32 = 1.625); above that each step adds 0.5, so 255
    // gives 4 + 127 * 0.5 = 67.5.
    struct Case {
        float quality;
        int code;
        float decoded;
    } cases[] = {
        {4.0f, 128, 4.0f},       {4.2f, 128, 4.0f},    {4.3f, 129, 4.5f},    {67.5f, 255, 67.5f},
        {0.03125f, 1, 0.03125f}, {1.625f, 52, 1.625f}, {100.0f, 255, 67.5f}, {0.0f, 1, 0.03125f},
    };
    for (const Case& c : cases) {
        CEqBand band = MakeBand(1000, 0, c.quality, 0);
        EXPECT_EQ(band.qualityCode, c.code) << c.quality;
        EXPECT_FLOAT_EQ(band.quality, c.decoded) << c.quality;
    }
    CEqBand zero;
    // Code 0 would mean a quality of zero; decoding lifts it to 1, the lowest code.
    zero.qualityCode = 0;
    zero.Decode();
    EXPECT_EQ(zero.qualityCode, 1);
    EXPECT_FLOAT_EQ(zero.quality, 0.03125f);
}

TEST(EqBand, GainAndFrequencyClamps) {
    // A gain code is a quarter of a dB: -40 dB would be -160, which is held at -128, or -32 dB.
    CEqBand low = MakeBand(5, -40, 1, 0);
    EXPECT_FLOAT_EQ(low.frequency, 10);
    EXPECT_EQ(low.frequencyCode, 10);
    EXPECT_EQ(low.gainCode, -128);
    EXPECT_FLOAT_EQ(low.gain, -32);

    CEqBand high = MakeBand(30000, 40, 1, 0);
    EXPECT_EQ(high.frequencyCode, 24000);
    // The positive end stops one step short of 32 dB, at 127 / 4 = 31.75.
    EXPECT_EQ(high.gainCode, 127);
    EXPECT_FLOAT_EQ(high.gain, 31.75f);

    CEqBand rounded = MakeBand(999.5f, 1.125f, 1, 0);
    EXPECT_EQ(rounded.frequencyCode, 1000);
    EXPECT_EQ(rounded.gainCode, 5);  // 4.5 rounds up

    CEqBand fromDevice;
    // Decode clamps as well, since a code read from the device may lie outside the range.
    fromDevice.frequencyCode = 30000;
    fromDevice.gainCode = -7;
    fromDevice.Decode();
    EXPECT_FLOAT_EQ(fromDevice.frequency, 24000);
    EXPECT_FLOAT_EQ(fromDevice.gain, -1.75f);
}

TEST(EqBand, BellMagnitudes) {
    // At its centre a Bell reaches its linear level; at DC and at 0 dB it passes everything.
    for (float gain : {6.0f, -12.0f, 15.5f, -3.0f}) {
        for (float f : {100.0f, 1000.0f, 8000.0f}) {
            const CEqBand band = MakeBand(f, gain, 2.0f, peq::kBell);
            // The tolerance scales with the level, so cuts are checked as strictly as boosts.
            EXPECT_NEAR(std::abs(band.Response(PointAt(f))), Linear(gain), Linear(gain) * 2e-3f) << gain << " " << f;
            EXPECT_NEAR(std::abs(band.Response(PointAt(0))), 1.0f, 1e-4f);
        }
    }
    const CEqBand flat = MakeBand(1000, 0, 1.625f, peq::kBell);
    for (double f : {10.0, 50.0, 999.0, 1000.0, 5000.0, 23999.0})
        EXPECT_NEAR(std::abs(flat.Response(PointAt(f))), 1.0f, 1e-5f);

    // -32 dB is a full cut: nothing passes at the centre.
    const CEqBand notch = MakeBand(1000, -32, 1.625f, peq::kBell);
    EXPECT_FLOAT_EQ(notch.k, -0.25f);
    // Plain -32 dB would still pass about 0.025, far above this limit.
    EXPECT_LT(std::abs(notch.Response(PointAt(1000))), 1e-3f);
    // Silence has no finite level in dB; -200 stands in for it.
    EXPECT_FLOAT_EQ(peq::LevelOf(0.0f), -200.0f);
}

TEST(EqBand, ShelfMagnitudes) {
    struct Case {
        int type;
        float gain;
    } cases[] = {{peq::kLowShelf, 6}, {peq::kLowShelf, -9}, {peq::kHighShelf, 6}, {peq::kHighShelf, -9}};
    for (const Case& c : cases) {
        const float corner = 1000;
        const CEqBand band = MakeBand(corner, c.gain, 0.7f, c.type);
        const float level = Linear(c.gain);
        const float low = std::abs(band.Response(PointAt(10)));
        const float high = std::abs(band.Response(PointAt(24000)));
        EXPECT_NEAR(low, c.type == peq::kLowShelf ? level : 1.0f, 0.02f) << c.type << " " << c.gain;
        EXPECT_NEAR(high, c.type == peq::kLowShelf ? 1.0f : level, 0.02f) << c.type << " " << c.gain;
        // At the corner the squared magnitude is the mean of both ends: for +6 dB, (3.98 + 1) / 2
        // = 2.49, about 3.96 dB.
        EXPECT_NEAR(std::abs(band.Response(PointAt(corner))), std::sqrt((level * level + 1) / 2), 2e-3f);
    }
}

TEST(EqBand, ChannelTwoFollowsChannelOneForSameAsCh1) {
    CEqBand first = MakeBand(1000, 6, 1, peq::kHighShelf);
    CEqBand second;
    second.channel = 1;
    // The second band keeps a pointer to the first, which therefore has to outlive it.
    second.channel1Band = &first;
    // On channel two, index 0 borrows the type of channel one's band, and the other types sit
    // behind it.
    second.typeIndex = 0;
    EXPECT_EQ(second.EffectiveType(), peq::kHighShelf);
    second.typeIndex = 2;
    EXPECT_EQ(second.EffectiveType(), peq::kLowShelf);
    EXPECT_STREQ(peq::TypeName(second.EffectiveType()), "Low Shelf");
    second.typeIndex = 9;  // a value the device may hold but no type
    EXPECT_EQ(second.EffectiveType(), peq::kBell);
}

TEST(EqBand, ZeroDivisorGivesNotANumber) {
    const auto q = peq::Divide({1, 1}, {0, 0});
    EXPECT_TRUE(std::isnan(q.real()) && std::isnan(q.imag()));
    // (1 + 2i)(3 + 4i) / 25 = (-5 + 10i) / 25.
    const auto r = peq::Divide({1, 2}, {3, -4});
    EXPECT_NEAR(r.real(), -0.2f, 1e-6f);
    EXPECT_NEAR(r.imag(), 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(peq::LevelOf(std::nanf("")), -200.0f);
    EXPECT_FLOAT_EQ(peq::LevelOf(INFINITY), -200.0f);
}
