// Kolvane's documents as a whole: the program itself (started as a process, or run in this process
// on the headless kit, whose clock then moves only as a test lets it) with the real document
// reader, the Tcl binding and the watch fixture library. A graphic document opens and saves as it
// was arranged, new items keep their free places, the automatic read runs from the first pass of a
// document that was just opened, saved item windows come back, a file is open in one document
// whatever path names it, the close event runs once, and a paste never drops sub-items unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kolv/interface_kinds.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "kolvane/subsystems.h"
#include "platform/dde/client.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/win/process.h"
#include "testing/i2c_socket_sim/register_device.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "testing/support/test_files.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace {

using kolvtest::env;
using kolvtest::readFile;
using kolvtest::writeFile;

std::string rectText(const kolv::LongRect& r) {
    if (r.empty) return "empty";
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

// A document file: the root element's attributes, then its content.
std::string document(const std::string& attributes, const std::string& content) {
    return "<?xml version=\"1.0\" ?>\n<Kolvane " + attributes + ">\n" + content + "</Kolvane>\n";
}

// A script element of the given triggers, one line element per line.
std::string script(const std::string& triggers, const std::vector<std::string>& lines) {
    std::string text = "<script " + triggers + ">";
    for (const std::string& line : lines) text += "<line>" + line + "</line>";
    return text + "</script>\n";
}

// Script lines that note an event in the I2C log and save the whole log to the file, so that the
// file counts every run of the script in the program.
std::vector<std::string> logged(const std::string& word, const std::string& file) {
    return {"set logWindow on", "logMessage " + word, "saveLogWindow {" + file + "}"};
}

int occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// A graphic document of two items at their places: a register, and a group whose sub-item is
// shown in the graphic view and hidden in the list view.
const std::string kGraphic = document(
    "viewAsList=\"false\" editMode=\"false\"",
    "<watchItem watchType=\"8-Bit I2C Register\" readMode=\"onRequest\"><name>reg</name>"
    "<freeRect top=\"200\" left=\"50\" bottom=\"220\" right=\"250\"/></watchItem>\n"
    "<watchItem watchType=\"Watch Integer\" showListChilds=\"false\" showFreeChilds=\"true\"><name>group</name>"
    "<freeRect top=\"300\" left=\"60\" bottom=\"360\" right=\"400\"/>"
    "<watchItem watchType=\"Watch Integer\"><name>inner</name></watchItem></watchItem>\n");

class Documents : public ::testing::Test {
protected:
    Documents() {
        std::filesystem::create_directories(libraries);
        std::filesystem::copy_file(env("KOLV_DAL_FIXTURES") + "/watch.dal", libraries + "/watch.dal");
    }

    // The Kolvane program as a process, headless, on the documents; it ends by itself (through
    // its scripted input, or right after start-up without one).
    int runKolvane(const std::vector<std::string>& documents, const std::string& input = "") {
        std::vector<std::string> argv = {env("KOLV_BIN_DIR") + "/Kolvane"};
        argv.insert(argv.end(), documents.begin(), documents.end());
        argv.insert(argv.end(), {"-L", libraries + "/"});
        win::SpawnOptions options;
        options.workingDir = hermetic.root();
        options.extraEnv = {"KOLV_KIT_BACKEND=headless"};
        if (input.empty()) {
            options.extraEnv.push_back("KOLV_QUIT_AFTER_STARTUP=1");
        } else {
            writeFile(hermetic.path("input.txt"), input);
            options.extraEnv.push_back("KOLV_KIT_INPUT=" + hermetic.path("input.txt"));
        }
        win::Process kolvane;
        if (win::Process::start(argv, kolvane, options) != 0) return -1;
        if (kolvane.wait(60000) != win::WaitResult::Exited) return -2;
        return kolvane.exitCode();  // a leak or a crash under the sanitizers gives another code
    }

    // The program in this process, as main() runs it, on the documents. Once its start-up is over
    // `then` runs; the kit's clock moves only as it lets it (kit.runFor). Then the program is
    // closed as its user closes it, and `closed` sees the kit as the program left it.
    void runInProcess(const std::vector<std::string>& documents, const std::function<void(kolv::KOLVApp&)>& then,
                      const std::function<void(kit::App&)>& closed = {}) {
        kit::App kit(kit::makeHeadlessBackend());
        kit_ = &kit;
        kolv::KitMessageSink sink;
        kolv::setMessageSink(&sink);
        kolv::installSubsystems();
        auto* app = new kolv::KOLVApp;
        std::vector<std::string> args = {env("KOLV_BIN_DIR") + "/Kolvane"};
        args.insert(args.end(), documents.begin(), documents.end());
        args.insert(args.end(), {"-L", libraries + "/"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        app->setArguments(static_cast<int>(argv.size()), argv.data());
        afterStartUp([&] {
            then(*app);
            kit.requestClose();
        });
        app->run(static_cast<int>(argv.size()), argv.data(), 1000, 1001);
        if (closed) closed(kit);
        delete kolv::gApplication;
        kolv::setMessageSink(nullptr);
        kit_ = nullptr;
    }

    // Runs fn once the task's create event (the start-up, which pumps events) is over.
    void afterStartUp(std::function<void()> fn) {
        kit_->post([this, fn] {
            if (kolv::gApplication && kolv::gApplication->inTaskEvent()) {
                afterStartUp(fn);
                return;
            }
            fn();
        });
    }

    static std::string tcl(const std::string& text) {
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), kolv::kTclOk)
            << text << ": " << kolv::tclResult();
        return kolv::tclResult();
    }

    static std::vector<kolv::KOLVDocument*> documents(kolv::KOLVApp& app) {
        std::vector<kolv::KOLVDocument*> out;
        const kolv::ObjectList* list = app.getChildList();
        for (std::int32_t i = 1; list && i <= list->count(); ++i)
            if (auto* d = dynamic_cast<kolv::KOLVDocument*>(list->at(i))) out.push_back(d);
        return out;
    }

    // The open document of a file of that name; null when none is open.
    static kolv::KOLVDocument* named(kolv::KOLVApp& app, const std::string& name) {
        for (kolv::KOLVDocument* d : documents(app))
            if (d->fileSpec.name == name) return d;
        return nullptr;
    }

    static kolv::WatchObj* item(kolv::BaseObj* parent, int index) {
        return dynamic_cast<kolv::WatchObj*>(parent ? parent->getNthChild(index - 1, kolv::kTagWatch) : nullptr);
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string libraries = hermetic.path("dal");
    kit::App* kit_ = nullptr;
    // What the program in this process leaves behind (the offline switch, the libraries, the
    // items' defaults) goes with the test.
    kolv::ScopedFrameworkState framework_;
    kolv::ScopedBusState bus_;
    kolv::ScopedItemsState items_;
};

// An interface object that notes whose preferences were asked for.
class PreferencesProbe final : public kolv::Interface {
public:
    PreferencesProbe(std::vector<kolv::InterfaceKind>& asked, kolv::InterfaceKind kind) : asked_(asked), kind_(kind) {}
    kolv::ErrorCode init() override { return kolv::ERR_NONE; }
    kolv::ErrorCode configure() override {
        asked_.push_back(kind_);
        return kolv::ERR_NONE;
    }
    kolv::ErrorCode read(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t, std::uint8_t*) override {
        return kolv::ERR_NONE;
    }
    kolv::ErrorCode write(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t, std::uint8_t*) override {
        return kolv::ERR_NONE;
    }
    void getErrorText(char* buffer, std::int16_t size) override { copyErrorText("", buffer, size); }

private:
    std::vector<kolv::InterfaceKind>& asked_;
    kolv::InterfaceKind kind_;
};

std::vector<std::string> entries(const kit::Control* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->entryCount(); ++i) out.push_back(list->entry(i));
    return out;
}

// Every list of interface kinds as users know it, in the running program: the I2C menu's
// preferences commands, each opening its own kind's settings; the default-interface and
// switch-interfaces dialogs' lists; the names an item accepts.
TEST_F(Documents, TheInterfaceKindsKeepTheirMenuRowsListsAndObjects) {
    runInProcess({}, [&](kolv::KOLVApp& app) {
        ASSERT_FALSE(documents(app).empty());
        kolv::KOLVDocument* doc = documents(app)[0];
        ASSERT_NE(doc->kitWindow(), nullptr);
        const kit::MenuTree& bar = doc->kitWindow()->menuBar();
        const auto i2c = std::find_if(bar.begin(), bar.end(), [](const kit::MenuEntry& e) { return e.text == "&I2C"; });
        ASSERT_NE(i2c, bar.end());
        std::vector<std::pair<int, std::string>> preferences;
        bool after = false;
        for (const kit::MenuEntry& e : i2c->children) {
            if (after && e.isSeparator()) break;
            if (after) preferences.emplace_back(e.tag, e.text);
            after = after || e.tag == kolv::kCmdDefaultInterface;
        }
        EXPECT_EQ(preferences, (std::vector<std::pair<int, std::string>>{{1031, "I2C COM Preferences..."},
                                                                         {1032, "I2C Board Preferences..."},
                                                                         {1034, "LPT Preferences..."},
                                                                         {1035, "Interface DLL Preferences..."},
                                                                         {1036, "I2C USB Preferences..."},
                                                                         {1054, "I2C ECP Preferences..."}}));

        std::vector<kolv::InterfaceKind> asked;
        for (const kolv::InterfaceKind kind : {0, 1, 2, 3, 5, 8})
            kolv::busState().interfaces[kind] = std::make_unique<PreferencesProbe>(asked, kind);
        for (const auto& [command, text] : preferences) doc->onCommand(command, false, false);
        EXPECT_EQ(asked, (std::vector<kolv::InterfaceKind>{2, 5, 1, 0, 3, 8}));

        std::vector<std::string> defaults, from, to;
        kit_->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            defaults = entries(w.control(kolv::kDefaultInterfaceList));
            kit::simulate::click(*w.control(kolv::kDialogCancel));
        }));
        doc->onCommand(kolv::kCmdDefaultInterface, false, false);
        const std::vector<std::string> kinds = {"Interface DLL", "I2C LPT",   "I2C COM",
                                                "I2C USB",       "I2C Board", "I2C ECP"};
        EXPECT_EQ(defaults, kinds);
        kit_->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            from = entries(w.control(kolv::kSwitchFromList));
            to = entries(w.control(kolv::kSwitchToList));
            kit::simulate::click(*w.control(kolv::kDialogCancel));
        }));
        doc->onCommand(kolv::kCmdSwitchInterfaces, false, false);
        std::vector<std::string> expected = {"Any Interface", "Default Interface"};
        expected.insert(expected.end(), kinds.begin(), kinds.end());
        EXPECT_EQ(from, expected);
        expected.erase(expected.begin());
        EXPECT_EQ(to, expected);

        // Items know the same six kinds.
        std::vector<std::string> itemKinds;
        for (int i = 0; kolv::interfaceListText(i) != nullptr; ++i) itemKinds.emplace_back(kolv::interfaceListText(i));
        EXPECT_EQ(itemKinds, kinds);
    });
}

