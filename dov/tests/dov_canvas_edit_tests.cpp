// Editing dov's canvas through the view's window: real mouse, wheel and key events (Qt,
// offscreen) drive the edit modes, moves with snap and bounds, resizing, rubber bands, connection
// drags, wire and instance deletes under the busy flag, the context menu, the level meter, the
// zoom and the equaliser's label. The device and Kolvane are recording stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dov/device/tevo_i2c.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/canvas_edit.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "platform/mfc/message_box.h"

using namespace dov;

namespace fs = std::filesystem;
using mfc::ViewMouse;

namespace {

// The path comes from the build. SetUp copies the folder into the test's own directory, so the
// extra equaliser document is written into the copy and the source folder stays as it is.
const std::string kModules = DOV_MODULES_DIR;

// Module ids and source values appear in the recorded calls in this form, lower case and without
// leading zeros: 0x106 gives "0x106" and a cleared source gives "0x0". The longest result has ten
// characters and fits the buffer.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The device as the graph and the level meter call it.
class EditDevice final : public CDeviceI2c {
public:
    // A result of 0 stands for success here, so connecting, creating and removing instances go
    // through without hardware. Create, remove, source, probe and bypass calls leave a text in
    // calls, which the tests compare word for word, so a change to a text's format must be made in
    // the expectations too.
    int Connect() override { return 0; }
    int CreateInstance(int moduleId, int instance, uint32_t, int) override {
        calls.push_back("create " + hex(moduleId) + " " + std::to_string(instance));
        return 0;
    }
    int RemoveInstance(int moduleId, int instance) override {
        calls.push_back("remove " + hex(moduleId) + " " + std::to_string(instance));
        return 0;
    }
    int RemoveAllInstances() override { return 0; }
    // The answer is "not found": index is set to -1 and the result is nonzero.
    int SourceIndexFromAddress(uint32_t, int, int& index) override {
        index = -1;
        return 1;
    }
    int BypassFromWrite(uint32_t, uint32_t, uint32_t, int&) override { return 1; }
    void SelectSource(int moduleId, int instance, int input, uint32_t source, const std::string*) override {
        calls.push_back("source " + hex(moduleId) + " " + std::to_string(instance) + " " + std::to_string(input) + " " +
                        hex(source));
    }
    void SetCreateParameter(std::string&, int, uint32_t) override {}
    // The call is recorded before the result is given, so a refused probe shows in calls as well.
    // The level meter test sets probeResult to 1 to play a device that refuses.
    int StartProbe(uint32_t source) override {
        calls.push_back("probe " + hex(source));
        return probeResult;
    }
    int StopProbe() override {
        calls.push_back("stop probe");
        return 0;
    }
    double ReadProbeLevel() override { return level; }
    // This range and RsmxModuleId below must agree: indexes 0, 1 and 2 map to 0x25, 0x26 and 0x27,
    // and the same three ids are recognised here. An index outside 0 to 2 gives 0, which this test
    // does not accept as an RSMX module.
    int IsRsmxModule(int moduleId) override { return moduleId >= 0x25 && moduleId <= 0x27; }
    int DecodeRsmxWrite(int, uint32_t, uint32_t, uint32_t, uint32_t&) override { return 0; }
    int RsmxModuleId(int index) override { return index >= 0 && index <= 2 ? 0x25 + index : 0; }
    void WriteRsmxMode(int, int, const uint32_t*, uint32_t) override {}
    void SetBypass(int moduleId, int instance, int value, const std::string&, const std::string&) override {
        calls.push_back("bypass " + hex(moduleId) + " " + std::to_string(instance) + " " + std::to_string(value));
    }
    void ReadInstances(const char*) override {}
    void ReadFlashModules() override {}
    bool DumpFlash(const char*, const char*) override { return false; }
    std::vector<std::string> calls;
    int probeResult = 0;
    double level = -24;
};

// Kolvane as the graph calls it; a wait for its queue runs the hook (a delete waits there).
class EditKolvane final : public GraphKolvaneSide {
public:
    // Log lines and document requests go to separate lists, so a test can count the connect lines
    // in lines without the opens and reads of documents in other getting in between.
    void LogMessage(const std::string& line, const std::string&, bool) override { lines.push_back(line); }
    void OpenDocument(const std::string& path, bool hidden) override {
        other.push_back(std::string(hidden ? "open hidden " : "open ") + path);
    }
    void ReadDocument(const std::string& name) override { other.push_back("read " + name); }
    void CloseDocument(const std::string& name) override { other.push_back("close " + name); }
    bool SaveSettings(const std::string*, const std::string&, const std::string*, std::string*) override {
        return true;
    }
    // The hook runs synchronously inside the wait, which puts the test's code in the middle of
    // whatever operation is waiting. Without a hook the queue counts as idle at once.
    int WaitIdle() override {
        if (onWait) onWait();
        return 0;
    }
    void AddSymbolFileItem(const std::string&) override {}
    std::vector<std::string> lines, other;
    std::function<void()> onWait;
};

// The equaliser's watch items as Kolvane would answer them.
class EditEqLink final : public EqLink {
public:
    // Writes are dropped and reads answer 0 for whatever item is asked. What is kept is the
    // document name of each read, which shows which instance's document the designer turned to.
    void WriteWatchItem(int32_t, const std::string&, const std::string&) override {}
    std::optional<int32_t> ReadWatchItem(const std::string&, const std::string& document) override {
        documents.push_back(document);
        return 0;
    }
    bool DocumentExists(const std::string&) override { return true; }
    void OpenDocument(const std::string&, bool) override {}
    std::vector<std::string> documents;
};

// One mouse event with its key and button flags and its point in the view's window, in the form
// sendMouse takes it.
struct Step {
    ViewMouse event;
    unsigned flags;
    int x, y;
};

// The fixture joins a real frame and view to a graph whose device and Kolvane are the recorders
// above. The program's globals are pointed at the fixture's members for the length of one test, so
// TearDown has to undo each of them before the members go.
class CanvasEditTest : public dovtest::DovTest {
protected:
    void SetUp() override {
        // The base class comes first because the paths below are taken from env.
        DovTest::SetUp();
        temp = env.path("temp");
        fs::create_directories(temp);
        // The test modules and an equaliser of the module id whose label opens the designer.
        folder = env.path("modules");
        fs::copy(kModules, folder, fs::copy_options::recursive);
        // The stream is a temporary that closes at the end of this statement, so the document is
        // complete on disk before catalogue.Load reads the folder. Its MODULE_ID, 0x0212, is the
        // id the equaliser test passes to add().
        std::ofstream(folder + "/peq530.kolv")
            << "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\" documentDescription=\"MODULE_ID=0x0212 "
               "MODULE_TYPE=3 KN_INPUTS=2 KN_OUTPUTS=2 MODULE_NAME={PEQ10} MODULE_SHORTNAME={Eq} "
               "MODULE_DESCRIPTION={Ten band equaliser} INPUTNAMES={L,R} OUTPUTNAMES={L,R}\">\n</Kolvane>\n";
        // The fixture keeps ownership and gUi holds a plain pointer to the same object. The
        // temporary path is set on the record before the view is created.
        settings = std::make_unique<CSettingsDialog>(gCmdInfo);
        settings->record().path_tempFiles = temp;
        gUi.settings = settings.get();
        gCmdInfo.verbose = true;
        // Starting from an empty GraphLinks drops whatever an earlier test left in fields that are
        // not set here.
        gGraph = GraphLinks{};
        gGraph.device = &device;
        gGraph.kolvane = &kolvane;
        gGraph.tempFolder = temp;
        catalogue.Load(folder);
        catalogue.MarkAvailable({}, {}, true);
        gGraph.catalogue = &catalogue;
        gGraph.instances = &top;
        // At a zoom of 1 a mouse distance in pixels equals the distance on the canvas, which the
        // expected positions rely on: a drag by 24 pixels moves a box by 24. The zoom is a global,
        // so it is set anew for each test.
        gAppInfo.zoom = 1.0;
        frame.create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
        frame.setView(std::make_unique<CdovView>(frame));
        // The last two numbers are the scroll steps of one line, 100 across and 60 down. The arrow
        // key test expects this 60 after one press of the down key.
        view().setScrollSizes(5000, 3000, 2500, 1500, 100, 60);
    }
    void TearDown() override {
        // The view deletes the settings it finds when it goes; these are the test's.
        gUi.settings = nullptr;
        // The view goes while the graph links, the catalogue and the instances are still in place,
        // and after gUi has let go of the settings. If the pointer were still set, the view would
        // delete an object the fixture's unique_ptr deletes again.
        frame.destroyView();
        SetEqDesignerLink(nullptr);
        mfc::setPopupPresenter(nullptr);
        gUi.settings = nullptr;
        // The links point at members of this fixture, so they are cleared before those members are
        // destroyed. The base class is torn down last, the reverse of SetUp.
        gGraph = GraphLinks{};
        DovTest::TearDown();
    }
    CdovView& view() { return *frame.dovView(); }

