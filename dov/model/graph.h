// dov's graph: the instance lists, the module instances with their input and output channels,
// parents and children, the source specs that connect an input to an output, the RSMX instances,
// the wini lines and setting-file sections that express the graph, and each instance's own Kolvane
// document. Every change goes at once to the device and, as a wini line, to Kolvane's log, except
// while gGraph.loading is set. No GUI type appears here: the device and Kolvane are reached
// through the seams in GraphLinks (graph_links.h), which the view fills.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dov/model/device_records.h"
#include "dov/model/graph_links.h"

namespace dov {

class CDeviceI2c;
class CModuleInfo;
class CModuleInfoList;
class CInstance;
class CInstanceList;

// A rectangle; right and bottom lie outside.
struct GraphRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool contains(GraphPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const GraphRect&) const = default;
};

// A rectangle in logical units relative to its owner, with the kind the canvas hit-tests by, and
// its screen and hit rectangles of the last layout.
struct CGraphicItem {
    CGraphicItem() = default;
    CGraphicItem(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t k)
        : left(l), top(t), right(r), bottom(b), kind(k) {}
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t kind = 0;  // 1 instance box, 2 name label, 4 port, 8 wire
    // Added to left, top, right and bottom while *extensionEnabled is set (null: never).
    std::array<int32_t, 4> extension{};
    const bool* extensionEnabled = nullptr;
    GraphRect screen;
    GraphRect hit;  // screen widened by 12 zoom units left and right, 4 at top and bottom
    double zoom = 0;

    // Screen rectangle = (logical + origin + extension when enabled) * zoom, truncated; then the hit rectangle.
    void Layout(double zoom, GraphPoint origin);
};

// The routed polyline of a connection, in screen pixels, the first point at the input port.
struct CWire {
    static constexpr size_t kMaxPoints = 20;
    std::vector<GraphPoint> points;
    CGraphicItem item{0, 0, 0, 0, 8};
    class CChannel* routedTo = nullptr;  // the output it was routed to
};

// The router's scratch: obstacle edges to move after a route, and a route's point budget.
struct RouteAdjustment {
    int32_t* edge = nullptr;
    int32_t offset = 0;
    CInstance* owner = nullptr;  // whose hit rectangle the edge belongs to
};
struct RouteScratch {
    static constexpr size_t kMaxAdjustments = 20;
    std::vector<RouteAdjustment> adjustments;
    int32_t steps = 0;
    bool abandoned = false;
    void Record(int32_t* edge, int32_t offset, CInstance* owner) {
        if (adjustments.size() < kMaxAdjustments) adjustments.push_back({edge, offset, owner});
    }
};

// Source specs: bits 0-15 module id, 16-23 instance, 24-31 channel (from 1).
constexpr uint32_t MakeSourceSpec(int32_t moduleId, int32_t instance, int32_t channel) {
    return (static_cast<uint32_t>(moduleId) & 0xFFFF) | (static_cast<uint32_t>(instance) & 0xFF) << 16 |
           (static_cast<uint32_t>(channel) & 0xFF) << 24;
}
constexpr int32_t SpecModule(uint32_t spec) { return static_cast<int32_t>(spec & 0xFFFF); }
constexpr int32_t SpecInstance(uint32_t spec) { return static_cast<int32_t>(spec >> 16 & 0xFF); }
constexpr int32_t SpecChannel(uint32_t spec) { return static_cast<int32_t>(spec >> 24); }
constexpr bool SpecValid(uint32_t spec) { return SpecModule(spec) && SpecInstance(spec) && SpecChannel(spec); }

// Instance state flags.
inline constexpr uint32_t kRsmxModeMask = 0x0F;
inline constexpr uint32_t kRsmxInstanceExists = 0x40;
inline constexpr uint32_t kOnRsmxPath = 0x80;
// The dynamic-create value that marks an RSMX instance of an RSMX input.
inline constexpr uint32_t kRsmxInputDocument = 0x1000000;