// Every kind the dialogs offer lives on: "Default Interface..." to "I2C ECP" and "Switch
// Interfaces..." to "I2C Board" and "I2C ECP" are what the next start and the saved document hold,
// and a document naming either kind reaches that kind's object.
TEST_F(Documents, EveryOfferedInterfaceKindSurvivesTheSaveAndARestart) {
    const std::string path = hermetic.path("kinds.kolv");
    writeFile(path,
              document("viewAsList=\"true\"",
                       "<watchItem watchType=\"Watch Integer\" I2CInterface=\"I2C Board\"><name>a</name></watchItem>\n"
                       "<watchItem watchType=\"Watch Integer\" I2CInterface=\"Default\"><name>b</name></watchItem>\n"
                       "<watchItem watchType=\"Watch Integer\" I2CInterface=\"I2C LPT\"><name>c</name></watchItem>\n"
                       "<watchItem watchType=\"Watch Integer\" I2CInterface=\"I2C ECP\"><name>d</name></watchItem>\n"));
    auto chosen = [](int list, int entry) {
        return kit::DialogAnswer::actOnModal([list, entry](kit::Window& w) {
            kit::simulate::select(*w.control(list), entry);
            kit::simulate::click(*w.control(kolv::kDialogOk));
        });
    };
    // "Any", "Default", then the six kinds in the table's order.
    auto switched = [](int from, int to) {
        return kit::DialogAnswer::actOnModal([from, to](kit::Window& w) {
            kit::simulate::select(*w.control(kolv::kSwitchFromList), from);
            kit::simulate::select(*w.control(kolv::kSwitchToList), to - 1);
            kit::simulate::click(*w.control(kolv::kDialogOk));
        });
    };
    kolv::programState().defaultInterfaceKind = 1;
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::KOLVDocument* doc = documents(app)[0];
        kolv::WatchObj* a = item(doc, 1);
        kolv::WatchObj* d = item(doc, 4);
        ASSERT_TRUE(a && d);
        ASSERT_EQ(a->usedInterfaceKind, kolv::kTeskKind);
        ASSERT_EQ(d->usedInterfaceKind, kolv::kEcpKind);
        for (const kolv::WatchObj* o : {a, d}) {
            const kolv::Interface* reached =
                kolv::interfaceForKind(o->usedInterfaceKind, kolv::programState().defaultInterfaceKind);
            EXPECT_NE(reached, nullptr);
            EXPECT_EQ(reached, kolv::busState().interfaces[o->usedInterfaceKind].get());
        }
        kit_->dialogScript().push(chosen(kolv::kDefaultInterfaceList, 5));
        doc->onCommand(kolv::kCmdDefaultInterface, false, false);
        kit_->dialogScript().push(switched(1, 6));  // Default to I2C Board
        doc->onCommand(kolv::kCmdSwitchInterfaces, false, false);
        kit_->dialogScript().push(switched(3, 7));  // I2C LPT to I2C ECP
        doc->onCommand(kolv::kCmdSwitchInterfaces, false, false);
        EXPECT_EQ(doc->writeFile(nullptr), 0);
    });
    const std::string saved = readFile(path);
    EXPECT_EQ(occurrences(saved, "I2CInterface=\"I2C Board\""), 2) << saved;
    EXPECT_EQ(occurrences(saved, "I2CInterface=\"I2C ECP\""), 2) << saved;
    EXPECT_EQ(occurrences(saved, "I2CInterface=\"\""), 0) << saved;

    // The next start, as a process: the stored default is the one an item on "Default" reads
    // through (the same answer as an item naming "I2C ECP"), and the items keep their kinds.
    const std::string out = hermetic.path("kinds.txt");
    const std::string probe = hermetic.path("probe.kolv");
    writeFile(probe, document("viewAsList=\"true\"",
                              script("triggerOnOpen=\"true\"",
                                     {"set f [open {" + out + "} w]",
                                      "foreach i {byDefault byName} {tellObj watchItem $i; puts $f [readValue]; "
                                      "endTellObj}",
                                      "foreach i {a b c d} {tellObj watchItem $i of document \"kinds.kolv\"; "
                                      "puts $f $interface; endTellObj}",
                                      "close $f"}) +
                                  "<watchItem watchType=\"8-Bit I2C Register\" fromField=\"0xa0\" "
                                  "I2CInterface=\"Default\"><name>byDefault</name></watchItem>\n"
                                  "<watchItem watchType=\"8-Bit I2C Register\" fromField=\"0xa0\" "
                                  "I2CInterface=\"I2C ECP\"><name>byName</name></watchItem>\n"));
    ASSERT_EQ(runKolvane({path, probe}), 0);
    const std::vector<std::string> lines = kolvtest::fileLines(out);
    ASSERT_EQ(lines.size(), 6u) << readFile(out);
    EXPECT_EQ(lines[0], lines[1]) << "the default is I2C ECP";
    EXPECT_NE(lines[0].find("Can't execute readValue."), std::string::npos) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"I2C Board", "I2C Board", "I2C ECP", "I2C ECP"}));
}

// The reproducer as a user meets it: a second document's open script opens the graphic document
// and saves it under another name. The copy holds the places and both expansion states as read.
TEST_F(Documents, AGraphicDocumentOpenedAndSavedByAScriptKeepsItsPlaces) {
    writeFile(hermetic.path("g.kolv"), kGraphic);
    writeFile(
        hermetic.path("s.kolv"),
        document("viewAsList=\"true\"", script("triggerOnOpen=\"true\"",
                                               {"openDocument g.kolv", "tellObj document \"g.kolv\"",
                                                "saveDocument as {" + hermetic.path("out.kolv") + "}", "endTellObj"})));
    ASSERT_EQ(runKolvane({hermetic.path("s.kolv")}), 0);
    const std::string saved = readFile(hermetic.path("out.kolv"));
    EXPECT_NE(saved.find("<freeRect top=\"200\" left=\"50\" bottom=\"220\" right=\"250\"/>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<freeRect top=\"300\" left=\"60\" bottom=\"360\" right=\"400\"/>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("showFreeChilds=\"true\" showListChilds=\"false\""), std::string::npos) << saved;
}

// Opened, a graphic document lays its items out where they were saved; new items take a free place
// that survives the switch to the list view and back, and so do both expansion states; saved
// unchanged, the file holds the same rectangles.
TEST_F(Documents, AGraphicDocumentShowsItsPlacesAndNewItemsKeepTheirs) {
    const std::string path = hermetic.path("g.kolv");
    writeFile(path, kGraphic);
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::KOLVDocument* doc = documents(app)[0];
        kolv::WatchObj* reg = item(doc, 1);
        kolv::WatchObj* group = item(doc, 2);
        ASSERT_TRUE(reg && group);
        EXPECT_EQ(reg->record.display.inListLayout, 0) << "laid out as a free item, not as a list row";
        EXPECT_EQ(rectText(reg->destRect), "200,50,220,250");
        EXPECT_EQ(rectText(reg->frame), "200,50,220,250");
        EXPECT_TRUE(group->flags & kolv::kObjShowsChildren) << "the graphic view's state";

        // A new item from a script: its place at once, kept through the list view and back.
        tcl("tellObj document \"g.kolv\"; addWatchItem fresh; endTellObj");
        kolv::WatchObj* fresh = item(doc, 1);
        ASSERT_TRUE(fresh && fresh->firstName() == std::string("fresh"));
        const std::string place = rectText(fresh->freeRect);
        EXPECT_NE(place, "empty");
        EXPECT_EQ(rectText(fresh->destRect), place);
        EXPECT_EQ(fresh->record.display.inListLayout, 0);

        doc->onCommand(kolv::kCmdViewAsList, false, false);
        ASSERT_EQ(doc->viewAsList, 1);
        EXPECT_FALSE(group->flags & kolv::kObjShowsChildren) << "the list view's state";
        doc->onCommand(kolv::kCmdViewAsList, false, false);
        ASSERT_EQ(doc->viewAsList, 0);
        EXPECT_EQ(rectText(fresh->destRect), place);
        EXPECT_EQ(rectText(reg->destRect), "200,50,220,250");
        EXPECT_TRUE(group->flags & kolv::kObjShowsChildren);

        // An item added in the list view has its place for the graphic view too.
        doc->onCommand(kolv::kCmdViewAsList, false, false);
        tcl("tellObj document \"g.kolv\"; addWatchItem listed; endTellObj");
        kolv::WatchObj* listed = item(doc, 4);
        ASSERT_TRUE(listed && listed->firstName() == std::string("listed"));
        const std::string listedPlace = rectText(listed->freeRect);
        EXPECT_NE(listedPlace, "empty");
        doc->onCommand(kolv::kCmdViewAsList, false, false);
        EXPECT_EQ(rectText(listed->destRect), listedPlace);

        // Saved and read again: every place as it was.
        ASSERT_EQ(doc->writeFile(nullptr), 0);
        const std::string saved = readFile(path);
        for (const char* rect : {"top=\"200\" left=\"50\" bottom=\"220\" right=\"250\"",
                                 "top=\"300\" left=\"60\" bottom=\"360\" right=\"400\""})
            EXPECT_NE(saved.find(std::string("<freeRect ") + rect + "/>"), std::string::npos) << saved;
    });
}