    // An instance placed at the canvas point (nothing sent), laid out as a paint would.
    CInstance* add(int32_t module, int32_t instance, int32_t x, int32_t y) {
        // The number of inputs and outputs is taken from the catalogue entry, so the instance gets
        // the ports its module document declares and the tests can index m_inputs and m_outputs
        // accordingly.
        CModuleInfo* entry = catalogue.FindEntry(module, instance, 0);
        EXPECT_NE(entry, nullptr) << module;
        InstanceRequest r;
        r.moduleId = module;
        r.instance = instance;
        r.inputCount = entry->m_knInputs;
        r.outputCount = entry->OutputCount();
        // The loading flag is what keeps AddInstance from sending anything to the device. It is
        // put back right after the call, because the edits under test must send.
        gGraph.loading = true;
        CInstance* inst = top.AddInstance(r, nullptr, false);
        gGraph.loading = false;
        inst->PlaceAt({x, y});
        // The layout gives the box, the label and the ports their places on the screen. body() and
        // port() read those places, so they are of use only after a layout.
        layout();
        return inst;
    }
    void layout() { top.LayoutAndRoute(gAppInfo.zoom); }
    // A step as the user's hand gives it; the canvas is laid out again after it, as its paint does.
    void send(const Step& s) {
        // Wires and boxes are hit by the geometry of the last layout, so the step after this one
        // would otherwise aim at where things were before the move.
        view().sendMouse(s.event, s.flags, s.x, s.y);
        layout();
    }
    // The button flag is added for the move alone; the press and the release carry just the
    // caller's flags, such as Ctrl. The move goes to the end point in one jump, and the release
    // comes at the same point.
    void drag(GraphPoint from, GraphPoint to, unsigned flags = 0) {
        send({ViewMouse::LeftDown, flags, from.x, from.y});
        send({ViewMouse::Move, flags | mfc::MK_LBUTTON, to.x, to.y});
        send({ViewMouse::LeftUp, flags, to.x, to.y});
    }
    // The offset has to land on the box itself: a press on the label opens the document and a
    // press on a port starts a connection. Both would make a test that selects or moves a box
    // fail.
    static GraphPoint body(const CInstance* inst) {
        return {inst->m_box.screen.left + 40, inst->m_box.screen.top + 28};
    }
    static GraphPoint port(const CChannel& channel) { return channel.PortCentre(); }
    // Read before the reset: a line logged after it opens the new file over the old one.
    std::string log() {
        // A log file that does not exist gives an empty text, so a search for a message then fails
        // as a plain expectation.
        std::ifstream in(temp + "/dovdbg.txt");
        std::string text(std::istreambuf_iterator<char>(in), {});
        DebugLogReset();
        return text;
    }

