// Where dov's graph and its catalogue find the device, Kolvane, the temporary folder, each other
// and the state a load shares with them (GraphLinks, filled by the view), with the module types
// and the point type both sides use. Below the graph and the catalogue alike, so that neither
// needs the other's header for them.
#pragma once

#include <cstdint>
#include <string>

namespace dov {

class CDeviceI2c;
class CModuleInfoList;
class CInstanceList;

// A point in logical canvas units.
struct GraphPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const GraphPoint&) const = default;
};

// What the graph asks of the Kolvane link.
class GraphKolvaneSide {
public:
    virtual ~GraphKolvaneSide() = default;
    virtual void LogMessage(const std::string& line, const std::string& comment, bool wini) = 0;
    virtual void OpenDocument(const std::string& path, bool hidden) = 0;
    // Kolvane reads the items of an open document from the device.
    virtual void ReadDocument(const std::string& name) = 0;
    virtual void CloseDocument(const std::string& name) = 0;
    // False when Kolvane did not export what was asked (a failed text, no answer, no link); with
    // failure the reason goes there instead of a box.
    virtual bool SaveSettings(const std::string* file, const std::string& options1, const std::string* options2,
                              std::string* failure) = 0;
    virtual int WaitIdle() = 0;
    virtual void AddSymbolFileItem(const std::string& path) = 0;
};

// The side over any link class with the Kolvane link's operations (CKolvaneLink).
template <class Link>
class GraphKolvaneSideOf final : public GraphKolvaneSide {
public:
    explicit GraphKolvaneSideOf(Link& link) : link_(link) {}
    void LogMessage(const std::string& line, const std::string& comment, bool wini) override {
        link_.LogMessage(line, comment, wini);
    }
    void OpenDocument(const std::string& path, bool hidden) override { link_.OpenDocument(path, hidden); }
    void ReadDocument(const std::string& name) override { link_.ReadDocument(name); }
    void CloseDocument(const std::string& name) override { link_.CloseDocument(name); }
    bool SaveSettings(const std::string* file, const std::string& options1, const std::string* options2,
                      std::string* failure) override {
        return link_.SaveSettings(file, options1, options2, failure);
    }
    int WaitIdle() override { return link_.WaitIdle(); }
    void AddSymbolFileItem(const std::string& path) override { link_.AddSymbolFileItem(path); }

private:
    Link& link_;
};

// What the graph asks of the view that shows it. The defaults are a graph without a view (a load
// in a test, a tool).
class GraphViewSide {
public:
    virtual ~GraphViewSide() = default;
    // The top-left corner of what the canvas shows, in logical units: new instances of a load go
    // there. Default: the origin.
    virtual GraphPoint VisibleCorner() const { return {}; }
    // Whether the device link is online. Default: offline.
    virtual bool DeviceOnline() const { return false; }
    // The automatic placement after a device read (the router's part). Default: left out.
    virtual void AutoPlace(CInstanceList& /*list*/) {}
};

// Where the graph and the catalogue find the device, Kolvane, the view, the temporary folder, the
// catalogue and the top-level list, and the state a load shares with them. Missing links leave
// their part out.
struct GraphLinks {
    CModuleInfoList* catalogue = nullptr;
    CInstanceList* instances = nullptr;  // the top-level instance list
    bool loading = false;                // a file or the device's list is being applied
    bool removeAllSeen = false;          // the file removed all instances
    bool positionsSeen = false;          // the file carried positions
    CDeviceI2c* device = nullptr;
    GraphKolvaneSide* kolvane = nullptr;
    GraphViewSide* view = nullptr;  // none: the defaults
    std::string tempFolder;         // the settings' temporary folder (instance documents go there)
    // The setting autorouter_straight: every wire a straight line.
    bool routeStraight = false;

    // The view's side, or the defaults without one.
    GraphViewSide& viewSide() const;
    bool online() const { return viewSide().DeviceOnline(); }
};
extern GraphLinks gGraph;

// Module types.
enum ModuleType : int32_t {
    kTypeUndefined = 0,
    kTypeInputInterface = 1,
    kTypeOutputInterface = 2,
    kTypePostprocessing = 3,
    kTypePostprocessingControl = 4,
    kTypeControl = 5,
    kModuleTypeCount = 6
};

}  // namespace dov