// Free places count from the window's top edge, so an item saved at top 30 starts just below the
// tool bar: it is drawn there and found there by clicks, in the edit mode and by a value edit, also
// after its properties dialog has been accepted. An item dragged up stops there too, one beyond the
// window's bottom is laid out once the window grows over it, and saved again the file holds the
// places.
TEST_F(Documents, AGraphicItemIsDrawnHitAndMovedWhereItsPlaceSays) {
    const std::string path = hermetic.path("top.kolv");
    writeFile(path,
              document("viewAsList=\"false\" editMode=\"false\"",
                       "<watchItem watchType=\"8-Bit I2C Register\" readMode=\"onRequest\" writeable=\"true\">"
                       "<name>top</name><freeRect top=\"30\" left=\"10\" bottom=\"49\" right=\"310\"/></watchItem>\n"
                       "<watchItem watchType=\"8-Bit I2C Register\" readMode=\"onRequest\"><name>below</name>"
                       "<freeRect top=\"60\" left=\"10\" bottom=\"79\" right=\"310\"/></watchItem>\n"
                       "<watchItem watchType=\"8-Bit I2C Register\" readMode=\"onRequest\"><name>far</name>"
                       "<freeRect top=\"600\" left=\"10\" bottom=\"619\" right=\"310\"/></watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::KOLVDocument* doc = documents(app)[0];
        kolv::WatchObj* top = item(doc, 1);
        ASSERT_TRUE(top && doc->kitWindow());
        kit::Window& window = *doc->kitWindow();
        ASSERT_EQ(doc->getClientTop(), 30) << "the area below the tool bar";
        kit_->setRecordDrawing(true);

        // Where the item's name is drawn, and where the window finds it.
        const auto nameDrawnAt = [&]() -> std::optional<kit::Point> {
            window.clearRecorded();
            doc->redraw();
            window.update();
            for (const kit::DrawOp& op : window.recorded())
                if (op.kind == kit::DrawKind::text && op.text == "top" && !op.points.empty()) return op.points[0];
            return std::nullopt;
        };
        const auto check = [&](const char* when) {
            EXPECT_EQ(rectText(top->freeRect), "30,10,49,310") << when;
            EXPECT_EQ(rectText(top->frame), "30,10,49,310") << when;
            const std::optional<kit::Point> name = nameDrawnAt();
            ASSERT_TRUE(name.has_value()) << when << ": the item is drawn";
            EXPECT_GT(name->v, 30) << when;
            EXPECT_LT(name->v, 49) << when;
            // A click on the value opens the edit over the item's row.
            const kit::Point value{35, 200};
            kit::simulate::mouse(window, kit::EventType::mouseDown, value);
            kit::simulate::mouse(window, kit::EventType::mouseUp, value);
            ASSERT_NE(doc->getTextEdit(), nullptr) << when;
            const kit::Rect edit = doc->getTextEdit()->rect();
            EXPECT_GE(edit.top, 30) << when;
            EXPECT_LE(edit.bottom, 49) << when;
            kit::simulate::key(window, kit::key::escape);
            // In the edit mode a click at the place selects the item.
            doc->onCommand(kolv::kCmdEditMode, false, false);
            kit::simulate::mouse(window, kit::EventType::mouseDown, kit::Point{32, 100});
            kit::simulate::mouse(window, kit::EventType::mouseUp, kit::Point{32, 100});
            EXPECT_TRUE(top->flags & kolv::kObjSelected) << when;
            doc->onCommand(kolv::kCmdEditMode, false, false);
        };
        check("as read");

        kit_->dialogScript().push(kit::DialogAnswer::actOnModal(
            [](kit::Window& dialog) { kit::simulate::click(*dialog.control(kolv::props::kOk)); }));
        EXPECT_EQ(top->openProperties(nullptr, doc), 1);
        check("after its properties dialog");

        // Dragged up in the edit mode, an item stops just below the tool bar.
        kolv::WatchObj* below = item(doc, 2);
        ASSERT_NE(below, nullptr);
        doc->onCommand(kolv::kCmdEditMode, false, false);
        kit::simulate::mouse(window, kit::EventType::mouseDown, kit::Point{65, 100});
        kit::simulate::mouse(window, kit::EventType::mouseMove, kit::Point{5, 200});
        kit::simulate::mouse(window, kit::EventType::mouseUp, kit::Point{5, 200});
        doc->onCommand(kolv::kCmdEditMode, false, false);
        EXPECT_EQ(rectText(below->freeRect), "30,110,49,410");
        EXPECT_EQ(rectText(below->frame), "30,110,49,410");

        kolv::WatchObj* far = item(doc, 3);
        ASSERT_NE(far, nullptr);
        const kit::Rect r = window.rect();
        window.setRect(kit::Rect::sized(kit::Left{r.left}, kit::Top{r.top}, kit::Width{r.width()}, kit::Height{700}));
        EXPECT_EQ(rectText(far->frame), "600,10,619,310");

        ASSERT_EQ(doc->writeFile(nullptr), 0);
        for (const char* place : {"top=\"30\" left=\"10\" bottom=\"49\" right=\"310\"",
                                  "top=\"30\" left=\"110\" bottom=\"49\" right=\"410\""})
            EXPECT_NE(readFile(path).find(std::string("<freeRect ") + place + "/>"), std::string::npos) << place;
    });
}

// An open script switches the automatic read on: the fast item is read through the library from
// the first pass on, for two seconds of the kit's clock.
TEST_F(Documents, AutoReadSwitchedOnByTheOpenScriptReadsFromTheFirstPass) {
    const std::string path = hermetic.path("auto.kolv");
    writeFile(path,
              document("viewAsList=\"true\"",
                       script("triggerOnOpen=\"true\"", {"set offlineI2C on", "set autoRead on"}) +
                           "<watchItem watchType=\"Watch Integer\" active=\"true\" readMode=\"fast\" fromField=\"0x0\">"
                           "<name>level</name>" +
                           script("triggerOnRead=\"true\"", {"incr ::reads", "readValue", "set ::last $value"}) +
                           "</watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        EXPECT_EQ(documents(app)[0]->autoRead, 1);
        // Counted from here: the start-up itself took some of the kit's time.
        const auto readsSoFar = [] { return std::stoi(tcl("expr {[info exists ::reads] ? $::reads : 0}")); };
        const int before = readsSoFar();
        kit_->runFor(2000);
        const int reads = readsSoFar() - before;
        // A pass every 10 ms of the kit's clock, each reading the fast item the fast-read count
        // (8) times.
        EXPECT_EQ(reads, 200 * 8) << "from the first pass on";
        EXPECT_EQ(tcl("set ::last"), tcl("set ::reads")) << "each read reached the library";
    });
}

// An item whose sub-items had a window of their own: saved with "TRUE", read back as a window.
TEST_F(Documents, ASavedItemWindowComesBack) {
    const std::string path = hermetic.path("w.kolv");
    writeFile(path, document("viewAsList=\"true\"",
                             "<watchItem watchType=\"Watch Integer\" inOwnWindow=\"TRUE\"><name>panel</name>"
                             "<watchItem watchType=\"Watch Integer\"><name>knob</name></watchItem></watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::WatchObj* panel = item(documents(app)[0], 1);
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(panel->kitWindow(), nullptr);
        // Saved under another name and closed, then opened from the copy.
        tcl("tellObj document \"w.kolv\"; saveDocument as {" + hermetic.path("copy.kolv") +
            "}; closeDocument; endTellObj");
        EXPECT_NE(readFile(hermetic.path("copy.kolv")).find("inOwnWindow=\"TRUE\""), std::string::npos);
        tcl("openDocument {" + hermetic.path("copy.kolv") + "}");
        ASSERT_EQ(documents(app).size(), 1u);
        EXPECT_EQ(documents(app)[0]->fileSpec.name, "copy.kolv");
        kolv::WatchObj* again = item(documents(app)[0], 1);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again->kitWindow(), nullptr);
    });
}

// The lines where two texts differ, each as "-old" and "+new".
std::string lineChanges(const std::string& before, const std::string& after) {
    std::istringstream a(before), b(after);
    std::string changes, x, y;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(a, x));
        const bool moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return changes;
        if (x != y || moreA != moreB) changes += "-" + (moreA ? x : "") + "\n+" + (moreB ? y : "") + "\n";
        if (!moreA) x.clear();
        if (!moreB) y.clear();
    }
}

// Every type of the two data libraries, the built-in library and the fixture.
const std::vector<std::string> kTevoTypes = {"TEVO_32bit_Memory",
                                             "TEVO_32bit_Register",
                                             "TEVO_Port",
                                             "TEVO_Jump",
                                             "TEVO_Select_Module",
                                             "TEVO_Set_Base_Pointer",
                                             "TEVO_16bit_Memory_short",
                                             "TEVO_32bit_Memory_short",
                                             "TEVO_16bit_Msk_Mem_short",
                                             "TEVO_16bit_Module",
                                             "TEVO_32bit_Module",
                                             "TEVO_16bit_Msk_Module",
                                             "TEVO_64bit_PMemory",
                                             "TEVO_Instance",
                                             "TEVO_Download",
                                             "TEVO_16bit_Flash_RD",
                                             "TEVO_32bit_Flash_RD",
                                             "TEVO_Flash_Access",
                                             "TEVO_Error_Display",
                                             "TEVO_Init_File",
                                             "TEVO_Export_File",
                                             "TEVO_Symbol_File"};
const std::vector<std::string> kBitregTypes = {"BREG_8Bit_Register",        "BREG_16Bit_Register",
                                               "BREG_24Bit_Register",       "BREG_32Bit_Register",
                                               "BREG_8Bit_ShadowRegister",  "BREG_16Bit_ShadowRegister",
                                               "BREG_24Bit_ShadowRegister", "BREG_32Bit_ShadowRegister",
                                               "BREG_Int_Parameter",        "BREG_Float_Parameter",
                                               "BREG_String_Parameter",     "BREG_BitSlice",
                                               "BREG_GetBitSlice",          "BREG_SetBitSlice",
                                               "BREG_APISetBitSlice",       "BREG_Init_File",
                                               "BREG_Init_Button",          "BREG_Info_File"};
const std::vector<std::string> kPlainTypes = {"Comment",    "8-Bit I2C Register", "Picture from File", "Launch a File",
                                              "Watch Name", "Watch Integer",      "Watch Double",      "Watch String",
                                              "Watch Enum", "Watch Array"};