    std::string temp, folder;
    std::unique_ptr<CSettingsDialog> settings;
    EditDevice device;
    EditKolvane kolvane;
    CModuleInfoList catalogue;
    CInstanceList top;
    // Members are destroyed in reverse order, so the frame, declared last, goes before the
    // instances, the catalogue and the two recorders.
    CMainFrame frame;
};

// ---- the edit modes --------------------------------------------------------------------------------

TEST_F(CanvasEditTest, EditModesAsPressMoveReleaseSequences) {
    // A case builds its steps from the two boxes as first laid out, then names the edit mode left
    // after the last step and checks the boxes. The points are fixed before the first event is
    // sent, so a step after a move must allow for the move itself.
    struct Case {
        const char* name;
        std::function<std::vector<Step>(CInstance& a, CInstance& b)> steps;
        int32_t mode;
        std::function<void(CInstance& a, CInstance& b)> check;
    };
    const std::vector<Case> cases = {
        {"Ctrl-click keeps the first box selected and a drag moves both",
         [](CInstance& a, CInstance& b) {
             // The third press is on the first box without Ctrl. Both boxes are selected by then,
             // and a press on a box that is already selected must keep the other one selected, or
             // the drag would move just one.
             const GraphPoint pa = body(&a), pb = body(&b);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::LeftUp, 0, pa.x, pa.y},
                                      {ViewMouse::LeftDown, mfc::MK_CONTROL, pb.x, pb.y},
                                      {ViewMouse::LeftUp, mfc::MK_CONTROL, pb.x, pb.y},
                                      {ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, pa.x + 24, pa.y + 12},
                                      {ViewMouse::LeftUp, 0, pa.x + 24, pa.y + 12}};
         },
         kModeMove,
         [](CInstance& a, CInstance& b) {
             // Both boxes move by the same 24 and 12: the first from (120, 120) to (144, 132), the
             // second from (360, 120) to (384, 132).
             EXPECT_TRUE(a.m_selected && b.m_selected);
             EXPECT_EQ(a.m_position, (GraphPoint{144, 132}));
             EXPECT_EQ(b.m_position, (GraphPoint{384, 132}));
             EXPECT_TRUE(a.m_graphicChanged && b.m_graphicChanged);
         }},
        {"a click without Ctrl selects only the box clicked",
         [](CInstance& a, CInstance& b) {
             const GraphPoint pa = body(&a), pb = body(&b);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::LeftUp, 0, pa.x, pa.y},
                                      {ViewMouse::LeftDown, 0, pb.x, pb.y},
                                      {ViewMouse::LeftUp, 0, pb.x, pb.y}};
         },
         kModeMove, [](CInstance& a, CInstance& b) { EXPECT_TRUE(!a.m_selected && b.m_selected); }},
        {"a box dragged to x = -30 stays at x = 0, on the way and when dropped",
         [](CInstance& a, CInstance&) {
             // The box starts at x = 120, so 150 pixels to the left would put it at -30.
             const GraphPoint pa = body(&a);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, pa.x - 150, pa.y},
                                      {ViewMouse::LeftUp, 0, pa.x - 150, pa.y}};
         },
         kModeMove,
         [](CInstance& a, CInstance&) {
             EXPECT_EQ(a.m_position, (GraphPoint{0, 120}));
         }},
        {"a drag released at x = 17 snaps to 12",
         [](CInstance& a, CInstance&) {
             // 120 - 103 = 17 is nearer to 12 than to 24 on the grid of 12, and the y of 123 goes
             // back to 120.
             const GraphPoint pa = body(&a);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, pa.x - 103, pa.y + 3},
                                      {ViewMouse::LeftUp, 0, pa.x - 103, pa.y + 3}};
         },
         kModeMove,
         [](CInstance& a, CInstance&) {
             EXPECT_EQ(a.m_position, (GraphPoint{12, 120}));
         }},
        {"a drag released at x = 18 snaps to 24",
         [](CInstance& a, CInstance&) {
             // This is the tie: 120 - 102 = 18 lies halfway between 12 and 24 and goes up to 24.
             // The y of 126 lies halfway between 120 and 132 and goes up to 132 as well.
             const GraphPoint pa = body(&a);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, pa.x, pa.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, pa.x - 102, pa.y + 6},
                                      {ViewMouse::LeftUp, 0, pa.x - 102, pa.y + 6}};
         },
         kModeMove,
         [](CInstance& a, CInstance&) {
             EXPECT_EQ(a.m_position, (GraphPoint{24, 132}));
         }},
        {"a press on nothing and a release make a rubber-band selection of what lies inside",
         [](CInstance&, CInstance&) {
             // The band runs from (100, 100) to (300, 300). The first box, placed at (120, 120),
             // lies in it, and the second starts at x = 360, beyond its right edge.
             return std::vector<Step>{{ViewMouse::LeftDown, 0, 100, 100},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, 300, 300},
                                      {ViewMouse::LeftUp, 0, 300, 300}};
         },
         kModeBandSelected,
         [](CInstance& a, CInstance& b) {
             // Selecting by band also marks the label as pressed and recolours the ports, so the
             // whole instance shows as selected.
             EXPECT_TRUE(a.m_selected);
             EXPECT_TRUE(a.m_labelPressed);
             EXPECT_EQ(a.m_inputs[0]->m_colorIndex, 1);
             EXPECT_FALSE(b.m_selected);
         }},
        {"a connection dropped on an empty spot changes nothing",
         [](CInstance& a, CInstance&) {
             const GraphPoint from = port(*a.m_outputs[0]);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, from.x, from.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, 1500, 1500},
                                      {ViewMouse::LeftUp, 0, 1500, 1500}};
         },
         kModeWire,
         [](CInstance& a, CInstance& b) {
             // Both ends are looked at, since a connection is held twice: as a list of inputs at
             // the output and as a source value at the input, where 0 means no source.
             EXPECT_TRUE(a.m_outputs[0]->m_connectedInputs.empty());
             for (auto& input : b.m_inputs) EXPECT_EQ(input->m_sourceSpec, 0u);
         }},
        {"an output dropped on another output is refused",
         [](CInstance& a, CInstance& b) {
             // Neither output may end up with a connected input. The message logged for the
             // refusal is looked for once, after the loop over the cases.
             const GraphPoint from = port(*a.m_outputs[0]), to = port(*b.m_outputs[1]);
             return std::vector<Step>{{ViewMouse::LeftDown, 0, from.x, from.y},
                                      {ViewMouse::Move, mfc::MK_LBUTTON, to.x, to.y},
                                      {ViewMouse::LeftUp, 0, to.x, to.y}};
         },
         kModeWire,
         [](CInstance& a, CInstance& b) {
             EXPECT_TRUE(a.m_outputs[0]->m_connectedInputs.empty());
             EXPECT_TRUE(b.m_outputs[1]->m_connectedInputs.empty());
         }},
        {"a label pressed opens the instance's document shown and has it read, and its release ends the press",
         [](CInstance& a, CInstance&) {
             const GraphPoint at{a.m_label.screen.left + 10, a.m_label.screen.top + 5};
             return std::vector<Step>{{ViewMouse::LeftDown, 0, at.x, at.y}, {ViewMouse::LeftUp, 0, at.x, at.y}};
         },
         kModeIdle,
         [this](CInstance& a, CInstance&) {
             EXPECT_TRUE(a.m_documentOpen);
             EXPECT_FALSE(a.m_labelPressed);
             // The window shows what the processor holds, not what the items last saw.
             const std::vector<std::string>& sent = kolvane.other;
             // Earlier cases may have left entries, as the loop does not clear this list, so just
             // the last two are compared. Their order matters: the document has to be open before
             // it is read.
             ASSERT_GE(sent.size(), 2u);
             EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
                       (std::vector<std::string>{"open " + a.m_kolvFilePath, "read " + a.m_kolvFileName}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with two fresh boxes at the same places, so no selection or position
        // carries over from the case before.
        top.RemoveInstances(true, true);
        CInstance* a = add(0x106, 1, 120, 120);
        CInstance* b = add(0x106, 2, 360, 120);
        // Adding and placing a box may itself set these flags. They are cleared so that the first
        // case proves the drag set m_graphicChanged.
        for (CInstance* inst : {a, b}) inst->m_positionSet = inst->m_graphicChanged = false;
        device.calls.clear();
        kolvane.lines.clear();
        for (const Step& step : c.steps(*a, *b)) send(step);
        EXPECT_EQ(view().editMode(), c.mode);
        c.check(*a, *b);
    }
    EXPECT_NE(log().find("Cannot connect output to output"), std::string::npos);
}

// A parent with a child, expanded: the child moves inside it and never above it; the parent's
// right edge band resizes it on the grid; a double click folds it.
TEST_F(CanvasEditTest, ChildrenStayInsideTheirParentAndEdgesResize) {
    // The child's place is given relative to the parent and kept as an absolute position: (36, 72)
    // inside a parent at (240, 240) becomes (276, 312). The parent must be expanded and have extra
    // room for the child to be shown in it.
    CInstance* parent = add(0x106, 1, 240, 240);
    CInstance* child = add(0x106, 3, 0, 0);
    child->SetParent(0x106, 1);
    ASSERT_EQ(child->Parent(), parent);
    parent->m_extraWidth = parent->m_extraHeight = 120;
    parent->m_expanded = true;
    child->PlaceAt({36, 72});
    layout();
    ASSERT_EQ(child->m_position, (GraphPoint{276, 312}));

    // The child is hit through its parent's box and dragged above the parent's top.
    const GraphPoint at = body(child);
    // 120 pixels up from y = 312 would be 192, above the parent's top at 240, so the child stops
    // at 240. The selection shows that the press went to the child and not to the box around it.
    drag(at, {at.x, at.y - 120});
    EXPECT_EQ(view().editMode(), kModeMove);
    EXPECT_TRUE(child->m_selected);
    EXPECT_FALSE(parent->m_selected);
    EXPECT_EQ(child->m_position, (GraphPoint{276, 240}));
    EXPECT_EQ(parent->m_position, (GraphPoint{240, 240}));

    // Moving the parent takes the child along, by the same delta.
    drag({parent->m_label.screen.right + 2, parent->m_box.screen.bottom - 30},
         {parent->m_label.screen.right + 26, parent->m_box.screen.bottom - 30});
    EXPECT_EQ(parent->m_position, (GraphPoint{264, 240}));
    EXPECT_EQ(child->m_position, (GraphPoint{300, 240}));

    // The right edge band: width only, 30 pixels snap to 36; the bottom band: height only.
    const GraphRect box = parent->m_box.screen;
    // The press is one pixel inside the right edge, within the band that resizes. The extra width
    // goes from 120 to 156 and the height must not change with it.
    drag({box.right - 1, box.top + 100}, {box.right + 29, box.top + 100});
    EXPECT_EQ(view().editMode(), kModeResizeWidth);
    EXPECT_EQ(parent->m_extraWidth, 156);
    EXPECT_EQ(parent->m_extraHeight, 120);
    // The edge is dragged up by 199 pixels, more than the 120 of extra height there is, so the
    // height stops at 0 instead of going negative. The parent stays expanded even so.
    drag({parent->m_box.screen.left + 50, parent->m_box.screen.bottom - 1},
         {parent->m_box.screen.left + 50, parent->m_box.screen.bottom - 200});
    EXPECT_EQ(view().editMode(), kModeResizeHeight);
    EXPECT_EQ(parent->m_extraHeight, 0);
    EXPECT_TRUE(parent->m_expanded);

    // A double click on the box of an instance with children folds and unfolds it.
    const GraphPoint inside{parent->m_box.screen.right - 30, parent->m_box.screen.top + 30};
    // This is the order in which Windows delivers a double click: press, release, the double click
    // in place of the second press, release. The first press selects like any other, and the fold
    // must still end in the idle mode.
    send({ViewMouse::LeftDown, 0, inside.x, inside.y});
    send({ViewMouse::LeftUp, 0, inside.x, inside.y});
    send({ViewMouse::LeftDoubleClick, 0, inside.x, inside.y});
    send({ViewMouse::LeftUp, 0, inside.x, inside.y});
    EXPECT_FALSE(parent->m_expanded);
    EXPECT_EQ(view().editMode(), kModeIdle);
}

// ---- connections, wires and deletes ----------------------------------------------------------------

TEST_F(CanvasEditTest, ConnectTwoPortsWithTheMouse) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* gain = add(0x106, 1, 480, 120);
    device.calls.clear();
    // Ports are numbered from 1 in source values and in the device's calls but from 0 in the
    // vectors. Output index 1 is therefore output 2 in MakeSourceSpec, and input index 0 is input
    // 1 in the recorded text.
    drag(port(*adc->m_outputs[1]), port(*gain->m_inputs[0]));
    EXPECT_EQ(gain->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x103, 1, 2));
    EXPECT_EQ(adc->m_outputs[1]->m_connectedInputs.size(), 1u);
    EXPECT_EQ(gain->m_inputs[0]->m_wireState, 2);
    EXPECT_TRUE(gain->m_inputs[0]->m_connectionChanged);
    EXPECT_EQ(view().editMode(), kModeWire);
    // The whole list is compared, so one connection must cause exactly one device call. The count
    // of Kolvane lines below likewise covers the time since the test began, adding the boxes
    // included.
    EXPECT_EQ(device.calls, std::vector<std::string>{"source 0x106 1 1 " + hex(MakeSourceSpec(0x103, 1, 2))});
    ASSERT_EQ(kolvane.lines.size(), 1u);
    EXPECT_EQ(kolvane.lines[0].rfind("<Connect Gain.1.1 ", 0), 0u) << kolvane.lines[0];
    EXPECT_NE(kolvane.lines[0].find(" ADC.1.2 "), std::string::npos) << kolvane.lines[0];

    // From an input to an output gives the same connection; the same one again sends nothing.
    drag(port(*gain->m_inputs[1]), port(*adc->m_outputs[1]));
    EXPECT_EQ(gain->m_inputs[1]->m_sourceSpec, MakeSourceSpec(0x103, 1, 2));
    device.calls.clear();
    // The second input already has this source. The view may find the connection again, but a
    // repeated one must not reach the device.
    drag(port(*adc->m_outputs[1]), port(*gain->m_inputs[1]));
    EXPECT_TRUE(device.calls.empty());
}

