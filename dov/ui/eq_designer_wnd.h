// dov's equaliser designer window ("PEQ Designer Instance %d", template 136, menu 140) and its band
// dialog ("PEQ Band %d", template 138): the window lays out the controls, feeds mouse, wheel,
// control and menu events to the GUI-free CEqDesigner and paints what it draws. One window per
// equaliser instance; the instance keeps a back-reference that the window clears when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dov/peq/eq_designer.h"
#include "dov/peq/eq_link.h"
#include "dov/ui/resources.h"
#include "platform/mfc/wnd.h"

namespace dov {

struct EqDesignerCommandRows;

// Resource ids of the designer.
enum : uint32_t {
    IDD_PEQ_DESIGNER = 136,
    IDD_PEQ_BAND = 138,
    IDI_PEQ_DESIGNER = 139,
    IDR_PEQ_MENU = 140,
    IDC_PEQ_SEPARATE = 1002,
    IDC_PEQ_YMIN = 1004,
    IDC_PEQ_BAND_FREQUENCY = 1032,
    IDC_PEQ_BAND_QUALITY = 1033,
    IDC_PEQ_BAND_GAIN = 1034,
    IDC_PEQ_BAND_TYPE = 1035,
    IDC_PEQ_YMAX = 1038,
    IDC_PEQ_CONTROL_AREA = 1039,
    IDC_PEQ_CHANNEL = 1040,
    IDC_PEQ_BANDS = 1041,
    IDC_PEQ_YMIN_LABEL = 1042,
    IDC_PEQ_YMAX_LABEL = 1043,
    IDC_PEQ_BANDS_LABEL = 1044,
    IDC_PEQ_SEPARATE_LABEL = 1045,  // also the band dialog's "Type" label
    IDC_PEQ_GAIN_LABEL = 1046,
    IDC_PEQ_CHANNEL_LABEL = 1047,
    IDC_PEQ_YMIN_SPIN = 1049,
    IDC_PEQ_YMAX_SPIN = 1050,
    IDC_PEQ_GAIN = 1053,
    ID_PEQ_RESET_ALL = 32827,
    ID_PEQ_READ = 32828,
    ID_PEQ_WRITE = 32829,
    ID_PEQ_OPEN_REFERENCE = 32830,
    ID_PEQ_SAVE_REFERENCE = 32831,
    ID_PEQ_INVERT_REFERENCE = 32832,
    ID_PEQ_SHOW_KOLV = 32837,
    ID_PEQ_SHOW_REFERENCE = 32838,
};

// The band dialog: frequency, quality and gain as "%f" texts and, for bands 1 and 2, the type.
class CEqBandDialog : public mfc::Wnd {
public:
    // band is 0-based; channel 1 lists "Same as Ch1" first.
    CEqBandDialog(const CEqBand& band);

    float frequency = 0, quality = 0, gain = 0;
    int32_t typeIndex = 0;

protected:
    bool onInitDialog() override;
    // Texts that are not numbers keep the dialog open with a box (or not accepted, unseen).
    void onOK() override;

private:
    const CEqBand& band_;
};

class CEqDesignerWnd : public mfc::Wnd {
public:
    // The window of an instance; backRef is the instance's pointer to it, cleared when it goes.
    CEqDesignerWnd(EqLink& link, CEqDesignerWnd** backRef, int instance, const std::string& documentName,
                   const std::string& documentPath, int32_t parameter);
    ~CEqDesignerWnd() override;

    // Creates the window and runs its initialisation (the device is read); false when it cannot.
    bool Create();
    // Shown again for an instance that has a window: the device is read again.
    void Reopen();

    CEqDesigner& Designer() { return *designer_; }
    // The label texts at the places of their hidden controls, as drawn.
    std::vector<peq::EqLabelPlace> Labels() const;

protected:
    void onPaint(mfc::PaintDC& dc) override;
    void onSize(int width, int height) override;
    void onMouse(mfc::MouseEvent event, int x, int y, bool leftDown) override;
    void onMouseWheel(int delta, int x, int y) override;
    void onCommand(uint32_t id) override;
    void onNotify(uint32_t id, int value) override;
    void onCancel() override { Close(); }
    void onClose() override { Close(); }

private:
    friend struct EqDesignerCommandRows;  // the menu's rows name their handlers

    // Hides the instance's Kolvane window when shown, takes the window down, clears the
    // back-reference and deletes the object from the event loop.
    void Close();
    // The bands from the device; a failed read is reported under the action's name.
    void ReadFromDevice(const std::string& action = "Read from Device");
    void ShowControls();
    void UpdateMenu();

    std::unique_ptr<CEqDesigner> designer_;
    CEqDesignerWnd** backRef_;
};

// Opens the designer of an equaliser instance (instance number, its Kolvane document's name and
// path, its creation parameter: bits 0-7 bands, bit 8 two channels): shows and re-reads the window
// the instance has, or creates one ("Error creating Dialog" in a box when that fails). The
// canvas's label press calls it after having Kolvane open the document hidden.
CEqDesignerWnd* OpenEqDesigner(EqLink& link, CEqDesignerWnd*& backRef, int instance, const std::string& documentName,
                               const std::string& documentPath, int32_t parameter);

// ---- until the canvas opens it from an instance's label ---------------------------------------

// The link the designers of dov read and write through; none until the Kolvane link is joined.
void SetEqDesignerLink(EqLink* link);
EqLink* EqDesignerLink();

// The designers' link over any link class with the Kolvane link's operations (CKolvaneLink).
template <class Link>
class EqLinkOf final : public EqLink {
public:
    explicit EqLinkOf(Link& link) : link_(link) {}
    void WriteWatchItem(int32_t value, const std::string& item, const std::string& document) override {
        link_.WriteWatchItem(value, item, &document, nullptr, false);
    }
    std::optional<int32_t> ReadWatchItem(const std::string& item, const std::string& document) override {
        bool ok = false;
        const int32_t value = link_.ReadWatchItem(item, &document, ok);
        return ok ? std::optional<int32_t>(value) : std::nullopt;
    }
    bool DocumentExists(const std::string& name) override { return link_.DocumentExists(name); }
    void OpenDocument(const std::string& path, bool hidden) override { link_.OpenDocument(path, hidden); }

private:
    Link& link_;
};

// Command ID_PEQ_DESIGNER (no menu item yet; a command script's "32890" line sends it) asks for
// an instance number, the creation parameter and the path of the instance's Kolvane document
// (dialog "Open PEQ Designer") and opens that designer, one window per instance number.
inline constexpr uint32_t IDD_PEQ_OPEN = 141;
enum : uint32_t { IDC_PEQ_OPEN_INSTANCE = 1001, IDC_PEQ_OPEN_PARAMETER = 1003, IDC_PEQ_OPEN_DOCUMENT = 1005 };
void EqDesignerCommand();
// Closes every designer the command opened (the view, as it goes).
void CloseEqDesigners();

}  // namespace dov