// An item whose document names no display kind, or one its type does not offer, is drawn as its
// type allows, for every type: a download is a button. The saved document names the kind drawn
// where it named none, and keeps a kind it named: saved again after a reopen, it is the same.
TEST_F(Documents, AnItemWithoutAKindGetsOneItsTypeAllows) {
    for (const char* library : {"tevo.dal", "bitreg.dal"})
        std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/" + library, libraries + "/" + library);
    std::vector<std::string> types = kTevoTypes;
    types.insert(types.end(), kBitregTypes.begin(), kBitregTypes.end());
    types.insert(types.end(), kPlainTypes.begin(), kPlainTypes.end());
    std::string content;
    for (const std::string& type : types)
        content += "<watchItem fromField=\"0x10\" toField=\"0x80\" watchType=\"" + type + "\"><name>" + type +
                   "</name></watchItem>\n";
    // A kind the type does not offer, named before and after the type, with a setting of its own.
    content +=
        "<watchItem displayType=\"dump\" watchType=\"TEVO_Download\"><name>before</name></watchItem>\n"
        "<watchItem watchType=\"TEVO_Download\" displayType=\"scrollbar\" length=\"120\"><name>after</name>"
        "</watchItem>\n";
    const std::string path = hermetic.path("kinds.kolv");
    writeFile(path, document("viewAsList=\"true\"", content));
    const int button = kolv::displayKindFromPropertyText("button");
    auto checkDrawn = [&](kolv::KOLVDocument* doc, int first, int last) {
        for (int i = first; i <= last; ++i) {
            kolv::WatchObj* o = item(doc, i);
            ASSERT_NE(o, nullptr);
            std::string name;
            o->getName(name);
            SCOPED_TRACE(name);
            ASSERT_NE(o->dataLibrary, nullptr);
            std::uint32_t codes[4] = {};
            ASSERT_EQ(o->dataLibrary->info(o->typeIndex, nullptr, codes, nullptr), 0);
            const kolv::KindListing allowed = kolv::StdDisplay::listKinds(codes, -1);
            EXPECT_NE(std::find(allowed.kinds, allowed.kinds + allowed.count, o->displayKind),
                      allowed.kinds + allowed.count)
                << "drawn as " << kolv::displayKindPropertyText(o->displayKind);
            if (name == "TEVO_Download" || name == "before" || name == "after") {
                EXPECT_EQ(o->displayKind, button);
            }
        }
    };
    const int count = static_cast<int>(types.size()) + 2;
    std::string saved;
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        checkDrawn(documents(app)[0], 1, count);
        tcl("tellObj document \"kinds.kolv\"; saveDocument; closeDocument; endTellObj");
        saved = readFile(path);
        tcl("openDocument {" + path + "}");
        ASSERT_EQ(documents(app).size(), 1u);
        checkDrawn(documents(app)[0], count - 1, count);
        tcl("tellObj document \"kinds.kolv\"; saveDocument; endTellObj");
        EXPECT_EQ(lineChanges(saved, readFile(path)), "");
    });
    auto element = [&](const std::string& name) {
        const std::size_t end = saved.find("<name>" + name + "</name>");
        const std::size_t at = saved.rfind("<watchItem", end);
        return end == std::string::npos || at == std::string::npos ? std::string() : saved.substr(at, end - at);
    };
    EXPECT_NE(element("TEVO_Download").find("displayType=\"button\""), std::string::npos) << saved;
    EXPECT_NE(element("before").find("displayType=\"dump\""), std::string::npos) << saved;
    EXPECT_NE(element("after").find("displayType=\"scrollbar\""), std::string::npos) << saved;
    EXPECT_NE(element("after").find("length=\"120\""), std::string::npos) << saved;
}

// A settings import that fails tells a script why, not only that the data library failed.
TEST_F(Documents, AFailedSettingsImportGivesTheLibrarysReason) {
    std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/tevo.dal", libraries + "/tevo.dal");
    const std::string path = hermetic.path("import.kolv");
    writeFile(path, document("viewAsList=\"true\"",
                             "<watchItem sideField=\"2\" toField=\"0x80\" watchType=\"TEVO_Export_File\">"
                             "<name>missing.wini</name></watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp&) {
        const std::string said = tcl(
            "tellObj watchItem \"missing.wini\" of document \"import.kolv\"; set r [writeValue]; endTellObj; set r");
        const std::string head = "Can't execute writeValue. DAL Error: ";
        EXPECT_EQ(said.rfind(head, 0), 0u) << said;
        // The library's own words: the file it could not read.
        EXPECT_NE(said.find("missing.wini", head.size()), std::string::npos) << said;
    });
}

// A document of every type of tevo.dal, bitreg.dal, the built-in library and the fixture, saved,
// opened from the copy and saved again, gives the same bytes both times: masks left empty, lines
// written before the type, items made or retyped while the document was open, a button, the
// graphic view's places and scroll.
TEST_F(Documents, EveryTypeSavedOpenedAndSavedAgainGivesTheSameFile) {
    for (const char* library : {"tevo.dal", "bitreg.dal"})
        std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/" + library, libraries + "/" + library);
    // Items of the types, with the fields, in the writer's order: the line count before the type,
    // the display after it.
    const auto items = [](const std::vector<std::string>& types, const std::string& fields,
                          const std::string& display = "") {
        std::string text;
        int n = 0;
        for (const std::string& type : types)
            text += "<watchItem " + fields + " nLines=\"2\" watchType=\"" + type + "\" " + display + "><name>item" +
                    std::to_string(++n) + "</name></watchItem>\n";
        return text;
    };
    std::string kinds;
    for (const char* kind : {"dump", "plot", "bit", "scrollbar", "button", "popup menu", "radio buttons", "check boxes",
                             "group box", "bit checkbox"})
        kinds += items({"BREG_8Bit_Register", "TEVO_16bit_Module", "Watch Integer"},
                       "columns=\"1\" fromField=\"0x010044\" toField=\"0x80120212\" extra1Field=\"0xffff\"",
                       std::string("displayType=\"") + kind + "\"");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"tevo.kolv", document("viewAsList=\"true\" verticalScroll=\"0\"",
                               items(kTevoTypes, "fromField=\"0x010044\" toField=\"0x80120212\" extra2Field=\"0x0\""))},
        {"tevo-masks.kolv", document("viewAsList=\"true\"", items(kTevoTypes,
                                                                  "fromField=\"0x010044\" toField=\"0x80120212\" "
                                                                  "extra1Field=\"0xff00\" sideField=\"1\""))},
        {"bitreg.kolv", document("viewAsList=\"true\"", items(kBitregTypes, "fromField=\"0x10\" toField=\"0x50\""))},
        {"plain.kolv", document("viewAsList=\"true\"", items(kPlainTypes, "fromField=\"0x10\" toField=\"0x12\""))},
        {"kinds.kolv", document("viewAsList=\"true\"", kinds)},
        {"graphic.kolv", document("viewAsList=\"false\" verticalScroll=\"0\"",
                                  items(kPlainTypes, "fromField=\"0x10\"") +
                                      "<watchItem watchType=\"Launch a File\"><name>button</name>"
                                      "<freeRect top=\"0\" left=\"0\" bottom=\"0\" right=\"0\"/></watchItem>\n")},
    };
    runInProcess({}, [&](kolv::KOLVApp&) {
        for (const auto& c : cases)
            for (const std::string shown : {"", " -hideWindow"}) {
                SCOPED_TRACE(c.name + shown);
                writeFile(hermetic.path(c.name), c.content);
                const std::string path = hermetic.path(c.name);
                const std::string tell = std::string("tellObj document \"") + c.name + "\"; ";
                tcl("openDocument {" + path + "}" + shown);
                // Made and retyped while the document is open.
                tcl(tell + "addWatchItem fresh; endTellObj");
                tcl(std::string("tellObj watchItem \"fresh\" of document \"") + c.name +
                    "\"; set toField 0x80120212; set fromField 0x010046; set watchType \"TEVO_16bit_Module\"; "
                    "endTellObj");
                tcl(std::string("tellObj watchItem \"item2\" of document \"") + c.name +
                    "\"; set watchType \"TEVO_32bit_Module\"; endTellObj");
                tcl(tell + "saveDocument; closeDocument; endTellObj");
                const std::string saved = readFile(path);
                tcl("openDocument {" + path + "}" + shown);
                tcl(tell + "saveDocument; closeDocument; endTellObj");
                EXPECT_EQ(lineChanges(saved, readFile(path)), "");
            }
    });
}

// The simulated devices behind one interface kind: the TEVO processor and a register device, each
// at its own address; tevo.dal's batch announcements (device 0) are taken as an adapter takes them.
class SimulatedDevices final : public kolv::Interface {
public:
    SimulatedDevices(tevosim::TevoProcessor& tevo, i2csim::RegisterDevice& registers)
        : tevo_(tevo), registers_(registers) {}
    kolv::ErrorCode init() override { return kolv::ERR_NONE; }
    kolv::ErrorCode configure() override { return kolv::ERR_NONE; }
    kolv::ErrorCode read(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                         std::uint8_t* data) override {
        const std::span<const std::uint8_t> subAddress(sub, sub != nullptr ? static_cast<std::size_t>(subLength) : 0);
        const std::span<std::uint8_t> out(data, data != nullptr ? static_cast<std::size_t>(dataLength) : 0);
        i2csim::I2cDeviceModel* device = at(address);
        return address == 0 || (device != nullptr && device->read(address, subAddress, out)) ? kolv::ERR_NONE
                                                                                             : kolv::ERR_LPT_INTERFACE;
    }
    kolv::ErrorCode write(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                          std::uint8_t* data) override {
        std::vector<std::uint8_t> bytes(sub, sub + (sub != nullptr ? subLength : 0));
        if (data != nullptr) bytes.insert(bytes.end(), data, data + dataLength);
        i2csim::I2cDeviceModel* device = at(address);
        return address == 0 || (device != nullptr && device->write(address, bytes)) ? kolv::ERR_NONE
                                                                                    : kolv::ERR_LPT_INTERFACE;
    }
    void getErrorText(char* buffer, std::int16_t size) override { copyErrorText("no acknowledge", buffer, size); }

private:
    i2csim::I2cDeviceModel* at(std::uint8_t address) {
        if (address == tevo_.address()) return &tevo_;
        if (address == registers_.address()) return &registers_;
        return nullptr;
    }
    tevosim::TevoProcessor& tevo_;
    i2csim::RegisterDevice& registers_;
};