// The deletes wait for Kolvane in the middle of changing the graph, and events can arrive during
// that wait. The hook in EditKolvane stands in for them, and three deletes are tried: a wire, a
// box, and a band over both.
TEST_F(CanvasEditTest, DeletesRunUnderTheBusyFlag) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* gain = add(0x106, 1, 480, 120);
    gain->m_inputs[0]->ConnectTo(adc->m_outputs[0].get());
    gain->m_inputs[1]->ConnectTo(adc->m_outputs[1].get());
    layout();
    ASSERT_GE(gain->m_inputs[0]->m_wire.points.size(), 2u);

    // While the delete waits for Kolvane's queue, a mouse move reaches nothing of the graph.
    std::vector<bool> busySeen;
    auto pressDelete = [&] {
        // The hook calls sendMouse and sendKey directly and not through send(), which would lay
        // the graph out in the middle of the delete. It is set for this one key press and removed
        // after it, so later waits do nothing.
        kolvane.onWait = [&] {
            busySeen.push_back(view().busy());
            const GraphPoint before = view().editState().current;
            view().sendMouse(ViewMouse::Move, 0, 900, 900);
            EXPECT_EQ(view().editState().current, before);
            // Nor does a key that would move the selection.
            std::vector<GraphPoint> positions;
            top.ForEach([&](CInstance& inst) { positions.push_back(inst.m_position); });
            view().sendKey(mfc::VK_RIGHT);
            std::vector<GraphPoint> after;
            top.ForEach([&](CInstance& inst) { after.push_back(inst.m_position); });
            EXPECT_EQ(after, positions);
        };
        view().sendKey(mfc::VK_DELETE);
        kolvane.onWait = nullptr;
    };

    // A wire clicked on (the middle of its first segment) and deleted.
    const auto& points = gain->m_inputs[0]->m_wire.points;
    const GraphPoint onWire{(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
    send({ViewMouse::LeftDown, 0, onWire.x, onWire.y});
    send({ViewMouse::LeftUp, 0, onWire.x, onWire.y});
    ASSERT_EQ(view().editMode(), kModeWire);
    device.calls.clear();
    pressDelete();
    // An empty list would mean the hook never ran, and the count of false entries below would then
    // pass without having tested anything.
    ASSERT_FALSE(busySeen.empty());
    EXPECT_EQ(std::count(busySeen.begin(), busySeen.end(), false), 0);
    EXPECT_FALSE(view().busy());
    EXPECT_EQ(view().editMode(), kModeIdle);
    EXPECT_EQ(gain->m_inputs[0]->m_sourceSpec, 0u);
    EXPECT_EQ(gain->m_inputs[1]->m_sourceSpec, MakeSourceSpec(0x103, 1, 2));
    // Removing a connection is sent as a source of 0 to the input. The second input keeps its wire
    // and causes no call.
    EXPECT_EQ(device.calls, std::vector<std::string>{"source 0x106 1 1 0x0"});
    EXPECT_NE(log().find("Delete ID: "), std::string::npos);

    // A selected box deleted goes from the graph and from the device.
    const GraphPoint at = body(gain);
    send({ViewMouse::LeftDown, 0, at.x, at.y});
    send({ViewMouse::LeftUp, 0, at.x, at.y});
    device.calls.clear();
    pressDelete();
    EXPECT_EQ(top.Find(0x106, 1, true), nullptr);
    // The gain's second input is still connected here, yet the device gets the removal alone and
    // no separate clearing of that source.
    EXPECT_EQ(device.calls, std::vector<std::string>{"remove 0x106 1"});
    EXPECT_EQ(view().editInstance(), nullptr);

    // A rubber band over a box and its wire deletes the wire first, then the box.
    CInstance* second = add(0x106, 2, 228, 120);
    second->m_inputs[0]->ConnectTo(adc->m_outputs[0].get());
    layout();
    ASSERT_EQ(second->m_inputs[0]->m_wire.points.size(), 2u);
    busySeen.clear();
    // The band covers x from 200 to 330 and so takes in the new box at 228 with its wire. The ADC
    // starts at x = 120, outside it, and must survive with its output cleared of the connection.
    drag({200, 100}, {330, 300});
    ASSERT_EQ(view().editMode(), kModeBandSelected);
    device.calls.clear();
    pressDelete();
    EXPECT_EQ(device.calls, (std::vector<std::string>{"source 0x106 2 1 0x0", "remove 0x106 2"}));
    EXPECT_TRUE(adc->m_outputs[0]->m_connectedInputs.empty());
    EXPECT_FALSE(view().busy());
}

// ---- the context menu, the level meter --------------------------------------------------------------

TEST_F(CanvasEditTest, ContextMenuOfAnInstance) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* gain = add(0x106, 1, 480, 120);
    std::vector<std::string> shown;
    uint32_t choose = 0;
    // The presenter takes the place of the real popup: it notes the entries and returns the id of
    // the chosen one. An id of 0 means the menu was closed without a choice.
    mfc::setPopupPresenter([&](const mfc::Menu& menu) {
        shown.clear();
        for (const auto& item : menu.items()) shown.push_back(item.text + (item.checked ? " [x]" : ""));
        return choose;
    });
    auto rightClick = [&](const CInstance* inst, uint32_t id) {
        choose = id;
        const GraphPoint at = body(inst);
        send({ViewMouse::RightDown, 0, at.x, at.y});
        send({ViewMouse::RightUp, 0, at.x, at.y});
    };

    // Inputs and outputs: "Bypass" appended, checked while bypassed; no "RSMX" without rates.
    rightClick(gain, ID_INSTANCE_BYPASS);
    // The entries are noted before the chosen command runs, so this menu still shows "Bypass"
    // without its mark although the click switches the bypass on. The next menu, opened without a
    // choice, shows the mark.
    EXPECT_EQ(shown, (std::vector<std::string>{"Help", "Info", "Create New Instance", "Remove Instance", "Bypass"}));
    EXPECT_EQ(device.calls.back(), "bypass 0x106 1 1");
    rightClick(gain, 0);
    EXPECT_EQ(shown.back(), "Bypass [x]");

    // An input interface with sampling rates: "RSMX" creates its RSMX instance, then removes it.
    rightClick(adc, ID_INSTANCE_RSMX);
    EXPECT_EQ(shown, (std::vector<std::string>{"Help", "Info", "Create New Instance", "Remove Instance", "RSMX"}));
    ASSERT_NE(adc->RsmxChild(), nullptr);
    rightClick(adc, 0);
    EXPECT_EQ(shown.back(), "RSMX [x]");
    rightClick(adc, ID_INSTANCE_RSMX);
    EXPECT_EQ(adc->RsmxChild(), nullptr);

    // Info in a box captioned with the symbol.
    std::vector<std::string> boxes;
    // The presenter writes to the local boxes vector, so it is removed right after the one command
    // that needs it. The preset answer "OK" is taken out for the same span and put back after it.
    mfc::setBoxPresenter([&](const std::string& text, const std::string& caption, unsigned) {
        boxes.push_back(caption + ": " + text);
        return mfc::IDOK;
    });
    mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
    rightClick(gain, ID_INSTANCE_INFO);
    mfc::setBoxPresenter(nullptr);
    mfc::Seams::configureWith("dov", "OK", std::nullopt);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Gain.1: Module ID:   0x0106\nInstance ID: 1\n", 0), 0u) << boxes[0];

    // A new instance of the same module, selected; then the context instance removed.
    rightClick(gain, ID_INSTANCE_CREATE_NEW);
    // Number 1 is taken by the gain itself, so the new instance gets number 2. The selection moves
    // to it from the old one.
    CInstance* made = top.Find(0x106, 2, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->m_selected);
    EXPECT_FALSE(gain->m_selected);
    rightClick(gain, ID_INSTANCE_REMOVE);
    EXPECT_EQ(top.Find(0x106, 1, true), nullptr);
    EXPECT_NE(top.Find(0x106, 2, true), nullptr);
    // The removed instance was the context instance, so the view must have dropped its pointer to
    // it.
    EXPECT_EQ(view().contextInstance(), nullptr);
    EXPECT_FALSE(view().busy());
}

