// The equaliser band: codes, coefficients, response and its watch items.
#include "dov/peq/eq_band.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "dov/peq/eq_link.h"

namespace peq {

// An index outside 0..2 is named "Bell", the same fallback EffectiveType uses.
const char* TypeName(int effectiveType) {
    static constexpr const char* kNames[] = {"Bell", "Low Shelf", "High Shelf"};
    if (effectiveType < 0 || effectiveType > 2) return kNames[0];
    return kNames[effectiveType];
}

std::complex<float> Divide(std::complex<float> a, std::complex<float> b) {
    const float br = b.real(), bi = b.imag();
    // Without this test a zero divisor would reach the second branch and divide 0 by 0 while
    // forming the ratio.
    if (br == 0.0f && bi == 0.0f) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }
    // Dividing by the larger part keeps the ratio within -1..1, so no squares can overflow. For 1
    // / 2i the second branch runs: ratio 0, denominator 2, result -0.5i.
    if (std::fabs(br) >= std::fabs(bi)) {
        const float ratio = bi / br;
        const float denominator = br + bi * ratio;
        return {(a.real() + a.imag() * ratio) / denominator, (a.imag() - a.real() * ratio) / denominator};
    }
    const float ratio = br / bi;
    const float denominator = br * ratio + bi;
    return {(a.real() * ratio + a.imag()) / denominator, (a.imag() * ratio - a.real()) / denominator};
}

// Both formulas give 128 at quality 4, so the scale has no jump there; 1.625 gives 52 and 6 gives
// 132. The result is not rounded.
float QualityCodeValue(float quality) {
    if (quality <= 4.0f) return quality * 32.0f;
    return (quality - 4.0f) * 2.0f + 128.0f;
}

}  // namespace peq

using namespace peq;

void CEqBand::Quantise() {
    frequency = std::clamp(frequency, kMinFrequency, kMaxFrequency);
    quality = std::clamp(quality, kMinQuality, kMaxQuality);
    gain = std::clamp(gain, kMinGain, kMaxGain);
    // A NaN passes clamp; it would make an undefined code.
    if (std::isnan(frequency)) frequency = kMinFrequency;
    if (std::isnan(quality)) quality = kMinQuality;
    if (std::isnan(gain)) gain = kDefaultGain;
    // floor(x + 0.5) rounds halves upward for negative values too: -0.125 dB becomes code 0. The
    // clamped gain spans -128..127, which just fits int8_t.
    frequencyCode = static_cast<uint16_t>(std::floor(frequency + 0.5f));
    gainCode = static_cast<int8_t>(static_cast<int>(std::floor(gain * 4.0f + 0.5f)));
    // Each segment is rounded in its own step size. The top quality 67.5 gives 128 + 127 = 255,
    // the largest code.
    const float code =
        quality <= 4.0f ? std::floor(quality * 32.0f + 0.5f) : 128.0f + std::floor((quality - 4.0f) * 2.0f + 0.5f);
    qualityCode = static_cast<uint8_t>(std::clamp(code, 1.0f, 255.0f));
    // Replaces the parameters by what the codes can express, so a gain of 1.1 dB (code 4) becomes
    // 1.0 dB.
    Decode();
}

void CEqBand::Decode() {
    // The gain code needs no clamp, because the whole int8_t range decodes to -32..31.75 dB.
    frequencyCode = std::clamp<uint16_t>(frequencyCode, 10, 24000);
    if (qualityCode == 0) qualityCode = 1;
    frequency = static_cast<float>(frequencyCode);
    gain = static_cast<float>(gainCode) * 0.25f;
    quality = qualityCode <= 128 ? static_cast<float>(qualityCode) * 0.03125f
                                 : static_cast<float>(qualityCode - 128) * 0.5f + 4.0f;
    ComputeCoefficients();
}

int CEqBand::EffectiveType() const {
    int type = typeIndex;
    // On channel 2 index 2 means Low Shelf, and index 0 follows channel 1's band, or is Bell when
    // there is no such band.
    if (channel == 1) type = typeIndex == 0 ? (channel1Band ? channel1Band->typeIndex : kBell) : typeIndex - 1;
    return type >= kBell && type <= kHighShelf ? type : kBell;
}

