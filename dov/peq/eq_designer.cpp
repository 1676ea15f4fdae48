// The equaliser designer's model and behaviour, without a window.
#include "dov/peq/eq_designer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "dov/peq/eq_link.h"

using namespace peq;

namespace {

// One sink serves the whole process. Being a function-local static, it is built on first use,
// whatever the order of static initialisation elsewhere.
std::function<void(int, const std::string&)>& logSink() {
    static std::function<void(int, const std::string&)> sink = [](int level, const std::string& line) {
        static constexpr const char* kPrefix[] = {"", "Info: ", "Warning: ", "Error: "};
        std::fprintf(stderr, "%s%s\n", kPrefix[std::clamp(level, 0, 3)], line.c_str());
    };
    return sink;
}

void log(int level, const std::string& line) {
    // An empty sink drops the line; calling it would throw.
    if (logSink()) logSink()(level, line);
}

// The frequency axis is logarithmic. The grid, the handles and the drag all divide by or multiply
// with this span, so they agree on where a frequency lies.
const float kLogSpan = std::log(kMaxFrequency / kMinFrequency);  // ln(2400)

// Drawing colours.
constexpr EqColor kBackground = 0xE0E0E0;
constexpr EqColor kPlotBackground = 0xFFFFFF;
constexpr EqColor kGridLight = 0xD0D0D0;
constexpr EqColor kGridStrong = 0x909090;
constexpr EqColor kFrame = 0x000000;
constexpr EqColor kLabel = 0x000000;
constexpr EqColor kCurrentCurve = 0x0000C0;
constexpr EqColor kOtherCurve = 0x80A0FF;
constexpr EqColor kReferenceCurve = 0xC00000;
constexpr EqColor kHandleFill[] = {0xFFFF80, 0x80FF80, 0xFF8040};  // normal, hovered, selected

// 64 MiB; LoadReference reads the whole file into memory and refuses larger ones.
constexpr size_t kMaxReferenceFileBytes = 64u << 20;

}  // namespace

float peq::LevelOf(double magnitude) {
    if (!std::isfinite(magnitude) || magnitude == 0.0) return -200.0f;
    return static_cast<float>(20.0 * std::log10(magnitude));
}

std::optional<EqBandValues> peq::ParseBandTexts(const std::string& frequency, const std::string& quality,
                                                const std::string& gain) {
    float values[3];
    const std::string* texts[3] = {&frequency, &quality, &gain};
    for (int i = 0; i < 3; ++i) {
        // One unusable text rejects all three, so a band is never edited with a mix of new and
        // missing values. Ranges are not checked here; CEqBand::Quantise clamps them.
        const auto numbers = ScanNumbers(*texts[i], 1);
        if (numbers.empty() || !std::isfinite(numbers[0])) return std::nullopt;
        values[i] = numbers[0];
    }
    return EqBandValues{values[0], values[1], values[2]};
}

// Replaces the sink for each designer in the process, not for one instance.
void CEqDesigner::SetLogSink(std::function<void(int, const std::string&)> sink) { logSink() = std::move(sink); }

CEqDesigner::CEqDesigner(EqLink& link, int instance, std::string documentName, std::string documentPath,
                         int32_t parameter)
    : link_(link),
      instance_(instance),
      documentName_(std::move(documentName)),
      documentPath_(std::move(documentPath)),
      parameter_(parameter) {
    for (int c = 0; c < kMaxChannels; ++c)
        for (int b = 0; b < kMaxBands; ++b) {
            CEqBand& band = Band(c, b);
            band.channel = c;
            band.band = b;
            // The pointer refers to a band of this same designer, so the bands must keep their
            // addresses. It has to be set before Reset, whose coefficient step reads it on channel
            // 2.
            band.channel1Band = c == 1 ? &Band(0, b) : nullptr;
            band.Reset();
        }
    ApplyParameter();
}

// ---- model ----------------------------------------------------------------------------------