// Every entry as the user sees it: text, id, separator, greyed and checked, in order.
TEST_F(CanvasEditTest, ContextMenuEntriesFollowTheInstance) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* dac = add(0x104, 1, 480, 120);
    CInstance* gain = add(0x106, 1, 840, 120);
    std::vector<std::string> shown;
    // Returning 0 chooses nothing, so opening a menu changes no instance. Differences between the
    // cases come from their own preparation alone.
    mfc::setPopupPresenter([&](const mfc::Menu& menu) {
        shown.clear();
        for (const auto& item : menu.items()) {
            std::string entry = item.separator ? std::string("----") : item.text + " " + std::to_string(item.id);
            if (item.popup) entry += " >";
            if (!item.enabled) entry += " (grey)";
            if (item.checked) entry += " [x]";
            shown.push_back(entry);
        }
        return 0u;
    });
    const std::vector<std::string> common{"Help 32804", "Info 32805", "Create New Instance 32820",
                                          "Remove Instance 32821"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The cases share three instances and run in order: each plain state must come before the one
    // that sets the bypass or creates the RSMX instance, because nothing is undone in between.
    const struct {
        const char* what;
        CInstance* inst;
        std::function<void()> before;
        std::vector<std::string> entries;
    } cases[] = {
        {"inputs only", dac, [] {}, common},
        {"inputs and outputs", gain, [] {}, with({"Bypass 32834"})},
        {"bypassed", gain, [&] { gain->m_bypass = true; }, with({"Bypass 32834 [x]"})},
        {"sampling rates", adc, [] {}, with({"RSMX 32841"})},
        {"its RSMX instance made", adc, [&] { adc->CreateRsmxInstance(); }, with({"RSMX 32841 [x]"})},
    };
    for (const auto& c : cases) {
        c.before();
        // The preparation can change what is shown, so the box is laid out anew before its point
        // is taken.
        layout();
        shown.clear();
        const GraphPoint at = body(c.inst);
        send({ViewMouse::RightDown, 0, at.x, at.y});
        send({ViewMouse::RightUp, 0, at.x, at.y});
        EXPECT_EQ(shown, c.entries) << c.what;
        EXPECT_EQ(view().contextInstance(), c.inst) << c.what;
    }
}