class CChannel {
public:
    enum Direction : int32_t { kInput = 0, kOutput = 1 };
    CChannel(CInstance* owner, int32_t direction, int32_t number, std::string name);
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    // Sets the input's source spec (none: applies the current one again), links it, and unless
    // loading sends the source select to the device and the line to Kolvane's log.
    void SetSource(std::optional<uint32_t> spec = std::nullopt);
    // The end of a drag from this port to the other: an input takes the output's spec.
    void ConnectTo(CChannel* other);
    // An input loses its source; an output loses every input it feeds.
    void DisconnectAll();
    // The immediate connect or disconnect line of an input to Kolvane's log.
    void EmitConnectLine();
    // "%s.%d.%d" of the owner's module name, instance and the channel number.
    std::string Symbol() const;
    // Takes the input out of its source output's list and forgets the source (the source spec stays).
    void Unlink();
    // Routes the input's wire to its source output (routing.cpp).
    void Route();
    // The centre of the port's screen rectangle.
    GraphPoint PortCentre() const;

    CGraphicItem m_port;
    std::string m_name;
    CWire m_wire;             // inputs: the connection's polyline
    int32_t m_wireState = 0;  // 0 normal, 1 under the mouse, 2 selected
    int32_t m_routeScratch[2] = {};
    int32_t m_channel = 0;  // 1-based within its direction
    int32_t m_colorIndex = 0;
    int32_t m_direction = kInput;
    bool m_connectionChanged = false;  // since the last save
    bool m_routeSuspended = false;
    uint32_t m_sourceSpec = 0;  // inputs
    CInstance* m_owner = nullptr;
    CInstance* m_sourceInstance = nullptr;  // inputs: resolved from the source spec, or none
    CChannel* m_sourceChannel = nullptr;
    std::vector<CChannel*> m_connectedInputs;  // outputs, in the order linked
};

class CInstance {
public:
    CInstance() = default;
    ~CInstance();
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    // Builds the instance from the request at the position; none when the catalogue has no fitting
    // entry, its type is above 5 or the module id is negative.
    static std::unique_ptr<CInstance> Build(const InstanceRequest& request, GraphPoint position);

    // Moves the instance into the child list of that parent; refused for a missing parent, for
    // itself and for its own descendants.
    void SetParent(int32_t moduleId, int32_t instance);
    // The child list, made and named on first use.
    CInstanceList& EnsureChildList();
    // The Info command: text and caption.
    std::string InfoText(std::string* caption = nullptr) const;
    void Dump() const;
    // Moves to a position relative to the owner of its list, snapped, with the owner's position as
    // lower bound; marks position set and graphic information changed.
    void PlaceAt(GraphPoint position);
    // The parent instance (the owner of its list), or none.
    CInstance* Parent() const;
    // Whether the other instance lies in this one's child lists, at any depth.
    bool IsAncestorOf(const CInstance* other) const;

    // ---- lines and documents ----
    void SendCreateLine(bool create);
    void EmitCreateLine(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear);
    void EmitRemoveLine(std::FILE* file);
    void EmitGraphicInfo(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear);
    void EmitConnections(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear);
    // False when Kolvane failed to export the settings of this instance or of a child (with a
    // path: also when there is no Kolvane to ask). With failure the reason goes there instead of a
    // box, and nothing more is exported after it.
    bool ExportSettings(const std::string* path, bool modifiedOnly, bool selectedOnly, bool reset, bool remove,
                        std::string* failure = nullptr);
    // Writes the instance's Kolvane document into the temporary folder; false when either file
    // cannot be opened.
    bool WriteDocument(uint32_t dynamicCreate);
    // Has Kolvane open that document, hidden (its items read from the device then), unless dov
    // had it opened already.
    void OpenDocument();
    // "%s.%d" of the module name and instance.
    std::string Symbol() const;

    // ---- connections and RSMX ----
    void DisconnectAll();
    void UpdateConnections(bool deleteSelected);
    void ToggleBypass();
    void CreateRsmxInstance();
    void RemoveRsmxInstance();
    bool UpdateRsmxFlags();
    // The RSMX child (any instance of the RSMX module of this one's processor), or none.
    CInstance* RsmxChild() const;