bool CEqDesigner::ApplyParameter() {
    // The low byte is the band count and bit 8 adds the second channel: 0x108 means 8 bands on
    // each of two channels.
    int bands = parameter_ & 0xFF;
    channels_ = (parameter_ & 0x100) ? 2 : 1;
    if (currentChannel_ >= channels_) currentChannel_ = 0;
    bool ok = true;
    if (bands > kMaxBands) {
        log(2, "PEQ Designer Instance " + std::to_string(instance_) + ": the instance asks for " +
                   std::to_string(bands) + " bands; only " + std::to_string(kMaxBands) + " are used");
        // The designer goes on with the first 32 bands; the false result only reports that some
        // were dropped. A count of 0 is logged but still returns true.
        bands = kMaxBands;
        ok = false;
    } else if (bands == 0) {
        log(2, "PEQ Designer Instance " + std::to_string(instance_) + ": the instance has no bands");
    }
    bandCount_ = bands;
    // The mouse methods index bands by these two values, so an index past the new count must go,
    // and a drag with it.
    if (selected_ >= bandCount_ || hovered_ >= bandCount_) {
        selected_ = hovered_ = -1;
        dragging_ = false;
    }
    return ok;
}

double CEqDesigner::BandMagnitude(const CEqBand& band, size_t column) const {
    return std::abs(band.Response(gridPoints_[column]));
}

// Band -1 recomputes everything. A band number also keeps, per column, the product of the other
// bands' magnitudes, so the next call for the same band, as in a drag, evaluates one band instead
// of up to 64. That shortcut does not notice changes to other bands: whoever changes those must
// pass -1.
void CEqDesigner::ComputeResponse(int channel, int band) {
    const size_t columns = gridPoints_.size();
    // The total gain is in quarter dB and is added after the logarithm, so the kept products do
    // not depend on it.
    const float gainDb = static_cast<float>(totalGainCode_) * 0.25f;
    for (auto& curve : curves_) curve.resize(columns);
    // The size test forces a rebuild when the plot width has changed since the products were made.
    const bool incremental = band >= 0 && channel == keptChannel_ && band == keptBand_ && channel < channels_ &&
                             kept_[static_cast<size_t>(channel)].size() == columns;
    if (incremental) {
        const CEqBand& changed = Band(channel, band);
        auto& kept = kept_[static_cast<size_t>(channel)];
        auto& curve = curves_[static_cast<size_t>(channel)];
        for (size_t h = 0; h < columns; ++h) curve[h] = LevelOf(kept[h] * BandMagnitude(changed, h)) + gainDb;
        return;
    }
    // With band -1 both become -1, which ends the shortcut until a band is named again.
    keptChannel_ = band >= 0 ? channel : -1;
    keptBand_ = band >= 0 ? band : -1;
    for (int c = 0; c < kMaxChannels; ++c) {
        auto& kept = kept_[static_cast<size_t>(c)];
        auto& curve = curves_[static_cast<size_t>(c)];
        if (c >= channels_) {
            // An unused channel gets an empty curve, so nothing from an earlier two-channel state
            // lingers.
            kept.clear();
            curve.clear();
            continue;
        }
        // 1 is the neutral factor: a channel without bands gives a flat curve at the total gain.
        kept.assign(columns, 1.0);
        for (int b = 0; b < bandCount_; ++b) {
            // The named band is left out of the product and multiplied in below, where its new
            // values can replace the old ones.
            if (c == keptChannel_ && b == keptBand_) continue;
            const CEqBand& each = Band(c, b);
            for (size_t h = 0; h < columns; ++h) kept[h] *= BandMagnitude(each, h);
        }
        for (size_t h = 0; h < columns; ++h) {
            double magnitude = kept[h];
            if (c == keptChannel_) magnitude *= BandMagnitude(Band(c, keptBand_), h);
            curve[h] = LevelOf(magnitude) + gainDb;
        }
    }
}

void CEqDesigner::WriteTotalGain(int32_t code) { link_.WriteWatchItem(code, "Total_Gain", documentName_); }