// A right press on a wire probes the output that feeds it, here output index 2, sent as number 3.
// The meter and its timer live until the release. The timer is fired by hand, so the test does not
// depend on real time.
TEST_F(CanvasEditTest, LevelMeterOnAWire) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* gain = add(0x106, 1, 480, 120);
    gain->m_inputs[1]->ConnectTo(adc->m_outputs[2].get());
    layout();
    const auto& points = gain->m_inputs[1]->m_wire.points;
    const GraphPoint onWire{(points[0].x + points[1].x) / 2, points[0].y};
    device.calls.clear();
    send({ViewMouse::RightDown, 0, onWire.x, onWire.y});
    EXPECT_EQ(device.calls, std::vector<std::string>{"probe " + hex(MakeSourceSpec(0x103, 1, 3))});
    EXPECT_TRUE(view().meterActive);
    EXPECT_TRUE(view().timerActive(kMeterTimer));
    EXPECT_EQ(view().meterX, onWire.x);
    view().fireTimer(kMeterTimer);
    EXPECT_EQ(view().meterLevel, -24);
    send({ViewMouse::RightUp, 0, onWire.x, onWire.y});
    EXPECT_FALSE(view().meterActive);
    EXPECT_FALSE(view().timerActive(kMeterTimer));
    EXPECT_EQ(device.calls.back(), "stop probe");

    // A probe the device refuses leaves the meter off.
    device.probeResult = 1;
    // The wire is the same as before, so the device's answer is the one difference. Neither the
    // meter nor its timer may start, as no reading would follow.
    send({ViewMouse::RightDown, 0, onWire.x, onWire.y});
    EXPECT_FALSE(view().meterActive);
    EXPECT_FALSE(view().timerActive(kMeterTimer));
}