    // ---- layout, routing and placement (routing.cpp) ----
    // Lays out box, label and ports for the zoom.
    void Layout(double zoom);
    // Routes every input not suspended, then pulls overlapping segments apart.
    void RouteWires();
    // The column: one more than the largest column of the instances feeding it.
    int32_t ComputeColumn();
    // Places the instances it feeds, then itself in its column.
    void AutoPlace();

    // The canvas's state words, which its editing sets and its drawing shows.
    bool m_labelPressed = false;  // the label's state word
    uint32_t m_boxEdges = 0;      // the box's sub-state word: the edge bands of the last hit

    int32_t m_moduleId = 0;
    int32_t m_instanceId = 0;
    CModuleInfo* m_moduleInfo = nullptr;  // not owned
    std::unique_ptr<InstanceRequest> m_instanceInfo;
    std::string m_name;  // "%s.%d" of the short name and instance
    int32_t m_moduleType = 0;
    bool m_hasChannels = false;  // types 1 to 3
    bool m_isControl = false;    // types 4 and 5
    uint32_t m_createParameter = 0;
    bool m_bypass = false;
    std::string m_createParameterText;
    std::string m_kolvFilePath;
    std::string m_kolvFileName;
    std::string m_documentName;
    bool m_documentOpen = false;
    int32_t m_parentModuleId = 0;  // 0: no parent
    int32_t m_parentInstanceId = 0;
    CInstanceList* m_list = nullptr;  // the list it is in
    std::unique_ptr<CInstanceList> m_childList;
    GraphPoint m_position;
    GraphPoint m_dragPosition;
    int32_t m_extraWidth = 0, m_extraHeight = 0;
    int32_t m_extraWidthStart = 0, m_extraHeightStart = 0;
    int32_t m_boxHeight = 36;
    CGraphicItem m_box;
    CGraphicItem m_label;
    bool m_present = false;
    int32_t m_routeCounter = 0;
    bool m_selected = false;
    bool m_created = false;  // since the last save
    bool m_positionSet = false;
    bool m_graphicChanged = false;
    bool m_visited = false;
    bool m_expanded = false;
    int32_t m_connectionPathLength = -1;
    int32_t m_placeScratch = 0;
    int32_t m_knDataIn = 0;
    int32_t m_knDataOut = 0;
    std::vector<std::unique_ptr<CChannel>> m_outputs;
    std::vector<std::unique_ptr<CChannel>> m_inputs;
    uint32_t m_stateFlags = 0;  // bits 0-3 RSMX mode, bit 6 RSMX instance, bit 7 on an RSMX path
};

class CInstanceList {
public:
    explicit CInstanceList(std::string name = "global_Instance_List", CInstance* owner = nullptr);
    ~CInstanceList();
    CInstanceList(const CInstanceList&) = delete;
    CInstanceList& operator=(const CInstanceList&) = delete;

    // Adds the instance of the request (found or built); none on failure.
    CInstance* AddInstance(const InstanceRequest& request, const GraphPoint* position, bool select);
    GraphPoint DefaultPosition(GraphPoint base, const InstanceRequest& request) const;
    // Instance 0 matches any instance; recursive searches child lists first.
    CInstance* Find(int32_t moduleId, int32_t instance, bool recursive);
    // The first number from first to last that no instance of the module has; 0 when none.
    int32_t FindFreeInstanceNumber(int32_t moduleId, int32_t first, int32_t last);
    void RemoveInstances(bool all, bool force);
    void RemoveInstance(int32_t moduleId, int32_t instance);
    void ApplyDeviceInstances(const std::vector<InstanceRequest>& requests);
    void CopySelection();
    void Paste(GraphPoint position);
    // Clears the selection in the whole list, children included.
    void ClearSelection();
    void Dump() const;

    // ---- emitters ----
    void EmitKolvFiles(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool trailingBlank);
    void EmitInstances(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header);
    void EmitGraphicInfo(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header);
    void EmitConnections(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header);
    // False when the path was given and the file never opened, or an instance's settings were not
    // exported; with failure, as the instance's export above.
    bool ExportSettings(const std::string* path, bool modifiedOnly, bool selectedOnly, bool reset, bool header,
                        std::string* failure = nullptr);

    // ---- connections and RSMX ----
    void UpdateConnections(bool deleteSelected);
    void ApplyRegisterWrite(int32_t moduleId, int32_t instance, uint32_t address, uint32_t mask, uint32_t data);
    void UpdateRsmxState();

