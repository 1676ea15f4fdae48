// The equaliser designer without its window: the bands of one equaliser instance, the response of
// each channel on a logarithmic grid (with the kept products that make dragging cheap), the plot's
// layout and drawing through an abstract painter, what the mouse, the wheel, the controls and the
// menu commands do, the device traffic through an EqLink and the reference curve. The window in
// dov feeds it events and paints what it draws.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dov/peq/eq_band.h"
#include "dov/peq/eq_reference.h"

class EqLink;

namespace peq {

// Colours as 0xRRGGBB.
using EqColor = uint32_t;

// What the designer draws with; the window maps it onto its device context.
class EqPainter {
public:
    virtual ~EqPainter() = default;
    virtual void FillRect(int left, int top, int right, int bottom, EqColor color) = 0;
    virtual void FrameRect(int left, int top, int right, int bottom, EqColor color) = 0;
    virtual void Line(int x1, int y1, int x2, int y2, EqColor color, int width) = 0;
    virtual void Polyline(const std::vector<std::array<int, 2>>& points, EqColor color, int width) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom, EqColor fill, EqColor outline) = 0;
    // Text with its top left corner at (x, y); centred on x when centre is set.
    virtual void Text(int x, int y, const std::string& text, EqColor color, bool centre) = 0;
};

// Where the window's dialog put its hidden labels: the designer draws their texts there.
struct EqLabelPlace {
    std::string text;
    int x = 0, y = 0;
};

// The band dialog's three texts, each read as "%f" reads it.
struct EqBandValues {
    float frequency = 0, quality = 0, gain = 0;
};
// Nothing when a text does not start with a finite number.
std::optional<EqBandValues> ParseBandTexts(const std::string& frequency, const std::string& quality,
                                           const std::string& gain);

// The level of a product's magnitude in dB: -200 for 0 and for anything not finite.
float LevelOf(double magnitude);

}  // namespace peq

class CEqDesigner {
public:
    // The window's pointer shapes.
    enum class Cursor { Arrow, Hand };

    CEqDesigner(EqLink& link, int instance, std::string documentName, std::string documentPath, int32_t parameter);
    // The bands point at one another: the designer stays where it was made.
    CEqDesigner(const CEqDesigner&) = delete;
    CEqDesigner& operator=(const CEqDesigner&) = delete;

    // ---- model --------------------------------------------------------------------------------
    // Bands and channels from the instance parameter (bits 0-7 the bands, at most 32; bit 8 two
    // channels); gives back false (with the reason logged) when the count had to be limited.
    bool ApplyParameter();
    // Recomputes the curves: band -1 everything (the kept products included); a band that is the
    // kept one of its channel only its own response against the kept product of the others.
    void ComputeResponse(int channel, int band);
    void WriteTotalGain(int32_t code);
    // The "Total_Gain" item, or nothing when the read failed.
    std::optional<int32_t> ReadTotalGain();

    // ---- commands -----------------------------------------------------------------------------
    // "Read from Device": parameter, total gain, every band; a band or total gain that cannot be
    // read keeps its value and the failure is logged once as an error, under the name of what the
    // user did (the command, or opening the designer). False when any read failed.
    bool ReadFromDevice(const std::string& action = "Read from Device");
    // "Write to Device": total gain, then every band of every channel.
    void WriteToDevice();
    // "Reset all Bands": total gain 0, every band back to its defaults, then "Write to Device".
    void ResetAllBands();
    // "Save as Reference File": the shown curves, written through a temporary file renamed into
    // place; false (with "Cannot open file <%s>" logged) when the file cannot be written.
    bool SaveReference(const std::string& path);
    // "Open Reference File": false when it cannot be opened or holds no usable reference.
    bool LoadReference(const std::string& path);
    void SetShowReference(bool show);
    void SetInvertReference(bool invert);

    // ---- controls -----------------------------------------------------------------------------
    // Y-range edits: refused (false, previous range kept) when not a number or when the maximum
    // would not be above the minimum.
    bool SetYRange(float yMin, float yMax);
    bool SetYMaxText(const std::string& text);
    bool SetYMinText(const std::string& text);
    // The up-down's step subtracted from Y-max or Y-min.
    bool StepYMax(int delta);
    bool StepYMin(int delta);
    // The channel combo: the chosen channel becomes current and every band state is cleared.
    void SetChannel(int channel);
    // The gain scroll bar: total gain code = position × 4, written when it changed.
    void SetGainPosition(int position);
    // The band dialog's result for the band: quantised, drawn and written whole (mask 15).
    void ApplyBandEdit(int band, float frequency, float quality, float gain, int32_t typeIndex);