// A command that rebuilds the graph between two events (Remove All, a load) leaves the view
// holding pointers to what has gone: the next events must not follow them.
TEST_F(CanvasEditTest, EventsAfterTheGraphWentReachNothingOfIt) {
    CInstance* adc = add(0x103, 1, 120, 120);
    CInstance* gain = add(0x106, 1, 480, 120);
    gain->m_inputs[0]->ConnectTo(adc->m_outputs[0].get());
    gain->m_inputs[0]->m_wireState = 0;  // not the selected wire: it shows the hover
    layout();
    const auto& points = gain->m_inputs[0]->m_wire.points;
    const GraphPoint onWire{(points[0].x + points[1].x) / 2, points[0].y};
    send({ViewMouse::Move, 0, onWire.x, onWire.y});
    ASSERT_EQ(view().editState().hoverWire, gain->m_inputs[0].get());
    ASSERT_EQ(gain->m_inputs[0]->m_wireState, 1);
    // The view now holds two pointers into the graph: the hovered wire's input and the channel the
    // drag started from. Both are put in place before the graph is taken away.
    send({ViewMouse::LeftDown, 0, port(*gain->m_inputs[1]).x, port(*gain->m_inputs[1]).y});
    ASSERT_EQ(view().editMode(), kModeConnect);

    // As in add(), the flag marks the change as part of a load rather than an edit by the user.
    gGraph.loading = true;
    top.RemoveInstances(true, true);
    gGraph.loading = false;
    // This lets go of what the list still holds of the removed instances. From here adc, gain and
    // points must not be used; onWire is a copy and stays valid.
    top.m_removed.clear();
    send({ViewMouse::Move, mfc::MK_LBUTTON, onWire.x, onWire.y});
    send({ViewMouse::LeftUp, 0, onWire.x, onWire.y});
    EXPECT_EQ(view().editState().dragChannel, nullptr);
    EXPECT_EQ(view().editState().hoverWire, nullptr);
    view().sendKey(mfc::VK_DELETE);
    EXPECT_EQ(view().editMode(), kModeIdle);
}