// What an item hands its library and what the library made of it: the fields as the item keeps
// them (the script's get), the record's fields, texts and side after the bind, its format and text.
std::string boundRecord(kolv::WatchObj& item) {
    std::string out;
    for (const char* field : {"fromField", "toField", "extra1Field", "extra2Field"}) {
        std::string given;
        item.getProperty(field, given);
        out += std::string(field) + "=" + given + " ";
    }
    const kolv::ItemRecord& r = item.record.item;
    const char* texts[] = {r.fromFieldText, r.toFieldText, r.extra1FieldText, r.extra2FieldText};
    const std::uint32_t numbers[] = {r.fromField, r.toField, r.extra1Field, r.extra2Field};
    char line[128];
    for (int f = 0; f < 4; ++f) {
        std::snprintf(line, sizeof line, "[%s 0x%x] ", texts[f] != nullptr ? texts[f] : "-", numbers[f]);
        out += line;
    }
    std::snprintf(line, sizeof line, "side %d format 0x%08x bound %d ", r.sideField, r.valueFormat, item.isBound());
    return out + line + std::string(r.text, strnlen(r.text, sizeof r.text));
}

// Where a bound item's value lives on a simulated device, as a word of the item's width there.
struct DevicePlace {
    std::function<std::uint32_t()> get;
    std::function<void(std::uint32_t)> set;
    bool readsDevice = true;  // false: the type answers from its shadow
};

// One item of the round trip: its element's attributes as the document gives them, and what the
// device should show.
struct RoundTripItem {
    std::string name;
    std::string type;
    std::vector<std::pair<std::string, std::string>> attributes;  // in the element's order
    std::optional<DevicePlace> device;
    std::uint32_t mask = 0;  // the bits of the device word the item shows (0: it does not bind)
    bool plot = false;
};

std::uint32_t lowestBitShift(std::uint32_t mask) {
    return mask == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(mask));
}