std::optional<int32_t> CEqDesigner::ReadTotalGain() { return link_.ReadWatchItem("Total_Gain", documentName_); }

// ---- commands -------------------------------------------------------------------------------

bool CEqDesigner::ReadFromDevice(const std::string& action) {
    // Takes the band and channel counts from the parameter before the loops below use them.
    ApplyParameter();
    int failures = 0;
    if (const auto code = ReadTotalGain()) {
        totalGainCode_ = *code;
    } else {
        ++failures;
        // A failed read does not stop the others; each failure is logged as information and one
        // error line sums them up.
        log(1, "PEQ: \"Total_Gain\" of <" + documentName_ + "> could not be read");
    }
    for (int c = 0; c < channels_; ++c)
        for (int b = 0; b < bandCount_; ++b)
            if (!Band(c, b).ReadFromDevice(link_, documentName_, Separate())) {
                ++failures;
                log(1, "PEQ: band " + std::to_string(b + 1) + " of channel " + std::to_string(c + 1) + " of <" +
                           documentName_ + "> could not be read");
            }
    if (failures)
        log(3, action + ": " + std::to_string(failures) + " reads of <" + documentName_ +
                   "> failed; what could not be read keeps its values");
    // Runs after failures too, because the reads that succeeded have already changed their bands.
    PlaceHandles();
    ComputeResponse(0, -1);
    return failures == 0;
}

// The total gain goes first, then the bands in use with all their items. Writing quantises each
// band, so the handles and curves are redone afterwards.
void CEqDesigner::WriteToDevice() {
    WriteTotalGain(totalGainCode_);
    for (int c = 0; c < channels_; ++c)
        for (int b = 0; b < bandCount_; ++b) Band(c, b).WriteToDevice(link_, documentName_, Separate(), 0);
    PlaceHandles();
    ComputeResponse(0, -1);
}

void CEqDesigner::ResetAllBands() {
    totalGainCode_ = 0;
    // Resets bands beyond the current count and channel as well, though WriteToDevice sends just
    // those in use.
    for (CEqBand& band : bands_) band.Reset();
    selected_ = hovered_ = -1;
    dragging_ = false;
    status_.clear();
    PlaceHandles();
    ComputeResponse(0, -1);
    WriteToDevice();
}

bool CEqDesigner::SaveReference(const std::string& path) {
    // The saved levels are the drawn curves of the channels in use, total gain included.
    std::vector<std::vector<float>> levels(curves_.begin(), curves_.begin() + channels_);
    const std::string text = FormatReference(gridFrequencies_, levels);
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    std::string temp = path + ".XXXXXX";
    // The temporary file lies in the target's folder, since rename cannot cross file systems.
    // mkstemp fills in the X's within temp and gives access to the owner alone, hence the wider
    // mode set before closing.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        log(3, "Cannot open file <" + path + ">");
        return false;
    }
    bool ok = true;
    // write may take fewer bytes than asked, so the loop continues from where it stopped.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    // Some write errors show up first at close, so its result must be known before the old file is
    // replaced.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        log(3, "Cannot open file <" + path + ">");
        return false;
    }
    return true;
}

