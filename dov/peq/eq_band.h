// One band of dov's parametric equaliser: its parameters and their quantised device codes, the
// coefficients and complex response used to draw it, and its watch items in the instance's
// Kolvane document. Free of any GUI type; a channel-1 band works without a designer.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

class EqLink;

namespace peq {

inline constexpr float kSampleRate = 48677.0f;  // the device's rate, not 48000
inline constexpr float kMinFrequency = 10.0f;
inline constexpr float kMaxFrequency = 24000.0f;
inline constexpr float kMinQuality = 0.03125f;
inline constexpr float kMaxQuality = 67.5f;
inline constexpr float kMinGain = -32.0f;
inline constexpr float kMaxGain = 31.75f;
inline constexpr int kMaxBands = 32;  // per channel
inline constexpr int kMaxChannels = 2;

// Defaults at creation and on "Reset all Bands".
inline constexpr float kDefaultFrequency = 20.0f;
inline constexpr float kDefaultQuality = 1.625f;
inline constexpr float kDefaultGain = 0.0f;

// Effective band types and their names.
enum EqType { kBell = 0, kLowShelf = 1, kHighShelf = 2 };
const char* TypeName(int effectiveType);

// Item mask bits of CEqBand::WriteToDevice; 0 means all.
enum : unsigned { kItemQuality = 1, kItemGain = 2, kItemFrequency = 4, kItemCharacteristic = 8, kItemAll = 15 };

// Complex division scaled by the larger of the divisor's parts; a zero divisor gives NaN.
std::complex<float> Divide(std::complex<float> a, std::complex<float> b);

// The quality code of a quality (without clamping): 32 steps per unit up to 4, two above.
float QualityCodeValue(float quality);

}  // namespace peq

class CEqBand {
public:
    CEqBand() { ComputeCoefficients(); }

    // Clamps the parameters to their ranges, computes the codes, then decodes them.
    void Quantise();
    // The parameters from the codes alone (codes clamped first), then the coefficients.
    void Decode();
    void ComputeCoefficients();
    // The band's response at u = e^(-j2πf/fs).
    std::complex<float> Response(std::complex<float> u) const;

    // Channel 1: the type index; channel 2: the index minus 1, or channel 1's band's for 0.
    int EffectiveType() const;
    // Back to the defaults (codes and coefficients included).
    void Reset();

    // Quantises the band, then queues the writes the mask selects (0: all), in the order quality,
    // gain, frequency, characteristic (bands 1 and 2 only).
    void WriteToDevice(EqLink& link, const std::string& document, bool separate, unsigned itemMask);
    // Reads the band's items and decodes them. When any read fails the band is left as it was and
    // false comes back, so that a later write cannot put minimums over the device's values.
    bool ReadFromDevice(EqLink& link, const std::string& document, bool separate);

    // Item names of the band ("band_%d_%squality" with "%d_" the channel when separate).
    std::string ItemName(const char* what, bool separate) const;
    // "characteristic_band%d", "r" appended on channel 2; empty for bands past 2.
    std::string CharacteristicItem() const;

    float frequency = peq::kDefaultFrequency;  // Hz
    float gain = peq::kDefaultGain;            // dB
    float quality = peq::kDefaultQuality;
    int32_t typeIndex = 0;  // channel 1: 0 Bell, 1 Low Shelf, 2 High Shelf; channel 2: 0 "Same as Ch1", then those
    int channel = 0;        // 0 or 1
    int band = 0;           // 0..31
    const CEqBand* channel1Band = nullptr;  // channel 2: the band of the same index on channel 1
    uint8_t qualityCode = 52;               // 1..255
    int8_t gainCode = 0;                    // quarter dB
    uint16_t frequencyCode = 20;            // Hz

    // Coefficients: the second-order all-pass c1 and c2, the first-order all-pass g, the gain factor k.
    float c1 = 0, c2 = 0, g = 0, k = 0;

    // Display state for the designer window: the handle's square and 0 normal, 1 hovered, 2 selected.
    int handleLeft = 0, handleTop = 0, handleRight = 0, handleBottom = 0;
    int state = 0;
};