    // ---- layout, routing and placement (routing.cpp) ----
    // Every instance in columns by its distance from the graph's inputs.
    void AutoPlace();
    // Lays out and routes every present instance, children of expanded ones included.
    void LayoutAndRoute(double zoom);
    // The nearest box in the direction (5 horizontal, 6 vertical) between from and to; none.
    CInstance* FindObstacle(int32_t direction, GraphPoint from, GraphPoint to, RouteScratch& scratch);
    // The last present instance whose box hit rectangle holds the point.
    CInstance* InstanceAt(GraphPoint point);
    // The routing index of a paint: the present instances in cells by the left of their box, each
    // cell by the top of the box, so that a search looks only at the boxes that can reach the
    // stretch it crosses. Hit rectangles only grow while routing; the largest growth so far widens
    // every search by as much.
    struct RouteEntry {
        size_t cell;
        int32_t top;
        int32_t left;
        size_t index;  // in the list
        CInstance* instance;
    };
    std::vector<RouteEntry> m_routeIndex;  // by cell, then by top
    std::vector<size_t> m_routeCellStart;  // where each cell begins in the index, one past the end last
    int32_t m_routeCellLeft = 0;
    int32_t m_routeCellWidth = 1;
    bool m_routeIndexValid = false;
    int32_t m_routeWidth = 0;    // the widest box
    int32_t m_routeHeight = 0;   // the tallest box
    int32_t m_routeGrowth = 0;   // the largest growth of a hit rectangle's top or bottom
    int32_t m_routeGrowthX = 0;  // the same for its left or right
    double m_routeZoom = 1.0;
    // Builds the index from the laid-out boxes; left invalid when it cannot bound a search.
    void BuildRouteIndex(double zoom);
    // Notes the growth of a box's hit rectangle after a route moved its edges.
    void NoteRouteGrowth(const CInstance& instance);
    // Placement state: the highest column and each column's next free y.
    int32_t m_highestColumn = 0;
    std::vector<int32_t> m_columnY;
    // The instances in placement order with their column and their y within it.
    struct Placement {
        CInstance* instance;
        int32_t column;
        int32_t y;
    };
    std::vector<Placement> m_placements;

    // ---- structure ----
    // The top of the tree this list is in.
    CInstanceList* Root();
    // Clears the find cache of every list of the tree (after any removal or move).
    void ClearFindCaches();
    // Takes the instance out of this list (all-instances and type list) and gives it back.
    std::unique_ptr<CInstance> Detach(CInstance* instance);
    // Appends to the all-instances list and inserts into its type list by module id.
    CInstance* Insert(std::unique_ptr<CInstance> instance);
    // Every instance of the list and its child lists, parents before their children.
    void ForEach(const std::function<void(CInstance&)>& visit);
    bool empty() const { return m_instances.empty(); }

    std::string m_name;
    std::vector<std::unique_ptr<CInstance>> m_instances;  // insertion order
    std::array<std::vector<CInstance*>, kModuleTypeCount> m_typeLists;
    std::vector<CInstance*> m_copyBuffer;
    std::vector<std::unique_ptr<CInstance>> m_removed;  // removed since the last save
    CInstance* m_owner = nullptr;
    std::function<void()> m_progressStep;  // steps the export's progress bar, or none
    int32_t m_cacheModule = 0, m_cacheInstance = 0;
    CInstance* m_cacheResult = nullptr;
    double m_fontZoom = 0;  // the zoom the canvas last made its fonts for when drawing this list

private:
    void clearCachesBelow();
    // Forgets the instance in every copy buffer of the tree.
    void forgetInCopyBuffers(const CInstance* instance);
    friend class CInstance;
};

// "UNDEFINED" ... "CONTROL".
const char* ModuleTypeText(int32_t type);

// Where the instance may stand at p: not above or left of the bound (a child inside its parent),
// else with its box, expanded or not, kept on the canvas. Not snapped.
GraphPoint BoundedPosition(const CInstance& instance, GraphPoint p, const GraphPoint* lowerBound);

}  // namespace dov