// ---- keys and the zoom -------------------------------------------------------------------------------

TEST_F(CanvasEditTest, ZoomStaysWithinItsLimits) {
    // A step multiplies or divides the zoom by 1.1. One step in and one out come back to 1 within
    // rounding, which is why these checks use EXPECT_DOUBLE_EQ.
    view().sendKey(mfc::VK_OEM_PLUS);
    EXPECT_DOUBLE_EQ(gAppInfo.zoom, 1.1);
    EXPECT_EQ(frame.paneText(4), "Zoom: 110%");
    view().sendWheel(-120, mfc::MK_CONTROL, 10, 10);
    EXPECT_DOUBLE_EQ(gAppInfo.zoom, 1.0);
    EXPECT_EQ(frame.paneText(4), "Zoom: 100%");
    // Without Ctrl the wheel scrolls and leaves the zoom.
    view().sendWheel(-120, 0, 10, 10);
    EXPECT_DOUBLE_EQ(gAppInfo.zoom, 1.0);
    // The upper limit is 18 steps, so the last seven of the 25 presses have no effect: 1.1 to the
    // power of 18 is about 5.56, shown as 556%.
    for (int i = 0; i < 25; ++i) view().sendKey(mfc::VK_OEM_PLUS);
    EXPECT_DOUBLE_EQ(gAppInfo.zoom, std::pow(1.1, 18));
    EXPECT_EQ(frame.paneText(4), "Zoom: 556%");
    // The repeated steps may leave a rounding error, so the exact limit is set before the exact
    // comparison. At the limit the command still counts as handled but leaves the zoom alone.
    gAppInfo.zoom = std::pow(1.1, 18);
    EXPECT_TRUE(view().onCommand(ID_ZOOM_IN));
    EXPECT_EQ(gAppInfo.zoom, std::pow(1.1, 18));
    // From 18 steps above 1 to 18 below takes 36 steps, so four of the 40 fall on the lower limit,
    // about 0.18.
    for (int i = 0; i < 40; ++i) view().onCommand(ID_ZOOM_OUT);
    EXPECT_DOUBLE_EQ(gAppInfo.zoom, std::pow(1.1, -18));
    EXPECT_EQ(frame.paneText(4), "Zoom: 18%");
}

// The same arrow keys do two things, depending on whether a box is selected. Each half also checks
// that the other effect stayed away: scrolling leaves the box where it was, and moving the box
// leaves the scroll position at 0.
TEST_F(CanvasEditTest, ArrowsMoveTheSelectionOrScroll) {
    CInstance* gain = add(0x106, 1, 120, 120);
    // Nothing selected: the arrows and page keys scroll.
    view().sendKey(mfc::VK_DOWN);
    EXPECT_EQ(view().scrollY(), 60);
    view().sendKey(mfc::VK_HOME);
    EXPECT_EQ(view().scrollX(), 0);
    EXPECT_EQ(view().scrollY(), 0);
    EXPECT_EQ(gain->m_position, (GraphPoint{120, 120}));

    const GraphPoint at = body(gain);
    send({ViewMouse::LeftDown, 0, at.x, at.y});
    send({ViewMouse::LeftUp, 0, at.x, at.y});
    view().sendKey(mfc::VK_RIGHT);
    view().sendKey(mfc::VK_UP);
    // An arrow moves the box by one grid step of 12: right from 120 to 132, up from 120 to 108.
    EXPECT_EQ(gain->m_position, (GraphPoint{132, 108}));
    EXPECT_EQ(view().scrollY(), 0);
    // A key posts a mouse move; it runs from the event loop.
    mfc::pumpEvents();
    EXPECT_EQ(gain->m_position, (GraphPoint{132, 108}));
}

// ---- the equaliser's label -----------------------------------------------------------------------------

TEST_F(CanvasEditTest, EqualiserLabelOpensItsDesigner) {
    EditEqLink link;
    SetEqDesignerLink(&link);
    CInstance* eq = add(0x212, 1, 120, 120);
    eq->m_createParameter = 0x105;  // five bands, two channels
    ASSERT_FALSE(eq->m_kolvFileName.empty());
    const GraphPoint at{eq->m_label.screen.left + 10, eq->m_label.screen.top + 5};
    send({ViewMouse::LeftDown, 0, at.x, at.y});
    send({ViewMouse::LeftUp, 0, at.x, at.y});
    // Unlike an ordinary label, this one opens the document hidden and asks for no read of it, so
    // the list holds exactly one entry. The designer window is what the user gets to see.
    EXPECT_EQ(kolvane.other, std::vector<std::string>{"open hidden " + eq->m_kolvFilePath});
    const auto& windows = view().editState().eqWindows;
    // The windows are kept by instance number, here 1. The second press must find this entry and
    // not replace it, which the comparison of the pointers at the end shows.
    ASSERT_EQ(windows.count(1), 1u);
    CEqDesignerWnd* window = windows.at(1);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->caption(), "PEQ Designer Instance 1");
    EXPECT_TRUE(eq->m_documentOpen);
    ASSERT_FALSE(link.documents.empty());
    // The designer reads its watch items by the document's file name, while the open request above
    // uses the full path.
    EXPECT_EQ(link.documents.front(), eq->m_kolvFileName);
    // A second press shows the same window again.
    send({ViewMouse::LeftDown, 0, at.x, at.y});
    send({ViewMouse::LeftUp, 0, at.x, at.y});
    EXPECT_EQ(view().editState().eqWindows.at(1), window);
}

}  // namespace