std::string hexText(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The items of one type: its fields as values, each field in turn absent, at 0 and as "0x0", the
// mask narrower and wider than the type, and the signed side; the line count before the type in
// every other item, after it in the rest. Each item has a place of its own on the device.
struct TypeSetup {
    int maskField = -1;        // the field that masks the value (1 toField, 2 extra1Field); -1 none
    int width = 32;            // bits of the type's device word
    bool wideRefused = false;  // a mask wider than the type does not bind
    // fromField and toField of item n (toField is overridden when it is the mask).
    std::function<std::pair<std::string, std::string>(int n)> address;
    std::function<std::optional<DevicePlace>(int n)> place;  // none: no value on a device
};

std::vector<RoundTripItem> itemsOfType(const std::string& type, const TypeSetup& setup, int& serial) {
    static const char* const kFields[] = {"fromField", "toField", "extra1Field", "extra2Field"};
    const std::uint32_t all = setup.width == 32 ? 0xFFFFFFFFu : (1u << setup.width) - 1;
    const struct {
        std::uint32_t narrower;
        const char* wider;
    } masks[] = {{0x3C, "0x1ff"}, {0x0FF0, "0xffff0000"}, {0x0FFFF0, "0x1ffffff"}, {0x00FFFF00, "0x1ffffffff"}};
    const auto& m = masks[setup.width / 8 - 1];
    struct Variant {
        std::string name;
        int field;  // the field given otherwise, -1 none
        std::optional<std::string> text;
        std::uint32_t mask;  // the bits of the device word the item shows; 0: no device check
        bool side = false;
    };
    std::vector<Variant> variants = {{"values", -1, std::nullopt, all}};
    for (int f = 0; f < 4; ++f) {
        // Without its address the item has no place of its own on the device.
        const bool address = f == 0 || (f == 1 && setup.maskField != 1);
        for (const char* text : {"", "0", "0x0"})
            variants.push_back({std::string(kFields[f]) + " " + (*text ? text : "absent"), f,
                                *text ? std::optional<std::string>(text) : std::nullopt, address ? 0 : all});
    }
    if (setup.maskField >= 0) {
        variants.push_back({"mask narrower", setup.maskField, hexText(m.narrower), m.narrower});
        variants.push_back({"mask wider", setup.maskField, m.wider, setup.wideRefused ? 0 : all});
    }
    variants.push_back({"signed", -1, std::nullopt, 0, true});

    std::vector<RoundTripItem> out;
    for (const Variant& v : variants) {
        const int n = serial++;
        RoundTripItem item;
        item.name = type + " " + v.name;
        item.type = type;
        const auto [from, to] = setup.address(n);
        std::optional<std::string> given[4] = {from, to, std::string("0x50"), std::string("0x10")};
        if (setup.maskField >= 0) given[setup.maskField] = hexText(all);
        if (v.field >= 0) given[v.field] = v.text;
        const bool lineFirst = n % 2 == 0;
        if (lineFirst) item.attributes.emplace_back("nLines", "3");
        if (v.side) item.attributes.emplace_back("sideField", "1");
        for (int f = 0; f < 4; ++f)
            if (given[f]) item.attributes.emplace_back(kFields[f], *given[f]);
        item.attributes.emplace_back("I2CInterface", "I2C LPT");
        item.attributes.emplace_back("watchType", type);
        if (!lineFirst) item.attributes.emplace_back("nLines", "3");
        if (v.mask != 0) {
            item.device = setup.place(n);
            item.mask = v.mask;
        }
        out.push_back(item);
    }
    return out;
}

// Every type of tevo.dal and bitreg.dal, each field absent, at 0, as "0x0" and as a value, the mask
// narrower, equal and wider than the type, the line count before and after the type: opened, saved
// and opened again, each item hands its library what it handed it before and the library makes the
// same of it; the second save is the first; the masks and texts given are written as given and the
// line count is the display's. Then each item's write reaches the simulated device with the value
// typed, in the bits its mask gives (all of them when it gives none), and its read shows what the
// device holds. Every document the project ships, opened and saved, is the same file.
TEST_F(Documents, EveryFieldOfEveryTypeRoundTripsAndReachesTheDevice) {
    for (const char* library : {"tevo.dal", "bitreg.dal"})
        std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/" + library, libraries + "/" + library);
    tevosim::TevoProcessor processor;
    // tevo.dal takes a build it has not read for one below 855, whose port words go the other way.
    processor.setFirmwareBuild(854);
    processor.addInstance(0x0212, 1, 2, 2);
    i2csim::RegisterDevice registers(0x50, 2, 0x10000);
    const auto reg16 = [&processor](std::uint16_t address) { return processor.reg(0x0212, 1, address).value_or(0); };
    const auto moduleWord = [&](std::uint32_t address, int width) {
        return DevicePlace{[=] {
                               const auto a = static_cast<std::uint16_t>(address);
                               return width == 16 ? reg16(a) : reg16(a) | std::uint32_t{reg16(a + 2)} << 16;
                           },
                           [=, &processor](std::uint32_t w) {
                               const auto a = static_cast<std::uint16_t>(address);
                               processor.setReg(0x0212, 1, a, static_cast<std::uint16_t>(w));
                               if (width == 32) processor.setReg(0x0212, 1, a + 2, static_cast<std::uint16_t>(w >> 16));
                           }};
    };
    // The processor's types by where their value lives (module registers of the instance the
    // module types select, memory, IHB registers, ports, program memory); the others round-trip only.
    const auto tevoSetup = [&](const std::string& type) {
        TypeSetup s;
        s.maskField = 2;
        s.width = type.find("16bit") != std::string::npos ? 16 : 32;
        const bool module = type.find("Module") != std::string::npos && type != "TEVO_Select_Module";
        s.address = [module](int n) {
            const std::uint32_t place = 0x100 + 4 * static_cast<std::uint32_t>(n);
            return std::pair{hexText(module ? 0x010000 | place : place), std::string(module ? "0x80120212" : "0x8012")};
        };
        s.place = [](int) { return std::optional<DevicePlace>(); };
        const auto at = [](int n) { return 0x100 + 4 * static_cast<std::uint32_t>(n); };
        if (module || type == "TEVO_16bit_Memory_short" || type == "TEVO_32bit_Memory_short" ||
            type == "TEVO_16bit_Msk_Mem_short") {
            s.place = [=](int n) { return std::optional(moduleWord(at(n), s.width)); };
        } else if (type == "TEVO_32bit_Memory") {
            s.place = [&, at](int n) {
                return std::optional(DevicePlace{[&, a = at(n)] { return processor.memoryWord(a); },
                                                 [&, a = at(n)](std::uint32_t w) { processor.setMemoryWord(a, w); }});
            };
        } else if (type == "TEVO_32bit_Register") {
            s.place = [&, at](int n) {
                return std::optional(DevicePlace{[&, a = at(n)] { return processor.ihbRegister(a); },
                                                 [&, a = at(n)](std::uint32_t w) { processor.setIhbRegister(a, w); }});
            };
        } else if (type == "TEVO_Port") {
            // Port numbers are six bits: one of the low ports per item, away from the SPI engine's.
            s.address = [](int n) { return std::pair{hexText(1 + n % 0x20), std::string("0x8012")}; };
            s.place = [&](int n) {
                const auto port = static_cast<std::uint8_t>(1 + n % 0x20);
                return std::optional(DevicePlace{[&, port] { return processor.port(port).first; },
                                                 [&, port](std::uint32_t w) { processor.setPort(port, w, 0); }});
            };
        } else if (type == "TEVO_64bit_PMemory") {
            s.maskField = -1;
            s.place = [&, at](int n) {
                return std::optional(DevicePlace{
                    [&, a = at(n)] { return static_cast<std::uint32_t>(processor.programWord(a) >> 32); },
                    [&, a = at(n)](std::uint32_t w) { processor.setProgramWord(a, std::uint64_t{w} << 32); }});
            };
        } else {
            s.maskField = -1;
        }
        return s;
    };
    // The register device's types: registers and shadow registers of 8 to 32 bits at two-byte
    // sub-addresses, their mask in toField; the others round-trip only.
    const auto bitregSetup = [&](const std::string& type) {
        TypeSetup s;
        s.address = [](int n) {
            return std::pair{hexText(0x500100 + 4 * static_cast<std::uint32_t>(n)), std::string("0x10")};
        };
        s.place = [](int) { return std::optional<DevicePlace>(); };
        const bool shadow = type.find("ShadowRegister") != std::string::npos;
        if (type.find("Bit_Register") == std::string::npos && !shadow) return s;
        s.maskField = 1;
        s.width = std::stoi(type.substr(5));
        s.wideRefused = s.width < 32;
        s.place = [&, bytes = s.width / 8, shadow](int n) {
            const std::size_t sub = 0x100 + 4 * static_cast<std::size_t>(n);
            return std::optional(DevicePlace{[&, sub, bytes] {
                                                 std::uint32_t w = 0;
                                                 for (int i = 0; i < bytes; ++i)
                                                     w = w << 8 | registers.memory()[sub + i];
                                                 return w;
                                             },
                                             [&, sub, bytes](std::uint32_t w) {
                                                 std::vector<std::uint8_t> b;
                                                 for (int i = bytes - 1; i >= 0; --i) b.push_back(w >> (8 * i) & 0xFF);
                                                 registers.fill(sub, b);
                                             },
                                             !shadow});
        };
        return s;
    };

    runInProcess({}, [&](kolv::KOLVApp& app) {
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<SimulatedDevices>(processor, registers);
        struct RoundTripDocument {
            std::string name;
            std::vector<RoundTripItem> items;
        } docs[] = {{"tevo-round.kolv", {}}, {"bitreg-round.kolv", {}}};
        int serial = 0;
        for (const kolv::DataTypeList* l = kolv::gDataTypeLists.get(); l != nullptr; l = l->next()) {
            const bool tevo = l->fileName() == "tevo.dal";
            if (!tevo && l->fileName() != "bitreg.dal") continue;
            auto& items = docs[tevo ? 0 : 1].items;
            for (int t = 0; t < l->typeCount(); ++t) {
                const std::string type = l->getTypeName(t);
                for (RoundTripItem& item : itemsOfType(type, tevo ? tevoSetup(type) : bitregSetup(type), serial))
                    items.push_back(std::move(item));
            }
            // A plot takes five lines below its name, whatever the document said.
            RoundTripItem plot;
            plot.name = l->getTypeName(0) + " plot";
            plot.type = l->getTypeName(0);
            plot.attributes = {{"nLines", "6"}, {"watchType", plot.type}, {"displayType", "plot"}};
            plot.plot = true;
            items.push_back(plot);
            // A type no library knows makes its display after the element: one line, wherever the
            // element put its count.
            for (const bool first : {true, false}) {
                RoundTripItem unknown;
                unknown.name = std::string("pause ") + (first ? "lines first" : "lines last");
                unknown.attributes = {{"watchType", "BREG_Pause"}};
                unknown.attributes.insert(first ? unknown.attributes.begin() : unknown.attributes.end(),
                                          {"nLines", "2"});
                items.push_back(unknown);
            }
        }
        ASSERT_GT(docs[0].items.size(), 22u * 14);
        ASSERT_GT(docs[1].items.size(), 20u * 14);

        for (const RoundTripDocument& d : docs) {
            SCOPED_TRACE(d.name);
            std::string content;
            for (const RoundTripItem& item : d.items) {
                content += "<watchItem";
                for (const auto& [attribute, value] : item.attributes)
                    content += " " + attribute + "=\"" + value + "\"";
                content += "><name>" + item.name + "</name></watchItem>\n";
            }
            const std::string path = hermetic.path(d.name);
            writeFile(path, document("viewAsList=\"true\"", content));
            const std::string tell = "tellObj document \"" + d.name + "\"; ";
            const auto bound = [&] {
                std::vector<std::string> records;
                if (kolv::KOLVDocument* doc = named(app, d.name))
                    for (int i = 1; item(doc, i) != nullptr; ++i) records.push_back(boundRecord(*item(doc, i)));
                return records;
            };

            tcl("openDocument {" + path + "}");
            const std::vector<std::string> opened = bound();
            ASSERT_EQ(opened.size(), d.items.size());
            tcl(tell + "saveDocument; closeDocument; endTellObj");
            const std::string saved = readFile(path);
            tcl("openDocument {" + path + "}");
            const std::vector<std::string> reopened = bound();
            ASSERT_EQ(reopened.size(), d.items.size());
            for (std::size_t i = 0; i < d.items.size(); ++i) EXPECT_EQ(reopened[i], opened[i]) << d.items[i].name;
            tcl(tell + "saveDocument; endTellObj");
            EXPECT_EQ(lineChanges(saved, readFile(path)), "");

            // The fields as given, the display's line count.
            kolv::XmlTree root;
            ASSERT_EQ(kolv::readXmlText(saved, &root), 0);
            std::size_t n = 0;
            for (kolv::XmlObj* e = root->firstChild(); e != nullptr; e = e->next()) {
                if (!e->isElement() || e->name() != "watchItem") continue;
                ASSERT_LT(n, d.items.size());
                const RoundTripItem& item = d.items[n++];
                for (const auto& [attribute, value] : item.attributes) {
                    if (attribute == "nLines") {
                        EXPECT_STREQ(e->getAttributeValue("nLines"), item.plot ? "5" : "1") << item.name;
                    } else if (attribute.find("Field") != std::string::npos) {
                        EXPECT_STREQ(e->getAttributeValue(attribute.c_str()), value.c_str()) << item.name;
                    }
                }
            }
            EXPECT_EQ(n, d.items.size());

            // The value typed reaches the device in the item's bits, and the read shows the device.
            ASSERT_TRUE(processor.write(0x40, std::array<std::uint8_t, 5>{0x12, 0xFE, 0x02, 0x12, 0x01}));
            for (const RoundTripItem& item : d.items) {
                if (!item.device) continue;
                SCOPED_TRACE(item.name);
                const std::uint32_t shift = lowestBitShift(item.mask);
                const std::uint32_t typed = 0x5AC3A5C3u & (item.mask >> shift);
                const std::string tellItem = "tellObj watchItem \"" + item.name + "\" of document \"" + d.name + "\"; ";
                EXPECT_EQ(
                    tcl(tellItem + "set value " + std::to_string(typed) + "; set r [writeValue]; endTellObj; set r"),
                    "TRUE");
                EXPECT_EQ(item.device->get(), typed << shift);
                const std::uint32_t held = 0x3C96E10F;
                item.device->set(held);
                const std::uint32_t shown = item.device->readsDevice ? (held & item.mask) >> shift : typed;
                EXPECT_EQ(tcl(tellItem + "readValue; set v $value; endTellObj; set v"), std::to_string(shown));
            }
            tcl(tell + "closeDocument; endTellObj");
        }

        // The project's documents as they stand: opened and saved, each gives the same file. Kept
        // out: documents that hold what the program does not read (a cut-off file, a comment), and
        // the hand-written fixture of the reader's corrections (values out of range, old spellings).
        std::vector<std::filesystem::path> shipped;
        const std::filesystem::path source = env("KOLV_SOURCE_DIR");
        for (auto it = std::filesystem::recursive_directory_iterator(source); it != decltype(it)(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
                it.disable_recursion_pending();
            } else if (it->path().extension() == ".kolv") {
                shipped.push_back(it->path());
            }
        }
        std::sort(shipped.begin(), shipped.end());
        ASSERT_GT(shipped.size(), 30u);
        int kept = 0;
        for (std::size_t i = 0; i < shipped.size(); ++i) {
            const std::string text = readFile(shipped[i].string());
            const std::string name = shipped[i].filename().string();
            SCOPED_TRACE(std::filesystem::relative(shipped[i], source).string());
            const std::string folder = hermetic.path("shipped" + std::to_string(i));
            std::filesystem::create_directories(folder);
            const std::string path = folder + "/" + name;
            writeFile(path, text);
            tcl("openDocument {" + path + "}");
            bool whole = text.find("<!--") == std::string::npos &&
                         std::filesystem::relative(shipped[i], source) != "kolvane/items/tests/fixtures/items.kolv";
            for (kolv::KOLVDocument* doc : documents(app))
                if (doc->fileSpec.path() == path)
                    whole =
                        whole && doc->unknownContent.unknownElements == 0 && doc->unknownContent.unknownAttributes == 0;
            if (whole) {
                ++kept;
                kolv::gTcl.globalEval(kolv::gTclInterp,
                                      ("tellObj document \"" + name + "\"; saveDocument; endTellObj").c_str());
                EXPECT_EQ(lineChanges(text, readFile(path)), "");
            }
            kolv::gTcl.globalEval(kolv::gTclInterp,
                                  ("tellObj document \"" + name + "\"; closeDocument; endTellObj").c_str());
        }
        EXPECT_GT(kept, static_cast<int>(shipped.size()) / 2);
    });
}

// Radio buttons and check boxes made by a script, their labels given after their kind: the boxes
// are made for the labels at once, so the first save holds what opening the file again makes of
// it.
TEST_F(Documents, ScriptMadeChoiceItemsAreSavedAsTheirFileReopens) {
    std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/bitreg.dal", libraries + "/bitreg.dal");
    const std::string path = hermetic.path("choices.kolv");
    writeFile(path, document("viewAsList=\"true\"", ""));
    runInProcess({}, [&](kolv::KOLVApp& app) {
        tcl("openDocument {" + path + "}");
        tcl("tellObj document \"choices.kolv\"; addWatchItem radio; addWatchItem boxes; endTellObj");
        for (const auto& [name, kind] : {std::pair{"radio", "radio buttons"}, std::pair{"boxes", "check boxes"}})
            tcl(std::string("tellObj watchItem \"") + name +
                "\" of document \"choices.kolv\"; set watchType BREG_8Bit_Register; set fromField 0x5010; "
                "set display \"" +
                kind +
                "\"; set dpyLabel(0) low; set dpyLabel(1) mid; set dpyLabel(2) high; "
                "endTellObj");
        kolv::KOLVDocument* doc = named(app, "choices.kolv");
        ASSERT_NE(doc, nullptr);
        for (int i : {1, 2}) {
            kolv::WatchObj* made = item(doc, i);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->record.display.nLines, 2) << made->firstName() << ": three labels in two columns";
        }
        tcl("tellObj document \"choices.kolv\"; saveDocument; closeDocument; endTellObj");
        const std::string saved = readFile(path);
        tcl("openDocument {" + path + "}");
        tcl("tellObj document \"choices.kolv\"; saveDocument; closeDocument; endTellObj");
        EXPECT_EQ(lineChanges(saved, readFile(path)), "");
    });
}