    // ---- plot and mouse -----------------------------------------------------------------------
    // The client area's size and the bottom of the control area: the plot lies below it with
    // margins of 50 and is at least 100 high; its width is the number of grid points.
    void Layout(int clientWidth, int clientHeight, int controlBottom);
    Cursor MouseMove(int x, int y, bool buttonDown);
    void ButtonDown(int x, int y);
    void ButtonUp(int x, int y);
    // The band whose handle is under the point (current channel), or -1: the window opens the
    // band dialog for it.
    int DoubleClick(int x, int y);
    void Wheel(int delta);
    // Draws everything into the painter (the window double-buffers it).
    void Draw(peq::EqPainter& painter, const std::vector<peq::EqLabelPlace>& labels) const;

    // ---- state for the window and tests -------------------------------------------------------
    // The band index under the point on the current channel, or -1.
    int HitTest(int x, int y) const;
    // "%sBand %d: Center Frequency: %d Hz Gain: %.2f dB, Quality: %.2f, Type: %s".
    std::string Describe(int band) const;
    int CurveY(float level) const;
    int HandleX(float frequency) const;
    int HandleY(float gain) const;
    // The frequency of a plot column.
    float ColumnFrequency(int column) const;
    // The reference curve's pixel points (empty when not shown).
    std::vector<std::array<int, 2>> ReferencePoints() const;

    CEqBand& Band(int channel, int band) { return bands_[static_cast<size_t>(channel * peq::kMaxBands + band)]; }
    const CEqBand& Band(int channel, int band) const {
        return bands_[static_cast<size_t>(channel * peq::kMaxBands + band)];
    }
    int BandCount() const { return bandCount_; }
    int Channels() const { return channels_; }
    bool Separate() const { return channels_ == 2; }
    int CurrentChannel() const { return currentChannel_; }
    int32_t TotalGainCode() const { return totalGainCode_; }
    float YMin() const { return yMin_; }
    float YMax() const { return yMax_; }
    int Selected() const { return selected_; }
    int Hovered() const { return hovered_; }
    bool Dragging() const { return dragging_; }
    const std::string& StatusText() const { return status_; }
    int Instance() const { return instance_; }
    int32_t Parameter() const { return parameter_; }
    const std::string& DocumentName() const { return documentName_; }
    const std::string& DocumentPath() const { return documentPath_; }
    int PlotLeft() const { return plotLeft_; }
    int PlotTop() const { return plotTop_; }
    int PlotWidth() const { return plotWidth_; }
    int PlotHeight() const { return plotHeight_; }
    // The dB curve of a channel, one value per plot column (total gain included).
    const std::vector<float>& Curve(int channel) const { return curves_[static_cast<size_t>(channel)]; }
    bool HasReference() const { return reference_.frequencies.size() >= 2; }
    const peq::EqReference& Reference() const { return reference_; }
    bool ShowReference() const { return showReference_; }
    bool InvertReference() const { return invertReference_; }
    bool KolvWindowShown() const { return kolvWindowShown_; }
    void SetKolvWindowShown(bool shown) { kolvWindowShown_ = shown; }
    EqLink& Link() { return link_; }

    // "Gain   %ddB" with the total gain in dB.
    std::string GainLabel() const;

    // Where errors, warnings and notes go: (level 1 info, 2 warning, 3 error, line).
    static void SetLogSink(std::function<void(int, const std::string&)> sink);

private:
    void PlaceHandle(CEqBand& band) const;
    void PlaceHandles();
    void RecomputeGrid();
    void DragTo(int x, int y, bool quantise);
    bool LeftPressPoint(int x, int y) const;
    void EnsureDocument();
    void UpdateHoverStatus();
    double BandMagnitude(const CEqBand& band, size_t column) const;

    EqLink& link_;
    int instance_;
    std::string documentName_;
    std::string documentPath_;
    int32_t parameter_;

    std::array<CEqBand, peq::kMaxBands * peq::kMaxChannels> bands_;
    int bandCount_ = 0;
    int channels_ = 1;
    int currentChannel_ = 0;
    int32_t totalGainCode_ = 0;  // quarter dB
    float yMin_ = -32.0f, yMax_ = 32.0f;

    int clientWidth_ = 0, clientHeight_ = 0;
    int plotLeft_ = 50, plotTop_ = 50, plotWidth_ = 0, plotHeight_ = 100;
    std::vector<float> gridFrequencies_;
    std::vector<std::complex<float>> gridPoints_;
    // Per channel: the magnitude product of every band but the kept one, and the dB curve.
    // Kept in double: 25 bands of +31.75 dB at one frequency overflow a float (about 1e39).
    std::array<std::vector<double>, peq::kMaxChannels> kept_;
    std::array<std::vector<float>, peq::kMaxChannels> curves_;
    int keptChannel_ = -1;
    int keptBand_ = -1;

    int selected_ = -1;
    int hovered_ = -1;
    bool dragging_ = false;
    // The pointer left the press point: only then does the release move the band and write it.
    bool dragMoved_ = false;
    int pressX_ = 0, pressY_ = 0;
    int dragDx_ = 0, dragDy_ = 0;
    std::string status_;
    bool kolvWindowShown_ = false;

    peq::EqReference reference_;
    bool showReference_ = false;
    bool invertReference_ = false;
};