void CEqBand::ComputeCoefficients() {
    const float f = frequency;
    // The lowest gain, -32 dB, counts as full silence (factor 0) instead of 0.025.
    const float linear = gain <= -32.0f ? 0.0f : static_cast<float>(std::pow(10.0, gain / 20.0f));
    // A quarter of (linear - 1): k is 0 at 0 dB, which makes the bell's response exactly 1 at each
    // frequency.
    k = linear * 0.25f - 0.25f;
    const float pi = std::numbers::pi_v<float>;
    if (EffectiveType() == kBell) {
        // A cut narrows q by the linear gain. A factor of 0 is left out, since it would make the
        // divisor below zero.
        const float q = linear > 0.0f && linear < 1.0f ? quality * linear : quality;
        // Low quality at a high frequency would make r negative, so it stops at 0. For 1000 Hz and
        // q = 1, r is about 0.959.
        const float r = std::max(0.0f, 1.0f - 2.0f * f / (q * kSampleRate));
        c2 = r * r;
        c1 = static_cast<float>(std::cos(2.0f * pi * f / kSampleRate)) * (1.0f + r * r);
        g = 0.0f;
        return;
    }
    const float x = pi * f / kSampleRate;
    // This is tan(x), with the cosine written as a sine shifted by a quarter turn.
    const float t = static_cast<float>(std::sin(x)) / static_cast<float>(std::sin(x + pi / 2.0f));
    g = (1.0f - t) / (1.0f + t);
    const float d = QualityCodeValue(quality) / 256.0f;
    c2 = (g * g + d) / (1.0f + d * g * g);
    // The quotient equals cos(2x), the cosine of the band's angular frequency.
    c1 = (1.0f - t * t) / (1.0f + t * t) * (1.0f + c2);
}

std::complex<float> CEqBand::Response(std::complex<float> u) const {
    const std::complex<float> one(1.0f, 0.0f);
    // On the unit circle the all-pass a only turns the phase. For a bell it is 1 at 0 Hz, giving 2
    // * 0.5 = 1, and -1 at the centre, giving 4k + 1, the linear gain.
    const std::complex<float> a = Divide(c2 - c1 * u + u * u, one - c1 * u + c2 * u * u);
    const int type = EffectiveType();
    if (type == kBell) return 2.0f * ((k + 0.5f) - k * a);
    const std::complex<float> b = Divide(g - u, one - g * u);
    if (type == kLowShelf) return 2.0f * ((k + 0.5f) * b - k * a);
    return 2.0f * ((k + 0.5f) * b + k * a);
}

void CEqBand::Reset() {
    frequency = kDefaultFrequency;
    quality = kDefaultQuality;
    gain = kDefaultGain;
    typeIndex = 0;
    state = 0;
    // Must come last, because codes and coefficients are derived from the values set above.
    Quantise();
}

std::string CEqBand::ItemName(const char* what, bool separate) const {
    // Numbers are 1-based: band 0 on channel 1 gives "band_1_2_quality" when separate.
    std::string name = "band_" + std::to_string(band + 1) + "_";
    if (separate) name += std::to_string(channel + 1) + "_";
    return name + what;
}

std::string CEqBand::CharacteristicItem() const {
    if (band > 1) return {};
    return "characteristic_band" + std::to_string(band + 1) + (channel == 1 ? "r" : "");
}

void CEqBand::WriteToDevice(EqLink& link, const std::string& document, bool separate, unsigned itemMask) {
    Quantise();
    if (itemMask == 0) itemMask = kItemAll;
    if (itemMask & kItemQuality) link.WriteWatchItem(qualityCode, ItemName("quality", separate), document);
    if (itemMask & kItemGain) link.WriteWatchItem(gainCode, ItemName("gain", separate), document);
    if (itemMask & kItemFrequency) link.WriteWatchItem(frequencyCode, ItemName("frequency", separate), document);
    // The raw index is written, not the effective type, so "Same as Ch1" survives on the device.
    if ((itemMask & kItemCharacteristic) && band <= 1) link.WriteWatchItem(typeIndex, CharacteristicItem(), document);
}

bool CEqBand::ReadFromDevice(EqLink& link, const std::string& document, bool separate) {
    const std::optional<int32_t> q = link.ReadWatchItem(ItemName("quality", separate), document);
    const std::optional<int32_t> gn = link.ReadWatchItem(ItemName("gain", separate), document);
    const std::optional<int32_t> f = link.ReadWatchItem(ItemName("frequency", separate), document);
    // Starts with the present index, so bands past 2, which have no such item, pass the check
    // below and keep their type.
    std::optional<int32_t> type = typeIndex;
    if (band <= 1) type = link.ReadWatchItem(CharacteristicItem(), document);
    if (!q || !gn || !f || !type) return false;
    qualityCode = static_cast<uint8_t>(*q);
    gainCode = static_cast<int8_t>(*gn);
    frequencyCode = static_cast<uint16_t>(*f);
    typeIndex = *type;
    Decode();
    return true;
}