// Items a script adds to a graphic document opened again take places of their own, not those of
// the items the last session added where the cursor starts, and the window shows them at once.
TEST_F(Documents, ItemsAddedToAReopenedGraphicDocumentTakeFreePlaces) {
    const std::string path = hermetic.path("graphic.kolv");
    writeFile(path, document("viewAsList=\"false\"", ""));
    runInProcess({}, [&](kolv::KOLVApp& app) {
        for (const char* names : {"first second", "third fourth"}) {
            tcl("openDocument {" + path + "}");
            kolv::KOLVDocument* doc = named(app, "graphic.kolv");
            ASSERT_NE(doc, nullptr);
            ASSERT_NE(doc->kitWindow(), nullptr);
            kit_->runFor(50);  // the window drawn as opened
            tcl(std::string("tellObj document \"graphic.kolv\"; foreach n {") + names +
                "} {addWatchItem $n}; saveDocument; endTellObj");
            std::vector<kolv::WatchObj*> items;
            for (int i = 1; item(doc, i) != nullptr; ++i) items.push_back(item(doc, i));
            const kit::Rect dirty = doc->kitWindow()->invalidRect();
            for (kolv::WatchObj* added : {items[0], items[1]}) {
                kit::Rect shown;
                kolv::lrectToRct(&added->frame, &shown);
                EXPECT_TRUE(dirty.top <= shown.top && dirty.left <= shown.left && dirty.bottom >= shown.bottom &&
                            dirty.right >= shown.right)
                    << added->firstName() << " at " << rectText(added->frame) << " is not drawn";
            }
            for (std::size_t a = 0; a < items.size(); ++a)
                for (std::size_t b = a + 1; b < items.size(); ++b)
                    EXPECT_FALSE(kolv::lrectIntersect(nullptr, &items[a]->freeRect, &items[b]->freeRect))
                        << items[a]->firstName() << " " << rectText(items[a]->freeRect) << " and "
                        << items[b]->firstName() << " " << rectText(items[b]->freeRect);
            tcl("tellObj document \"graphic.kolv\"; closeDocument; endTellObj");
        }
    });
}

// The command line names one file four ways: it opens once (its open script runs once).
TEST_F(Documents, TheCommandLineOpensAFileOnceWhateverPathNamesIt) {
    const std::string opened = hermetic.path("opened.txt");
    std::filesystem::create_directories(hermetic.path("sub"));
    writeFile(hermetic.path("a.kolv"),
              document("viewAsList=\"true\"", script("triggerOnOpen=\"true\"", logged("opened", opened))));
    std::filesystem::create_symlink(hermetic.path("a.kolv"), hermetic.path("link.kolv"));
    ASSERT_EQ(runKolvane({hermetic.path("a.kolv"), hermetic.path("a.kolv"), hermetic.path("link.kolv"),
                          hermetic.path("sub/../a.kolv")}),
              0);
    EXPECT_EQ(occurrences(readFile(opened), "opened"), 1) << readFile(opened);
}

// File > Open and the script command openDocument find the document of a file already open (the
// same path, a link, another spelling) and bring it to the front; another file opens beside it.
TEST_F(Documents, OpenAndOpenDocumentBringTheOpenDocumentOfAFileToTheFront) {
    const std::string path = hermetic.path("a.kolv");
    writeFile(path, document("viewAsList=\"true\"", ""));
    writeFile(hermetic.path("b.kolv"), document("viewAsList=\"true\"", ""));
    std::filesystem::create_directories(hermetic.path("sub"));
    std::filesystem::create_symlink(path, hermetic.path("link.kolv"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::KOLVDocument* doc = documents(app)[0];
        kit::Window* window = doc->kitWindow();
        ASSERT_NE(window, nullptr);
        const struct {
            const char* dir;
            const char* name;
        } spellings[] = {{"", "a.kolv"}, {"", "link.kolv"}, {"sub/..", "a.kolv"}, {"/", "a.kolv"}};
        for (const auto& s : spellings) {
            const std::string dir = hermetic.root() + (*s.dir ? "/" : "") + s.dir;
            window->setIconic(true);
            kit_->dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(dir + "/" + s.name)));
            kit::simulate::command(*window, kolv::kCmdOpen);
            EXPECT_EQ(documents(app).size(), 1u) << "File > Open " << dir << " " << s.name;
            EXPECT_FALSE(window->isIconic()) << "File > Open " << dir << " " << s.name;

            window->setIconic(true);
            tcl("openDocument {" + dir + "/" + s.name + "}");
            EXPECT_EQ(documents(app).size(), 1u) << "openDocument " << dir << " " << s.name;
            EXPECT_FALSE(window->isIconic()) << "openDocument " << dir << " " << s.name;
        }
        // From a document's script the path is taken from its folder.
        tcl("tellObj document \"a.kolv\"; openDocument link; openDocument b; endTellObj");
        ASSERT_EQ(documents(app).size(), 2u);
        EXPECT_EQ(documents(app)[1]->fileSpec.name, "b.kolv");
    });
}

// "Log Window" is checked in every document window while the log shows: not while the log is kept
// with its window hidden, and also in a document opened after the log window.
TEST_F(Documents, TheLogWindowMarkFollowsWhetherTheLogShows) {
    for (const char* name : {"a.kolv", "b.kolv", "c.kolv"})
        writeFile(hermetic.path(name), document("viewAsList=\"true\"", ""));
    runInProcess({hermetic.path("a.kolv")}, [&](kolv::KOLVApp& app) {
        auto marks = [&] {
            std::string out;
            for (kolv::KOLVDocument* doc : documents(app)) {
                const kit::MenuEntry* entry = kit::findMenuEntry(doc->kitWindow()->menuBar(), kolv::kCmdLogWindow);
                out += entry && entry->isChecked() ? "x" : "-";
            }
            return out;
        };
        tcl("tellObj document \"a.kolv\"; set logWindow hidden; endTellObj");
        ASSERT_NE(kolv::gLogWindow, nullptr) << "the log is kept";
        EXPECT_EQ(marks(), "-") << "kept, not shown";
        tcl("openDocument {" + hermetic.path("b.kolv") + "}");
        EXPECT_EQ(marks(), "--") << "a document opened while the log is hidden";
        kit::simulate::command(*documents(app)[0]->kitWindow(), kolv::kCmdLogWindow);
        EXPECT_EQ(marks(), "xx");
        tcl("openDocument {" + hermetic.path("c.kolv") + "}");
        EXPECT_EQ(marks(), "xxx") << "a document opened after the log window";
        // The user closes the log.
        ASSERT_NE(kolv::gLogWindow, nullptr);
        kit::simulate::close(*kolv::gLogWindow->window());
        EXPECT_EQ(marks(), "---");
    });
}

// After Tile Windows, an item's properties and Item Position dialogs open over its own document.
TEST_F(Documents, AnItemsDialogsOpenOverItsDocument) {
    const std::string x = "<watchItem watchType=\"Watch Integer\"><name>x</name></watchItem>\n";
    writeFile(hermetic.path("a.kolv"), document("viewAsList=\"true\"", x));
    writeFile(hermetic.path("b.kolv"), document("viewAsList=\"true\"", x));
    runInProcess({hermetic.path("a.kolv"), hermetic.path("b.kolv")}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 2u);
        kit::simulate::command(*documents(app)[0]->kitWindow(), kolv::kCmdTile);
        auto overlap = [](const kit::Rect& a, const kit::Rect& b) {
            const kit::Rect common = a.intersected(b);
            return common.width() * common.height();
        };
        for (kolv::KOLVDocument* doc : documents(app)) {
            const kit::Rect owner = doc->kitWindow()->rect();
            const kit::Rect other = documents(app)[doc == documents(app)[0] ? 1 : 0]->kitWindow()->rect();
            kolv::WatchObj* x = item(doc, 1);
            ASSERT_NE(x, nullptr);
            std::vector<kit::Rect> shown;
            for (int i = 0; i < 2; ++i)
                kit_->dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
                    shown.push_back(w.rect());
                    w.endModal(0);
                }));
            x->openProperties();
            x->openPositionDialog();
            ASSERT_EQ(shown.size(), 2u);
            for (const kit::Rect& r : shown) {
                EXPECT_GT(overlap(r, owner), overlap(r, other))
                    << doc->fileSpec.name << ": the dialog at " << r.left << "," << r.top << ", its document at "
                    << owner.left << "," << owner.top << ", the other at " << other.left << "," << other.top;
            }
        }
    });
}

// The start-up window brings the first document up when its time is over, unless the user went to
// a window meanwhile: that window keeps the keys (typed into the edit a click opened there). Tcl
// starts once a process, so each case runs the program in a test of its own.
class StartUpWindow : public Documents {
protected:
    void run(bool clicked) {
        for (const char* name : {"a.kolv", "b.kolv"})
            writeFile(hermetic.path(name), document("viewAsList=\"true\"", ""));
        runInProcess({hermetic.path("a.kolv"), hermetic.path("b.kolv")}, [&](kolv::KOLVApp& app) {
            ASSERT_NE(app.splashWindow(), nullptr) << "the start-up window still shows";
            ASSERT_EQ(documents(app).size(), 2u);
            kit::Window& first = *documents(app)[0]->kitWindow();
            kit::Window& second = *documents(app)[1]->kitWindow();
            second.setFocus();
            if (clicked) {
                // The window manager gives the clicked window the focus; the click reaches it.
                kit::simulate::mouse(second, kit::EventType::mouseDown, kit::Point{100, 100});
                kit::simulate::mouse(second, kit::EventType::mouseUp, kit::Point{100, 100});
            }
            kit_->runFor(2500);
            EXPECT_EQ(app.splashWindow(), nullptr);
            EXPECT_EQ(kit_->focusWindow(), clicked ? &second : &first);
        });
    }
};

TEST_F(StartUpWindow, AWindowClickedMeanwhileKeepsTheKeys) { run(true); }
TEST_F(StartUpWindow, WithoutTheUserTheFirstDocumentComesUp) { run(false); }