bool CEqDesigner::LoadReference(const std::string& path) {
    // The old reference goes first, so after any failure below none is loaded.
    reference_ = EqReference{};
    std::ifstream in(path, std::ios::binary);
    struct stat info {};
    // A directory can sometimes be opened like a file; the type check refuses it and anything else
    // that is not a regular file.
    if (!in || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        log(3, "Cannot open file <" + path + ">");
        ComputeResponse(0, -1);
        return false;
    }
    if (static_cast<size_t>(info.st_size) > kMaxReferenceFileBytes) {
        log(2, "Reference file <" + path + "> is not used: it is larger than " +
                   std::to_string(kMaxReferenceFileBytes) + " bytes");
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto reference = ParseReference(text, channels_, error);
    if (!reference) {
        log(2, "Reference file <" + path + "> is not used: " + error);
        return false;
    }
    reference_ = std::move(*reference);
    // A newly loaded reference is shown even if the display had been switched off.
    showReference_ = true;
    ComputeResponse(0, -1);
    return true;
}

void CEqDesigner::SetShowReference(bool show) {
    // ReferencePoints reads the flag when drawing; the curves hold no reference data.
    showReference_ = show;
    ComputeResponse(0, -1);
}

void CEqDesigner::SetInvertReference(bool invert) {
    // The loaded levels stay as they are; their sign is turned when the points are made.
    invertReference_ = invert;
    ComputeResponse(0, -1);
}

// ---- controls -------------------------------------------------------------------------------

bool CEqDesigner::SetYRange(float yMin, float yMax) {
    // A range whose top is not above its bottom has no scale; the previous one stays.
    if (!std::isfinite(yMin) || !std::isfinite(yMax) || !(yMax > yMin) || yMax - yMin > 1e6f) {
        log(1, "PEQ: Y range " + FormatFixed(yMin, 0, 1) + " .. " + FormatFixed(yMax, 0, 1) +
                   " refused: the maximum must be above the minimum");
        return false;
    }
    // Both limits change together after the check, because CurveY divides by their difference.
    yMin_ = yMin;
    yMax_ = yMax;
    PlaceHandles();
    ComputeResponse(0, -1);
    return true;
}

bool CEqDesigner::SetYMaxText(const std::string& text) {
    const auto numbers = ScanNumbers(text, 1);
    // A text without a number returns false before SetYRange is reached, so nothing is logged and
    // the range stays.
    return !numbers.empty() && SetYRange(yMin_, numbers[0]);
}

bool CEqDesigner::SetYMinText(const std::string& text) {
    const auto numbers = ScanNumbers(text, 1);
    return !numbers.empty() && SetYRange(numbers[0], yMax_);
}

// A positive delta lowers the limit: with a maximum of 30, a delta of 1 gives 29. SetYRange still
// refuses a step that would meet the minimum.
bool CEqDesigner::StepYMax(int delta) { return SetYRange(yMin_, yMax_ - static_cast<float>(delta)); }

bool CEqDesigner::StepYMin(int delta) { return SetYRange(yMin_ - static_cast<float>(delta), yMax_); }

void CEqDesigner::SetChannel(int channel) {
    if (channel < 0 || channel >= channels_) return;
    currentChannel_ = channel;
    // Selection and hover are indices into the current channel and would point at other bands
    // after the switch. The curves need no new computation, as those of both channels are kept.
    for (CEqBand& band : bands_) band.state = 0;
    selected_ = hovered_ = -1;
    dragging_ = false;
    status_.clear();
}

void CEqDesigner::SetGainPosition(int position) {
    // The position is in whole dB and the code in quarter dB: 5 gives 20, and the limits give
    // -512..120.
    const int32_t code = std::clamp(position, -128, 30) * 4;
    // A control that reports the same position again causes no further device write.
    if (code != totalGainCode_) {
        totalGainCode_ = code;
        WriteTotalGain(code);
    }
    ComputeResponse(0, -1);
}

void CEqDesigner::ApplyBandEdit(int band, float frequency, float quality, float gain, int32_t typeIndex) {
    if (band < 0 || band >= bandCount_) return;
    CEqBand& edited = Band(currentChannel_, band);
    edited.frequency = frequency;
    edited.quality = quality;
    edited.gain = gain;
    // Only bands 1 and 2 have a characteristic item; the others stay what the device has.
    if (band <= 1) edited.typeIndex = std::clamp(typeIndex, 0, currentChannel_ == 1 ? 3 : 2);
    // Brings typed values into range before they are shown: 30000 Hz becomes 24000 Hz.
    edited.Quantise();
    PlaceHandles();
    ComputeResponse(0, -1);  // a channel-1 type change moves channel 2's "Same as Ch1" band too
    edited.WriteToDevice(link_, documentName_, Separate(), kItemAll);
    status_ = Describe(band);
}

// ---- plot and mouse -------------------------------------------------------------------------

void CEqDesigner::Layout(int clientWidth, int clientHeight, int controlBottom) {
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    plotLeft_ = 50;
    plotTop_ = controlBottom + 50;
    // Leaves a margin of 50 on each side; with a 900 by 600 client area and controls ending at
    // 100, the plot is 800 by 400 at (50, 150). The width may fall to 0, while the height never
    // goes below 100, even if that runs past the window.
    plotWidth_ = std::max(0, clientWidth - 50 - plotLeft_);
    plotHeight_ = std::max(100, clientHeight - 50 - plotTop_);
    // The order matters: the response is evaluated at the grid's points, and both need the plot
    // size set above.
    RecomputeGrid();
    PlaceHandles();
    ComputeResponse(0, -1);
}

void CEqDesigner::RecomputeGrid() {
    // Cleared before the early return, so a plot without width leaves no old columns for
    // ComputeResponse.
    gridFrequencies_.clear();
    gridPoints_.clear();
    // A plot narrower than one column has no grid and computes nothing.
    if (plotWidth_ < 1) return;
    const float pi = std::numbers::pi_v<float>;
    for (int h = 0; h < plotWidth_; ++h) {
        // Equal steps in the logarithm: column 0 is 10 Hz, the middle about 490 Hz, and the last
        // column lies just below 24000 Hz.
        const float f = kMinFrequency * std::exp(static_cast<float>(h) * kLogSpan / static_cast<float>(plotWidth_));
        const float w = 2.0f * pi * f / kSampleRate;
        gridFrequencies_.push_back(f);
        // The point e^(-jw) that CEqBand::Response expects, stored because every band in use is
        // evaluated at it.
        gridPoints_.emplace_back(static_cast<float>(std::cos(w)), -static_cast<float>(std::sin(w)));
    }
}

float CEqDesigner::ColumnFrequency(int column) const {
    if (plotWidth_ < 1) return kMinFrequency;
    // The plot width itself is allowed and gives 24000 Hz, the right edge.
    const int x = std::min(plotWidth_, std::max(0, column));
    return kMinFrequency * std::exp(static_cast<float>(x) * kLogSpan / static_cast<float>(plotWidth_));
}

int CEqDesigner::HandleX(float frequency) const {
    // Written as a negated test so that NaN is caught along with zero and negative values.
    if (!(frequency > 0.0f)) frequency = kMinFrequency;
    // The inverse of ColumnFrequency, rounded to the nearest column: with a width of 800, 100 Hz
    // falls on 236.67 and so on column 237.
    float x = std::floor(std::log(frequency / kMinFrequency) * static_cast<float>(plotWidth_) / kLogSpan + 0.5f);
    x = std::clamp(x, 0.0f, static_cast<float>(plotWidth_));
    return plotLeft_ + static_cast<int>(x);
}

int CEqDesigner::CurveY(float level) const {
    if (!std::isfinite(level)) level = -200.0f;
    const double span = static_cast<double>(yMax_) - yMin_;
    // The maximum lies at the top and y grows downwards. For a range of -18..18 and a height of
    // 360, level 6 lands 120 pixels below the top.
    double y = std::floor((static_cast<double>(yMax_) - level) * plotHeight_ / span + 0.5);
    if (!std::isfinite(y)) y = plotHeight_;
    // Levels outside the range run along the plot's edge instead of leaving it.
    y = std::clamp(y, 0.0, static_cast<double>(plotHeight_));
    return plotTop_ + static_cast<int>(y);
}

// The handle shows the band's own gain, without total gain or other bands, so it need not lie on
// the curve.
int CEqDesigner::HandleY(float gain) const { return CurveY(gain); }

void CEqDesigner::PlaceHandle(CEqBand& band) const {
    const int x = HandleX(band.frequency);
    const int y = HandleY(band.gain);
    // A 15 by 15 square whose centre is left + 7 and top + 7; ButtonDown and Draw rely on that
    // offset, and HitTest on the exclusive right and bottom.
    band.handleLeft = x - 7;
    band.handleTop = y - 7;
    band.handleRight = x + 8;
    band.handleBottom = y + 8;
}

void CEqDesigner::PlaceHandles() {
    for (CEqBand& band : bands_) PlaceHandle(band);
}

int CEqDesigner::HitTest(int x, int y) const {
    // Draw paints the bands in ascending order, so searching downwards finds the handle that lies
    // on top.
    for (int b = bandCount_ - 1; b >= 0; --b) {
        const CEqBand& band = Band(currentChannel_, b);
        if (x >= band.handleLeft && x < band.handleRight && y >= band.handleTop && y < band.handleBottom) return b;
    }
    return -1;
}

std::string CEqDesigner::Describe(int band) const {
    if (band < 0 || band >= bandCount_) return {};
    const CEqBand& b = Band(currentChannel_, band);
    std::string text = channels_ == 2 ? "Channel " + std::to_string(currentChannel_ + 1) + ", " : "";
    text += "Band " + std::to_string(band + 1) +
            ": Center Frequency: " + std::to_string(static_cast<int>(b.frequency)) +
            " Hz Gain: " + FormatFixed(b.gain, 0, 2) + " dB, Quality: " + FormatFixed(b.quality, 0, 2) +
            ", Type: " + TypeName(b.EffectiveType());
    return text;
}

void CEqDesigner::UpdateHoverStatus() {
    // The hovered band comes before the selected one; with neither the line is empty.
    status_ = hovered_ >= 0 ? Describe(hovered_) : selected_ >= 0 ? Describe(selected_) : std::string();
}

CEqDesigner::Cursor CEqDesigner::MouseMove(int x, int y, bool buttonDown) {
    if (buttonDown && dragging_ && selected_ >= 0) {
        // Nothing changes until the pointer leaves the slack around the press point. After that
        // dragMoved_ stays set, so moving back near the start still drags.
        if (!dragMoved_ && !LeftPressPoint(x, y)) return Cursor::Hand;
        dragMoved_ = true;
        DragTo(x, y, false);
        return Cursor::Hand;
    }
    const int hit = HitTest(x, y);
    if (hit != hovered_) {
        // Leaving a handle returns it to its selected look if it is the selected band, otherwise
        // to normal.
        if (hovered_ >= 0) Band(currentChannel_, hovered_).state = hovered_ == selected_ ? 2 : 0;
        hovered_ = hit;
        if (hit >= 0) Band(currentChannel_, hit).state = hit == selected_ ? 2 : 1;
        UpdateHoverStatus();
    }
    return Cursor::Arrow;
}

void CEqDesigner::ButtonDown(int x, int y) {
    // A press drops the old selection first, so clicking an empty spot leaves nothing selected.
    if (selected_ >= 0) {
        Band(currentChannel_, selected_).state = 0;
        selected_ = -1;
        status_.clear();
    }
    dragging_ = false;
    dragMoved_ = false;
    const int hit = HitTest(x, y);
    if (hit < 0) return;
    CEqBand& band = Band(currentChannel_, hit);
    selected_ = hit;
    band.state = 2;
    dragging_ = true;
    // Keeps the distance from pointer to handle centre, so the handle does not jump when the drag
    // starts. Centre 200 pressed at 197 gives 3, which DragTo adds back.
    dragDx_ = band.handleLeft + 7 - x;
    dragDy_ = band.handleTop + 7 - y;
    pressX_ = x;
    pressY_ = y;
}

void CEqDesigner::ButtonUp(int x, int y) {
    if (selected_ < 0 || !dragging_) return;
    // A click selects the band: its values stay as typed or read, not the handle's pixel ones.
    if (dragMoved_ || LeftPressPoint(x, y)) DragTo(x, y, true);
    // The drag ends but the band stays selected, so the wheel can go on changing its quality.
    dragging_ = false;
    dragMoved_ = false;
}

int CEqDesigner::DoubleClick(int x, int y) { return HitTest(x, y); }

bool CEqDesigner::LeftPressPoint(int x, int y) const {
    // A hand that shakes a pixel or two while clicking does not drag.
    constexpr int kSlack = 2;
    // Each axis is judged alone, and a distance of exactly 2 still counts as a click.
    return std::abs(x - pressX_) > kSlack || std::abs(y - pressY_) > kSlack;
}

void CEqDesigner::EnsureDocument() {
    if (!link_.DocumentExists(documentName_)) link_.OpenDocument(documentPath_, true);
}

void CEqDesigner::DragTo(int x, int y, bool quantise) {
    if (plotWidth_ < 1 || plotHeight_ < 1 || selected_ < 0) return;
    EnsureDocument();
    CEqBand& band = Band(currentChannel_, selected_);
    const int px = x + dragDx_;
    const int py = y + dragDy_;
    // The inverse of HandleX, with the pointer held within the plot, so the frequency stays
    // between 10 and 24000 Hz.
    band.frequency = kMinFrequency * std::exp(static_cast<float>(std::min(plotWidth_, std::max(0, px - plotLeft_))) *
                                              kLogSpan / static_cast<float>(plotWidth_));
    // The inverse of CurveY: the top edge gives the maximum, the bottom edge the minimum. A Y
    // range wider than the device's gains is cut back by Quantise.
    band.gain = yMax_ - (yMax_ - yMin_) * static_cast<float>(std::min(plotHeight_, std::max(0, py - plotTop_))) /
                            static_cast<float>(plotHeight_);
    // Snapping to codes waits for the release; until then the curve follows the pointer with the
    // exact values.
    if (quantise) band.Quantise();
    else
        band.ComputeCoefficients();
    PlaceHandle(band);
    // Naming the band lets repeated moves use the kept product of the others.
    ComputeResponse(currentChannel_, selected_);
    // The device gets codes; while dragging the band itself keeps its unquantised values.
    CEqBand written = band;
    // A drag cannot change quality or type, so those items are not written again.
    written.WriteToDevice(link_, documentName_, Separate(), kItemGain | kItemFrequency);
    // The codes sent are copied back, so the band's codes match the queued writes although its
    // parameters stay unrounded.
    band.qualityCode = written.qualityCode;
    band.gainCode = written.gainCode;
    band.frequencyCode = written.frequencyCode;
    status_ = Describe(selected_);
}

void CEqDesigner::Wheel(int delta) {
    if (selected_ < 0) return;
    // 120 units are one wheel notch. The division drops smaller movements, and no remainder is
    // carried over.
    const int steps = delta / 120;
    if (steps == 0) return;
    CEqBand& band = Band(currentChannel_, selected_);
    const uint8_t before = band.qualityCode;
    band.quality = static_cast<float>(band.quality * std::pow(1.1, steps));
    band.Quantise();
    // At low quality 10 % can round back to the same code: code 2 becomes 2.2 and again 2. The
    // code is then moved directly, here to 3, so a notch has an effect until 1 or 255 is reached.
    if (band.qualityCode == before) {
        band.qualityCode = static_cast<uint8_t>(std::clamp(static_cast<int>(before) + steps, 1, 255));
        band.Decode();
    }
    PlaceHandle(band);
    ComputeResponse(currentChannel_, selected_);
    band.WriteToDevice(link_, documentName_, Separate(), kItemQuality);
    status_ = Describe(selected_);
}

std::vector<std::array<int, 2>> CEqDesigner::ReferencePoints() const {
    std::vector<std::array<int, 2>> points;
    if (!showReference_ || !HasReference()) return points;
    // A reference with fewer channels than the designer lends its last one to the channel shown.
    const int channel = std::min<int>(currentChannel_, static_cast<int>(reference_.levels.size()) - 1);
    for (int column = 0; column < plotWidth_; ++column) {
        const auto level = Interpolate(reference_, channel, ColumnFrequency(column));
        // A column without a reference level gets no point, so the line joins its neighbours
        // directly.
        if (!level) continue;
        // Inverting mirrors the level about 0 dB: +6 is drawn at -6.
        points.push_back({plotLeft_ + column, CurveY(invertReference_ ? -*level : *level)});
    }
    return points;
}

// Shows whole dB, cut toward zero. Codes from SetGainPosition are multiples of 4 and exact; a code
// of 22 read from the device shows as 5.
std::string CEqDesigner::GainLabel() const { return "Gain   " + std::to_string(totalGainCode_ / 4) + "dB"; }

// Later calls paint over earlier ones: grid, the other channel's curve, the current one, the
// reference, then handles and frame. Changing the order would hide the handles behind the curves.
void CEqDesigner::Draw(EqPainter& painter, const std::vector<EqLabelPlace>& labels) const {
    painter.FillRect(0, 0, clientWidth_, clientHeight_, kBackground);
    for (const EqLabelPlace& label : labels) painter.Text(label.x, label.y, label.text, kLabel, false);
    const int left = plotLeft_, top = plotTop_, right = plotLeft_ + plotWidth_, bottom = plotTop_ + plotHeight_;
    painter.FillRect(left, top, right, bottom, kPlotBackground);

    static constexpr int kGridFrequencies[] = {20, 30, 50, 100, 300, 1000, 3000, 10000};
    for (int f : kGridFrequencies) {
        const bool strong = f == 100 || f == 1000 || f == 10000;
        // HandleX also places the grid lines, so they match the handles and the curve columns.
        const int x = HandleX(static_cast<float>(f));
        painter.Line(x, top, x, bottom, strong ? kGridStrong : kGridLight, 1);
        painter.Text(x, bottom + 4, std::to_string(f), kLabel, true);
    }
    painter.Text(right, bottom + 4, "Hz", kLabel, false);

    // Levels every 6 dB from Y-min rounded toward zero to a multiple of 6.
    int level = static_cast<int>(std::trunc(yMin_ / 6.0f)) * 6;
    // The line limit bounds the work for very large ranges, as SetYRange accepts spans up to a
    // million dB.
    for (int lines = 0; static_cast<float>(level) <= yMax_ && lines < 2000; level += 6, ++lines) {
        // Rounding toward zero can start below a positive minimum: 10 gives 6, which is skipped. A
        // minimum of -20 starts at -18.
        if (static_cast<float>(level) < yMin_) continue;
        const int y = CurveY(static_cast<float>(level));
        painter.Line(left, y, right, y, level == 0 ? kGridStrong : kGridLight, 1);
        painter.Text(left - 30, y - 7, std::to_string(level), kLabel, false);
    }
    painter.Text(left - 30, top - 22, "dB", kLabel, false);

    auto curvePoints = [&](int channel) {
        std::vector<std::array<int, 2>> points;
        const auto& curve = curves_[static_cast<size_t>(channel)];
        // Entry h belongs to grid column h, so the index is also the pixel offset from the left
        // edge.
        for (size_t h = 0; h < curve.size(); ++h) points.push_back({left + static_cast<int>(h), CurveY(curve[h])});
        return points;
    };
    for (int c = 0; c < channels_; ++c)
        if (c != currentChannel_) painter.Polyline(curvePoints(c), kOtherCurve, 1);
    painter.Polyline(curvePoints(currentChannel_), kCurrentCurve, 2);
    const auto reference = ReferencePoints();
    if (!reference.empty()) painter.Polyline(reference, kReferenceCurve, 1);

    for (int b = 0; b < bandCount_; ++b) {
        const CEqBand& band = Band(currentChannel_, b);
        // The state is clamped because it indexes the three fill colours.
        painter.Ellipse(band.handleLeft, band.handleTop, band.handleRight, band.handleBottom,
                        kHandleFill[std::clamp(band.state, 0, 2)], kFrame);
        painter.Text(band.handleLeft + 7, band.handleTop + 1, std::to_string(b + 1), kLabel, true);
    }
    painter.FrameRect(left, top, right, bottom, kFrame);
    painter.Text(left, bottom + 24, status_, kLabel, false);
}