// Closing the program once runs a document's close event once.
TEST_F(Documents, ClosingTheProgramRunsTheCloseEventOnce) {
    const std::string closed = hermetic.path("closed.txt");
    writeFile(hermetic.path("c.kolv"),
              document("viewAsList=\"true\"", script("triggerOnClose=\"true\"", logged("closed", closed))));
    ASSERT_EQ(runKolvane({hermetic.path("c.kolv")}, "100 close\n"), 0);
    EXPECT_EQ(occurrences(readFile(closed), "closed"), 1) << readFile(closed);
}

// A run without a user answers each box with its default button and says so on standard error: a
// document its open script changed is not saved at quit unasked.
TEST_F(Documents, ARunWithoutAUserAnswersTheDefaultButtonAndSaysWhat) {
    const std::string path = hermetic.path("m.kolv");
    const std::string text =
        document("viewAsList=\"true\"",
                 script("triggerOnOpen=\"true\"", {"tellObj watchItem x", "set dpyColor 7", "endTellObj"}) +
                     "<watchItem watchType=\"Watch Integer\"><name>x</name></watchItem>\n");
    writeFile(path, text);
    kolvtest::RunOptions options;
    options.workDir = hermetic.root();
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    const kolvtest::RunResult run =
        kolvtest::runProgram({env("KOLV_BIN_DIR") + "/Kolvane", path, "-L", libraries + "/"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(path), text) << "nobody asked to save it";
    EXPECT_NE(run.err.find("Kolvane box: Kolvane: Save the file 'm.kolv' before quitting?: answered Don't Save\n"),
              std::string::npos)
        << run.err;
}

// A document's item windows from its file stand in front of the document window, as it opens and
// when the start-up window brings the document up; the document keeps the keys.
TEST_F(Documents, ItemWindowsFromAFileOpenInFrontOfTheirDocument) {
    const std::string path = hermetic.path("w.kolv");
    writeFile(path, document("viewAsList=\"true\"",
                             "<watchItem watchType=\"Watch Integer\" inOwnWindow=\"TRUE\"><name>panel</name>"
                             "<watchItem watchType=\"Watch Integer\"><name>knob</name></watchItem></watchItem>\n"
                             "<watchItem watchType=\"Watch Integer\" inOwnWindow=\"TRUE\"><name>meters</name>"
                             "<watchItem watchType=\"Watch Integer\"><name>left</name></watchItem></watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        ASSERT_EQ(documents(app).size(), 1u);
        kolv::KOLVDocument* doc = documents(app)[0];
        const int document = doc->kitWindow()->id();
        std::vector<int> items;
        for (int i : {1, 2}) {
            kolv::WatchObj* owner = item(doc, i);
            ASSERT_TRUE(owner && owner->kitWindow());
            items.push_back(owner->kitWindow()->id());
        }
        auto inFront = [&] {
            const std::vector<int> order = kit::headlessBackend()->stackingOrder();
            const auto at = [&](int id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
            for (int id : items)
                if (at(id) >= static_cast<long>(order.size()) || at(id) < at(document)) return false;
            return true;
        };
        EXPECT_TRUE(inFront()) << "as the document opened";
        EXPECT_EQ(kit_->focusWindow(), doc->kitWindow());
        kit_->runFor(2500);  // the start-up window goes and brings the document up
        ASSERT_EQ(app.splashWindow(), nullptr);
        EXPECT_TRUE(inFront()) << "after the start-up window";
        EXPECT_EQ(kit_->focusWindow(), doc->kitWindow());
    });
}

// dov's link document and the documents it opened hidden (changed by its exports and writes, as
// dov sends them through the local service) are not offered at quit, so that no answer rewrites
// the installed link document; a document the user opened is still asked about.
TEST_F(Documents, QuittingDoesNotOfferTheDocumentsDovOpenedHidden) {
    std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/tevo.dal", libraries + "/tevo.dal");
    const std::string link = hermetic.path("dov/kolv_tevo_dov.kolv");
    std::filesystem::create_directories(hermetic.path("dov"));
    std::filesystem::copy_file(env("KOLV_BIN_DIR") + "/kolv_tevo_dov.kolv", link);
    const std::string module = hermetic.path("tmp/mod_I1.kolv");
    const std::string user = hermetic.path("user.kolv");
    std::filesystem::create_directories(hermetic.path("tmp"));
    const std::string gain = "<watchItem watchType=\"Watch Integer\"><name>gain</name></watchItem>\n";
    writeFile(module, document("viewAsList=\"true\"", gain));
    writeFile(user, document("viewAsList=\"true\"", gain));
    const std::string linkBefore = readFile(link), moduleBefore = readFile(module);

    runInProcess(
        {link, user},
        [&](kolv::KOLVApp& app) {
            const std::vector<std::string> servers = dde::findServers("Kolvane3");
            ASSERT_EQ(servers.size(), 1u);
            // dov's texts, from a thread of their own as dov's worker sends them; the loop serves them.
            const std::vector<std::string> texts = {
                "OpenKolvDocumentHidden \"mod_I1.kolv\" \"" + module + "\"",
                "tellObj watchItem \"gain\" of document \"mod_I1.kolv\"\n set extra2Field 0x10\n set value 5 \n "
                "writeValue"
                "\n set extra2Field 0x0\n endTellObj \n",
                "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + hermetic.path("saved.wini") +
                    "\" \"all_internal -SourceSelect\" \"scope_selected {" + module + "} no_header file_append\"",
            };
            std::vector<std::string> replies;
            std::atomic<bool> done{false};
            std::thread dov([&] {
                int error = 0;
                auto conversation = dde::Conversation::open(servers[0], "Kolvane3", "Tcl", 30000, error);
                for (const std::string& text : texts) {
                    dde::RequestResult result;
                    for (std::size_t at = 0; conversation && at < text.size(); at += 200) {
                        const bool last = at + 200 >= text.size();
                        result = conversation->request(text.substr(at, 200) + (last ? "" : "~"), 30000);
                    }
                    replies.push_back(result.status == dde::RequestResult::Status::Data ? result.value : "no data");
                }
                if (conversation) conversation->terminate(1000);
                done = true;
            });
            while (!done) {
                kit_->processPendingEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            dov.join();
            ASSERT_EQ(replies.size(), texts.size());
            EXPECT_EQ(replies[0], "Ok.");
            const std::vector<kolv::KOLVDocument*> docs = documents(app);
            ASSERT_EQ(docs.size(), 3u);
            for (kolv::KOLVDocument* doc : docs) {
                SCOPED_TRACE(doc->fileSpec.name);
                if (doc->fileSpec.name != "user.kolv") {
                    EXPECT_NE(doc->modifiedFlags & kolv::kModifiedContent, 0u) << "as dov's texts left it";
                }
            }
            tcl("tellObj document \"user.kolv\"; addWatchItem more; endTellObj");
            // "Save" to whatever is asked.
            for (int i = 0; i < 3; ++i) kit_->dialogScript().push(kit::DialogAnswer::pressButton(0));
        },
        [&](kit::App& kit) {
            std::vector<std::string> asked;
            for (const kit::DialogRequest& request : kit.dialogLog())
                if (request.kind == kit::DialogKind::ask) asked.push_back(request.message);
            EXPECT_EQ(asked, std::vector<std::string>{"Save the file 'user.kolv' before quitting?"});
        });
    EXPECT_EQ(readFile(link), linkBefore) << "the installed link document";
    EXPECT_EQ(readFile(module), moduleBefore);
    EXPECT_NE(readFile(user).find("<name>more</name>"), std::string::npos) << "the user's document was saved";
}

// Select All, Copy, Paste: the copies go into the first selected item, where their own sub-items
// cannot follow. The user is asked first and may keep the document as it was; a paste into a
// sub-item, where nothing could be kept, is refused with the reason.
TEST_F(Documents, APasteThatWouldDropSubItemsAsksFirst) {
    const std::string path = hermetic.path("p.kolv");
    writeFile(path, document("viewAsList=\"true\"",
                             "<watchItem watchType=\"Watch Integer\"><name>amp</name>"
                             "<watchItem watchType=\"Watch Integer\"><name>gain</name></watchItem></watchItem>\n"
                             "<watchItem watchType=\"Watch Integer\"><name>mute</name></watchItem>\n"));
    runInProcess({path}, [&](kolv::KOLVApp& app) {
        kolv::KOLVDocument* doc = documents(app).at(0);
        kolv::WatchObj* amp = item(doc, 1);
        ASSERT_TRUE(amp);
        kit::Window& window = *doc->kitWindow();
        const auto count = [&] { return doc->countChildren(kolv::kTagWatch) + amp->countChildren(kolv::kTagWatch); };
        doc->clearSelection(0, 0);
        doc->addToSelection(amp);
        doc->addToSelection(item(doc, 2));
        kit::simulate::command(window, kolv::kCmdCopy);
        const int before = count();

        kit_->dialogScript().push(kit::DialogAnswer::pressButton(0));  // "Don't paste"
        kit::simulate::command(window, kolv::kCmdPaste);
        ASSERT_FALSE(kit_->dialogLog().empty());
        EXPECT_EQ(kit_->dialogLog().back().message,
                  "The sub-items of 'amp' will be lost if you paste into 'amp' (items nest only one level below "
                  "the document's items).");
        EXPECT_EQ(count(), before);
        EXPECT_EQ(doc->modifiedFlags & kolv::kModifiedContent, 0u);

        kit_->dialogScript().push(kit::DialogAnswer::pressButton(1));  // "Paste"
        kit::simulate::command(window, kolv::kCmdPaste);
        EXPECT_EQ(count(), before + 2) << "amp and mute as sub-items of amp, without gain";

        kolv::WatchObj* gain = item(amp, 1);
        ASSERT_TRUE(gain);
        doc->clearSelection(0, 0);
        doc->addToSelection(gain);
        const int now = count();
        kit::simulate::command(window, kolv::kCmdPaste);
        EXPECT_EQ(kit_->dialogLog().back().message,
                  "Items can't be pasted into 'gain': 'amp' and 'mute' would be lost (items nest only one level "
                  "below the document's items).");
        EXPECT_EQ(count(), now);
    });
}

}  // namespace
