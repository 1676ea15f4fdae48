// The plot plug-in host with the recording test plug-in loaded from a real folder: the scan and
// its bad files, load and unload order, the plotPlugin element, the setting, control, memory and
// plot services, stale handles, and Kolvane loading the build tree's plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_writer.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/plot/mem_handles.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/tests/record_helpers.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/control.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"
#include "platform/kit/window.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

using namespace itemstest;
namespace fs = std::filesystem;

namespace {

// The name the plug-in reports for itself. The tests look it up with findByName and write it into
// plotPlugin elements, so it has to match the test plug-in's own text exactly.
constexpr char kName[] = "Test Plot Recorder";

// Needs KOLV_BIN_DIR in the environment, since the result of getenv goes straight into a string.
// The path names the build tree's copy, which the tests copy and do not load in place.
std::string builtPlugin() { return std::string(std::getenv("KOLV_BIN_DIR")) + "/PlotPlugins/test_plot_plugin.so"; }

// A shared object without the plug-in exports: the maths library.
std::string libraryWithoutExports() {
    // Finds a real library without naming its path, which differs between systems: dlsym looks up
    // cos among the objects already loaded, and dladdr tells which file that address came from.
    // dladdr reports failure with 0. An empty result means no such file was found, and the caller
    // asserts against it.
    Dl_info info{};
    void* cosine = dlsym(RTLD_DEFAULT, "cos");
    if (cosine == nullptr || dladdr(cosine, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

// Gives each test its own plug-in folder and log, with one copy of the recorder already in place.
// A test may add files before it calls loadPlotPlugins, or call load() for the usual start. What
// the plug-in was told is then checked by comparing log() with the expected message lines.
class PlotHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a plug-in is loaded, so that the messages of the load itself already go to
        // the file that log() reads.
        env.set("KOLV_TEST_PLOT_PLUGIN_LOG", env.path("plugin.log"));
        folder = env.path("PlotPlugins");
        fs::create_directories(folder);
        fs::copy_file(builtPlugin(), folder + "/recorder.so");
    }
    // The order matters: the items give up their instances while the plug-ins can still be called,
    // then the plug-ins go with their templates. After that no memory handle may be left. A
    // capacity of 0 is the stronger check, as the table drops its storage only when its last
    // handle is freed.
    void TearDown() override {
        // This also runs for items whose instance was already closed by the test, was never made,
        // or has lost its plug-in, so closeItemPlotPlugin has to accept all three.
        for (auto& t : records) kolv::closeItemPlotPlugin(&t->r);
        kolv::unloadPlotPlugins();
        EXPECT_EQ(kolv::gMemHandleTable.inUse(), 0);
        EXPECT_EQ(kolv::gMemHandleTable.capacity(), 0);
    }
    // The messages recorded since the last call.
    std::string log() {
        // Reading also empties the log: the file is copied whole, then reopened with trunc. Each
        // expectation therefore sees just the messages since the previous call, and a bare log()
        // call throws away those a test does not care about. A log file that does not exist yet
        // reads as "".
        std::ifstream in(env.path("plugin.log"));
        std::stringstream text;
        text << in.rdbuf();
        std::ofstream(env.path("plugin.log"), std::ios::trunc);
        return text.str();
    }
    // Loads the folder and discards the messages of loading, so a test starts with an empty log.
    // The assertions end this helper alone and not the test that called it.
    void load() {
        ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
        ASSERT_NE(kolv::gPlotPluginList->findByName(kName), nullptr);
        log();
    }
    // Switches of the loaded plug-in.
    void pluginSwitch(const char* name, const char* value) {
        const std::string path = kolv::gPlotPluginList->findByName(kName)->path();
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the switch
        // reaches the very copy the host loaded and no second one. It still counts as a reference:
        // without the dlclose below, unloadPlotPlugins could not really remove the library.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto set = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(handle, "TestPlotPluginSwitch"));
        ASSERT_NE(set, nullptr);
        set(name, value);
        dlclose(handle);
    }
    // A 16-bit item that lives until the plug-ins are unloaded.
    TestRecord& item() {
        // Held by pointer because the tests keep the returned reference while they ask for further
        // items. Growing the vector moves the pointers, but each record stays where it is.
        records.push_back(std::make_unique<TestRecord>(kSigned16, std::vector<std::uint8_t>{0, 0}));
        return *records.back();
    }
    // An item whose plotPlugin element is the text.
    kolv::ErrorCode readElement(TestRecord& t, const std::string& xml) {
        // The tree ends with this call, so whatever the instance needs later must have been copied
        // out of it. EXPECT is used because a fatal assertion cannot stand in a function that
        // returns a value.
        kolv::XmlTree tree;
        EXPECT_EQ(kolv::readXmlText(xml, &tree), 0);
        return kolv::readPlotPluginElement(&t.r, tree.get());
    }
    // The element the item writes, as text ("" for none).
    std::string writeElement(TestRecord& t) {
        // The writer adds its element to a parent, so a throwaway one is made here. The error code
        // goes to lastWrite because the return value is the text. A test that expects "" can check
        // there whether writing failed or there was nothing to write.
        kolv::XmlTree parent(kolv::XmlObj::create(kolv::kXmlElement, "watchItem"));
        lastWrite = kolv::writePlotPluginElement(&t.r, parent.get());
        const kolv::XmlObj* element = parent->findElement("plotPlugin");
        if (element == nullptr) return "";
        std::string text;
        kolv::writeXmlText(element, &text);
        // Compared without the declaration and the indentation.
        text.erase(0, text.find("?>") + 2);
        std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
        return text;
    }
    // Builds the element in the same unindented form that writeElement returns, so one text can
    // serve both as input and as expected output. Nothing is escaped here: a value a & b has to be
    // passed as a &amp; b.
    static std::string element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::string xml = "<plotPlugin><name>" + name + "</name><settingList>";
        for (const auto& [k, v] : pairs) xml += "<setting><key>" + k + "</key><value>" + v + "</value></setting>";
        return xml + "</settingList></plotPlugin>";
    }
    kolvtest::HermeticEnvironment env;
    kolv::ScopedItemsState items;  // the backgrounds and hooks put back afterwards
    std::string folder;
    // Declared after the saved items state and the environment, so the records are destroyed
    // before either of them. Their plug-in instances have already been closed by TearDown.
    std::vector<std::unique_ptr<TestRecord>> records;
    kolv::ErrorCode lastWrite = 0;
};

TEST_F(PlotHost, ScanSkipsBadFilesAndLoops) {
    std::ofstream(folder + "/junk.txt") << "not a library";
    // Has the right ending but no content, so it passes a check of the file name and must be
    // turned down when it is opened.
    std::ofstream(folder + "/empty.so");
    // The link points to the folder that holds it. A scan that followed it without noticing would
    // meet recorder.so again as loop/recorder.so, loop/loop/recorder.so and so on.
    fs::create_directory_symlink(".", folder + "/loop");
    const std::string noExports = libraryWithoutExports();
    ASSERT_FALSE(noExports.empty());
    fs::create_symlink(noExports, folder + "/maths.so");
    fs::create_directories(folder + "/sub/deeper");
    // A link's target is taken from the folder the link stands in, so up leads from sub/deeper
    // back to sub. This loop spans two levels, where the one above leads straight to itself.
    fs::create_directory_symlink("..", folder + "/sub/deeper/up");
    // A copy and not a link, so the loader takes it for a different library with its own state,
    // although it reports the same name as recorder.so.
    fs::copy_file(builtPlugin(), folder + "/sub/recorder2.so");

    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    // The same name twice: the one found later wins, the earlier goes with its template.
    ASSERT_EQ(kolv::gPlotPluginList->count(), 1);
    // This relies on the scan meeting recorder.so in the folder itself before it reaches the copy
    // in the subfolder.
    EXPECT_EQ(kolv::gPlotPluginList->head()->path(), folder + "/sub/recorder2.so");
    EXPECT_EQ(kolv::gPlotPluginList->head()->description(), "Records the messages it gets");
    ASSERT_NE(kolv::gPlotPluginEntries, nullptr);
    EXPECT_EQ(kolv::gPlotPluginEntries->next, nullptr);
    EXPECT_EQ(kolv::gPlotPluginEntries->plugin(), kolv::gPlotPluginList->head());
    // Two templates were made, but one handle is in use: replacing the first copy also freed the
    // memory of its template. A leak there would show as 2.
    EXPECT_EQ(kolv::gMemHandleTable.inUse(), 1);
    // Loaded (1), its template (16), for each copy; message 2 only to the one left, last.
    EXPECT_EQ(log(), "1\n16 instance\n1\n16 instance\n");
    kolv::unloadPlotPlugins();
    EXPECT_EQ(log(), "2\n");
    EXPECT_EQ(kolv::gPlotPluginList, nullptr);
    kolv::unloadPlotPlugins();  // twice is harmless
    // A folder that does not exist loads nothing.
    EXPECT_EQ(kolv::loadPlotPlugins(env.path("nowhere")), 0);
    // The list exists again but is empty, whereas unloading left the pointer null. Callers can
    // thus ask for the count after any load that answered 0.
    EXPECT_EQ(kolv::gPlotPluginList->count(), 0);
}

TEST_F(PlotHost, ExportsAreFoundWithALeadingUnderscoreToo) {
    fs::copy_file(std::string(std::getenv("KOLV_BIN_DIR")) + "/testdata/underscore_plot_plugin.so",
                  folder + "/underscore.so");
    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    // The second one is the recorder that SetUp put into the folder. Finding both shows that the
    // search for decorated names comes in addition to the plain ones.
    EXPECT_EQ(kolv::gPlotPluginList->count(), 2);
    const kolv::APPObject* decorated = kolv::gPlotPluginList->findByName("Underscore Plot");
    ASSERT_NE(decorated, nullptr);
    EXPECT_EQ(decorated->description(), "Exports decorated names only");
    EXPECT_NE(kolv::gPlotPluginList->findByName(kName), nullptr) << "the plain names as before";
}

TEST_F(PlotHost, InfoRecordsAreChecked) {
    // A plug-in without a name is refused (and unloaded); a record claimed larger than ours is
    // copied no further than ours.
    env.set("KOLV_TEST_PLOT_PLUGIN_INFO", "null-name");
    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    EXPECT_EQ(kolv::gPlotPluginList->count(), 0);
    EXPECT_EQ(kolv::gPlotPluginEntries, nullptr);
    // Ends the first round, so the second load starts from nothing and asks the plug-in for its
    // info record again under the new environment value.
    kolv::unloadPlotPlugins();
    env.set("KOLV_TEST_PLOT_PLUGIN_INFO", "oversize");
    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    ASSERT_EQ(kolv::gPlotPluginList->count(), 1);
    EXPECT_EQ(kolv::gPlotPluginList->head()->name(), kName);
    // The name and this field arrive intact, so a claimed size that is too large limits the copy
    // and does not spoil or refuse the record.
    EXPECT_EQ(kolv::gPlotPluginList->head()->info().leadWord, 1u);
}

TEST_F(PlotHost, SettingsRoundTripThroughTheElement) {
    load();
    TestRecord& t = item();
    const std::string xml =
        "<plotPlugin><name>Test Plot Recorder</name><settingList>"
        "<setting><key>count</key><value>42</value></setting>"
        "<setting><key>text</key><value>a &amp; b</value></setting>"
        "<setting><key>count</key><value>43</value></setting>"
        "<setting><key>lonely</key></setting><other/></settingList></plotPlugin>";
    ASSERT_EQ(readElement(t, xml), 0);
    ASSERT_NE(t.r.display.plotPlugin, nullptr);
    // Five entries leave two settings. The second count replaces the value of the first and keeps
    // its place, so count is still written before text; lonely has no value and other is no
    // setting. The plug-in gets the unescaped a & b.
    EXPECT_EQ(t.r.display.plotPlugin->settings()->count(), 2);
    EXPECT_EQ(log(), "16 display instance\n14 display instance\nloaded count=43 text=a & b\n");
    const std::string written = writeElement(t);
    EXPECT_EQ(written, element(kName, {{"count", "43"}, {"text", "a &amp; b"}}));
    // Writing first sends message 15, which lets the plug-in put its current data into the
    // settings. What is written is therefore the state of the plug-in and not just the text read
    // earlier.
    EXPECT_EQ(log(), "15 display instance\n");

    // Read back by another item: the same settings reach the plug-in.
    TestRecord& again = item();
    ASSERT_EQ(readElement(again, written), 0);
    EXPECT_EQ(log(), "16 display instance\n14 display instance\nloaded count=43 text=a & b\n");

    // A non-zero answer to 15 stops the element.
    pluginSwitch("answer.15", "104");
    // The plug-in's own answer comes back unchanged as the result of the write, and the parent
    // gets no plotPlugin element, not even a partial one.
    EXPECT_EQ(writeElement(t), "");
    EXPECT_EQ(lastWrite, 104);
    pluginSwitch("answer.15", nullptr);

    // An item's instance ends with message 17 without the display.
    log();
    // Closes the second item alone; the first still has its instance until TearDown. The log was
    // emptied just before, so the message 15 of the refused write does not show up here.
    kolv::closeItemPlotPlugin(&again.r);
    EXPECT_EQ(log(), "17 instance\n");
    EXPECT_EQ(again.r.display.plotCallBlock, nullptr);
}

TEST_F(PlotHost, SettingsOfAMissingPluginAreKept) {
    load();
    TestRecord& t = item();
    const std::string xml = element("Gone Plot", {{"scale", "3.5"}, {"mode", "x &lt; y"}});
    ASSERT_EQ(readElement(t, xml), 0);
    // An instance is made even though no plug-in has this name. It holds the name and the
    // settings, which is enough to write the element back unchanged, including the escaped x &lt;
    // y, and no message goes to the recorder.
    EXPECT_EQ(t.r.display.plotPlugin->plugin(), nullptr);
    EXPECT_EQ(writeElement(t), xml);
    EXPECT_EQ(log(), "");
    // The display draws as without a plug-in.
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    EXPECT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);

    // An element without a name makes no instance.
    TestRecord& nameless = item();
    // Without a name there is nothing to look up now or to write back later, so the element is
    // refused and the item's pointer stays null.
    EXPECT_EQ(readElement(nameless, "<plotPlugin><settingList/></plotPlugin>"), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(nameless.r.display.plotPlugin, nullptr);
}

TEST_F(PlotHost, ItemsOutliveTheirPlugin) {
    load();
    TestRecord& t = item();
    ASSERT_EQ(readElement(t, element(kName, {{"count", "5"}})), 0);
    // Unloaded at exit before the item goes: the item keeps its settings as for a missing plug-in.
    kolv::unloadPlotPlugins();
    // Unloading has to reach into the living instances and clear their plug-in. Otherwise the next
    // write would send message 15 into code that is no longer mapped.
    EXPECT_EQ(t.r.display.plotPlugin->plugin(), nullptr);
    EXPECT_EQ(writeElement(t), element(kName, {{"count", "5"}}));
}

TEST_F(PlotHost, SettingServices) {
    load();
    TestRecord& t = item();
    ASSERT_EQ(readElement(t, element(kName, {})), 0);
    kolv::PlotPluginInstance* instance = t.r.display.plotPlugin;
    const kolv::Handle h = instance->handle();
    kolv::APPCallBlock block;
    // Fills in the table of services that a plug-in is handed with a message. The tests call
    // through the same function pointers, so they see what a plug-in would see.
    kolv::initCallBlock(&block);
    const kolv::APPHostServices& s = block.services;

    EXPECT_EQ(s.putSettingString(h, "name", "scope"), 0);
    EXPECT_EQ(s.putSettingString(h, "name", ""), 0);  // the key stays without a value
    // Starts as a pointer that is not null, so the check below proves that the service stored null
    // itself for a key without a value.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.getSettingString(h, "name", &text), 0);
    EXPECT_EQ(text, nullptr);
    ASSERT_NE(instance->settings()->find("name"), nullptr);
    EXPECT_FALSE(instance->settings()->find("name")->value);

    std::uint16_t flag = 7;
    s.putSettingString(h, "flag", "TRUE");
    EXPECT_EQ(s.getSettingBool(h, "flag", &flag), 0);
    // The comparison is exact: "TRUE" does not count as true, and the 7 is overwritten with 0.
    // putSettingBool stores the lower-case "true", which reads back as 1.
    EXPECT_EQ(flag, 0);
    s.putSettingBool(h, "flag", 1);
    s.getSettingBool(h, "flag", &flag);
    EXPECT_EQ(flag, 1);
    std::int32_t number = 5;
    // A missing key is no error: the answer is 0 and the number is set to 0, replacing the 5. A
    // plug-in that needs another default has to supply it itself.
    EXPECT_EQ(s.getSettingLong(h, "missing", &number), 0);
    EXPECT_EQ(number, 0);
    s.putSettingLong(h, "n", -12);
    s.getSettingLong(h, "n", &number);
    EXPECT_EQ(number, -12);
    double d = 0;
    s.putSettingDouble(h, "d", 2.25);
    s.getSettingDouble(h, "d", &d);
    EXPECT_EQ(d, 2.25);
    s.putSettingString(h, "junk", "abc");
    s.getSettingDouble(h, "junk", &d);
    // Text that is no number reads as 0 and still answers 0, so it cannot be told from a stored
    // zero by this service.
    EXPECT_EQ(d, 0);
    EXPECT_EQ(s.putSettingLong(h, nullptr, 1), 100);
    EXPECT_EQ(s.getSettingLong(h, "n", nullptr), 100);

    // Only keys with values are written.
    EXPECT_EQ(writeElement(t),
              element(kName, {{"flag", "true"}, {"n", "-12"}, {"d", "2.250000"}, {"junk", "abc"}, {"count", "0"}}));
    // The handle stays valid here; it is the settings that are gone. So the answer is APP_UNKNOWN
    // and not 100, which stands for a bad handle or argument.
    instance->dropSettings();
    EXPECT_EQ(s.getSettingLong(h, "n", &number), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.putSettingBool(h, "n", 1), kolv::APP_UNKNOWN);
}

TEST_F(PlotHost, UnknownAndStaleHandlesAnswer100) {
    load();
    TestRecord& t = item();
    ASSERT_EQ(readElement(t, element(kName, {{"count", "1"}})), 0);
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    // The plot services need a real display behind the handle, so one is made first. Without it a
    // 100 below could come from the missing plot and not from the handle.
    ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
    kolv::APPCallBlock block;
    kolv::initCallBlock(&block);
    const kolv::APPHostServices& s = block.services;
    const kolv::Handle instance = t.r.display.plotPlugin->handle();
    const kolv::Handle displayHandle = t.r.display.plotPlugin->displayHandle();
    // Shows that both handles are good before they are misused, since otherwise the long list of
    // 100s below would prove nothing.
    ASSERT_EQ(s.displayNoOp(displayHandle, 0), 0);
    ASSERT_EQ(s.instanceNoOp2(instance, 0), 0);

    double x = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    kolv::Handle handle = 0;
    void* data = nullptr;
    char buffer[16];
    char* text = nullptr;
    kolv::PlotPoint point{};
    EXPECT_EQ(s.setStatusWord(nullptr, 1), 100);
    EXPECT_EQ(s.getRequest(nullptr, &u32), 100);
    // Bad ones: none, forged, of another kind (a display where an instance belongs and back).
    for (const kolv::Handle bad : {kolv::Handle{0}, kolv::Handle{0x12345678}, displayHandle, instance}) {
        SCOPED_TRACE(bad);
        // Turns the two good handles into wrong ones by swapping their kinds: in the last two
        // rounds the instance services get the display handle and the display services get the
        // instance. The values 0 and 0x12345678 go to both unchanged. The memory services take
        // each value as it is, since neither good handle names memory.
        const kolv::Handle asInstance = bad == instance ? displayHandle : bad;
        const kolv::Handle asDisplay = bad == displayHandle ? instance : bad;
        EXPECT_EQ(s.releaseMemHandle(bad), 100);
        EXPECT_EQ(s.resizeMemHandle(bad, 4), 100);
        EXPECT_EQ(s.lockMemHandle(bad, &data), 100);
        EXPECT_EQ(s.displayNoOp(asDisplay, 0), 100);
        EXPECT_EQ(s.createControl(asInstance, 1, 1, 0, 0, 5, 5, "x"), 100);
        EXPECT_EQ(s.enableControl(asInstance, 1, 1), 100);
        EXPECT_EQ(s.setControlValue(asInstance, 1, 1), 100);
        EXPECT_EQ(s.getControlValue(asInstance, 1, &i32), 100);
        EXPECT_EQ(s.setControlText(asInstance, 1, "x"), 100);
        EXPECT_EQ(s.getControlText(asInstance, 1, buffer, 16), 100);
        EXPECT_EQ(s.addListItem(asInstance, 1, 0, "x"), 100);
        EXPECT_EQ(s.instanceNoOp1(asInstance, 0, 0), 100);
        EXPECT_EQ(s.getListItemText(asInstance, 1, 0, buffer, 16), 100);
        EXPECT_EQ(s.instanceNoOp2(asInstance, 0), 100);
        EXPECT_EQ(s.getEventControl(asInstance, &u16), 100);
        EXPECT_EQ(s.getControlIdBase(asInstance, &u16), 100);
        EXPECT_EQ(s.getMemHandle(asInstance, &handle), 100);
        EXPECT_EQ(s.getSettingLong(asInstance, "k", &i32), 100);
        EXPECT_EQ(s.getSettingDouble(asInstance, "k", &x), 100);
        EXPECT_EQ(s.getSettingBool(asInstance, "k", &u16), 100);
        EXPECT_EQ(s.getSettingString(asInstance, "k", &text), 100);
        EXPECT_EQ(s.putSettingLong(asInstance, "k", 1), 100);
        EXPECT_EQ(s.putSettingDouble(asInstance, "k", 1), 100);
        EXPECT_EQ(s.putSettingBool(asInstance, "k", 1), 100);
        EXPECT_EQ(s.putSettingString(asInstance, "k", "v"), 100);
        EXPECT_EQ(s.drawPlotFrame(asDisplay, bad), 100);
        EXPECT_EQ(s.drawPlotPoints(asDisplay, bad), 100);
        EXPECT_EQ(s.drawLastPlotPoint(asDisplay, bad), 100);
        EXPECT_EQ(s.getPlotRange(asDisplay, &x, &x, &x, &x, &u16), 100);
        EXPECT_EQ(s.setPlotRange(asDisplay, 0, 0, 1, 1, 1), 100);
        EXPECT_EQ(s.getPlotFlags(asDisplay, &u32), 100);
        EXPECT_EQ(s.setPlotFlags(asDisplay, 1), 100);
        EXPECT_EQ(s.clearPlotFlags(asDisplay, 1), 100);
        EXPECT_EQ(s.getPlotPointCount(asDisplay, &u16), 100);
        EXPECT_EQ(s.setPlotPointCount(asDisplay, 10), 100);
        EXPECT_EQ(s.getPlotStyle(asDisplay, &u16, &u16), 100);
        EXPECT_EQ(s.setPlotStyle(asDisplay, 1, 1), 100);
        EXPECT_EQ(s.getCurrentPoint(asDisplay, &point), 100);
        EXPECT_EQ(s.addPlotPoint(asDisplay, &point), 100);
        EXPECT_EQ(s.drawSegment(asDisplay, bad, &point, &point, 1), 100);
        EXPECT_EQ(s.drawPoints(asDisplay, bad, 1, &point, 1), 100);
        EXPECT_EQ(s.drawTextAtPoint(asDisplay, bad, 0, 1, 1, "x"), 100);
        EXPECT_EQ(s.findItem(asDisplay, "x", &handle), 100);
        EXPECT_EQ(s.getItemValue(asDisplay, bad, &x, 0), 100);
        EXPECT_EQ(s.browseItem(asDisplay, buffer, 16), 100);
        EXPECT_EQ(s.getScriptArgument(asDisplay, 1, buffer, 16), 100);
        EXPECT_EQ(s.setScriptResult(asDisplay, "x"), 100);
        EXPECT_EQ(s.drawSmallTextAtPoint(asDisplay, bad, 0, 1, 1, 0, "x"), 100);
    }
    // Bad counts and short buffers.
    EXPECT_EQ(s.browseItem(displayHandle, buffer, 0), 100);
    EXPECT_EQ(s.browseItem(displayHandle, nullptr, 4), 100);
    EXPECT_EQ(s.browseItem(displayHandle, buffer, 4), 0);  // no document: an empty text
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(s.setPlotPointCount(displayHandle, 0), 100);
    EXPECT_EQ(s.setPlotPointCount(displayHandle, -3), 100);
    EXPECT_EQ(s.getPlotPointCount(displayHandle, &u16), 0);
    // Still the count the display began with, so neither the 10 tried with bad handles in the loop
    // nor the 0 and -3 above took effect.
    EXPECT_EQ(u16, 512);
    const std::string longResult(400, 'r');
    EXPECT_EQ(s.setScriptResult(displayHandle, longResult.c_str()), 0);
    // An overlong result is cut and not refused: the call answers 0, and 255 of the 400 characters
    // are kept.
    EXPECT_EQ(kolv::plotScriptResult().size(), 255u);

    // The handles of an ended instance are stale.
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
    kolv::closeItemPlotPlugin(&t.r);
    EXPECT_EQ(s.instanceNoOp2(instance, 0), 100);
    EXPECT_EQ(s.displayNoOp(displayHandle, 0), 100);
}

// The item a reference names, for findItem: one item, "level", that can go away.
TestRecord* gLevel = nullptr;
// Stands in for the document lookup. Any reference except "doc level" gives null, and so does that
// one once gLevel is cleared, which lets the test make the item disappear.
struct FindLevel : kolv::ItemUpwardCalls {
    kolv::WatchRecord* findPlotItem(const char* reference) override {
        return gLevel != nullptr && std::strcmp(reference, "doc level") == 0 ? &gLevel->r : nullptr;
    }
};

TEST_F(PlotHost, OtherItemsByReference) {
    load();
    TestRecord& t = item();
    ASSERT_EQ(readElement(t, element(kName, {})), 0);
    // The bytes are stored low byte first, so 0x34, 0x12 reads as 0x1234, which is 4660 as a
    // double.
    TestRecord level(kSigned16, {0x34, 0x12});
    gLevel = &level;
    // Static because the host keeps using the object through the pointer after the call; the
    // fixture's saved state puts the earlier hooks back.
    static FindLevel findLevel;
    kolv::setItemUpwardCalls(&findLevel);
    kolv::APPCallBlock block;
    kolv::initCallBlock(&block);
    const kolv::Handle display = t.r.display.plotPlugin->displayHandle();
    kolv::Handle found = 0;
    EXPECT_EQ(block.services.findItem(display, "doc level", &found), 0);
    ASSERT_NE(found, 0u);
    kolv::Handle again = 0;
    block.services.findItem(display, "doc level", &again);
    // Asking again for the same reference gives the same handle, so a plug-in that looks its item
    // up at every drawing does not use up handles.
    EXPECT_EQ(again, found);
    double value = 0;
    EXPECT_EQ(block.services.getItemValue(display, found, &value, 0), 0);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(block.services.getItemValue(display, found, &value, 1), 100);  // beyond its elements
    // A reference that names nothing is no error. The answer is 0 and the handle is set to 0, so a
    // plug-in has to test the handle and not just the result.
    EXPECT_EQ(block.services.findItem(display, "doc other", &again), 0);
    EXPECT_EQ(again, 0u);
    // An item that went away since answers 100, not freed memory.
    gLevel = nullptr;
    // The record itself still exists at this point and only the lookup has changed. The 100
    // therefore shows that the host resolves the reference afresh for each value and does not rely
    // on a pointer from the first search.
    EXPECT_EQ(block.services.getItemValue(display, found, &value, 0), 100);
}

// Uses a table of its own, so the counts do not depend on what plug-ins hold in the global one.
// Handles start at 1, and the table grows in steps of 64 entries.
TEST(MemHandles, FreeingKeepsTheTableWhileHandlesLive) {
    kolv::MemHandleTable table;
    std::int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(table.allocMemHandle(&a, 8), 0);
    ASSERT_EQ(table.allocMemHandle(&b, 0), 0);
    ASSERT_EQ(table.allocMemHandle(&c, 16), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(table.capacity(), 64);
    // Free 1 while 2 and 3 live: the table stays and so do their blocks.
    ASSERT_EQ(table.freeMemHandle(1), 0);
    // Freeing moves the hint back to the freed entry, which is why the next allocation further
    // down gets 1 again and not 4.
    EXPECT_EQ(table.hint(), 1);
    EXPECT_EQ(table.capacity(), 64);
    void* block = nullptr;
    EXPECT_EQ(table.getMemHandleBlock(3, &block), 0);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(table.getMemHandleBlock(1, &block), 100);
    // A second free is refused, so it cannot release an entry that is already empty.
    EXPECT_EQ(table.freeMemHandle(1), 100);
    // Resizing an empty handle zeroes, a reallocation keeps the bytes and zeroes the rest.
    ASSERT_EQ(table.resizeMemHandle(2, 4), 0);
    table.getMemHandleBlock(2, &block);
    static_cast<std::uint8_t*>(block)[0] = 9;
    ASSERT_EQ(table.resizeMemHandle(2, 4096), 0);
    // The block is fetched again because growing from 4 to 4096 bytes may move it, and the earlier
    // pointer must not be used any more.
    table.getMemHandleBlock(2, &block);
    EXPECT_EQ(static_cast<std::uint8_t*>(block)[0], 9);
    EXPECT_EQ(static_cast<std::uint8_t*>(block)[4095], 0);
    for (const std::int32_t bad : {0, -1, 64, 1000}) EXPECT_EQ(table.resizeMemHandle(bad, 4), 100);
    EXPECT_EQ(table.allocMemHandle(nullptr, 4), 100);
    // The freed 1 is given out again; then more than 64 grow the table by 64.
    std::int32_t h = 0;
    table.allocMemHandle(&h, 1);
    EXPECT_EQ(h, 1);
    // Handles 1, 2 and 3 are taken, so these 62 calls give out 4 to 65. The last one does not fit
    // into 64 entries and makes the table grow to 128.
    for (int i = 0; i < 62; ++i) table.allocMemHandle(&h, 1);
    EXPECT_EQ(h, 65);  // 2 and 3 were still taken
    EXPECT_EQ(table.capacity(), 128);
    // Frees everything but 65. That one living handle keeps the table at its full size, even
    // though all lower entries are empty.
    for (std::int32_t i = 1; i <= 64; ++i) table.freeMemHandle(i);
    EXPECT_EQ(table.capacity(), 128);
    table.freeMemHandle(65);
    // The only handle freed: the table goes and starts again at 1 with 64 entries.
    EXPECT_EQ(table.capacity(), 0);
    table.allocMemHandle(&h, 0);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(table.capacity(), 64);
    table.freeMemHandle(h);
    EXPECT_EQ(table.capacity(), 0);
    // Handles given to plug-ins carry a mark besides the index. A bare 5 lacks it and comes back
    // as 0, which names no entry, so a number that is not a memory handle is turned down.
    EXPECT_EQ(kolv::memoryIndexOf(kolv::memoryHandleFor(5)), 5);
    EXPECT_EQ(kolv::memoryIndexOf(5), 0);
}

TEST_F(PlotHost, SettingsPageControls) {
    load();
    kit::App app(kit::makeHeadlessBackend());
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{200});
    kit::Window* page = app.createWindow(def, app.taskWindow(), [](kit::Window&, kit::Event&) { return 0L; });
    ASSERT_NE(page, nullptr);
    TestRecord& t = item();
    ASSERT_EQ(readElement(t, element(kName, {{"count", "21"}})), 0);
    log();
    kolv::PlotPluginInstance* instance = t.r.display.plotPlugin;
    const kolv::Handle h = instance->handle();
    kolv::APPCallBlock block;
    kolv::initCallBlock(&block);
    const kolv::APPHostServices& s = block.services;
    EXPECT_EQ(s.createControl(h, 1, 50, 0, 0, 10, 10, "x"), 100);  // no page open

    // Messages 3 and 4: the plug-in's edit field shows its count.
    ASSERT_EQ(instance->openDialog(page), 0);
    // While its page is open the instance is also reachable through this global. The static calls
    // acceptDialog and createFromTemplate work on it without being given an instance.
    EXPECT_EQ(kolv::gEditedPlotInstance, instance);
    EXPECT_EQ(log(), "3 display instance\n4 display instance\n");
    ASSERT_NE(page->control(1), nullptr);
    EXPECT_EQ(page->control(1)->text(), "21");
    EXPECT_EQ(page->control(1)->appData(), instance);
    EXPECT_EQ(page->control(2)->type(), kit::ControlType::checkBox);

    // Kinds and the kit controls they make.
    const struct {
        std::int16_t kind, width, height;
        kit::ControlType type;
    } kinds[] = {
        {1, 10, 10, kit::ControlType::staticText},  {2, 10, 10, kit::ControlType::edit},
        {3, 10, 10, kit::ControlType::radioButton}, {4, 10, 10, kit::ControlType::checkBox},
        {5, 10, 40, kit::ControlType::vScrollBar},  {5, 40, 10, kit::ControlType::hScrollBar},
        {6, 10, 10, kit::ControlType::listButton},  {7, 10, 10, kit::ControlType::listBox},
        {8, 10, 10, kit::ControlType::listEdit},    {9, 10, 10, kit::ControlType::groupBox},
        {10, 10, 10, kit::ControlType::pushButton}, {99, 10, 10, kit::ControlType::checkBox},
    };
    std::uint32_t id = 100;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_EQ(s.createControl(h, k.kind, id, 5, 6, k.width, k.height, "t"), 0);
        EXPECT_EQ(page->control(static_cast<int>(id))->type(), k.type);
        // The service takes the left edge before the top one, while the rectangle is given top
        // first. For a 10 by 10 control at 5, 6 that makes top 6, left 5, bottom 16, right 15.
        EXPECT_EQ(page->control(static_cast<int>(id))->rect(),
                  kit::Rect::make(kit::Top{6}, kit::Left{5}, kit::Bottom{6 + k.height}, kit::Right{5 + k.width}));
        ++id;
    }
    // Values by kind; a static text has none.
    std::int32_t value = 0;
    EXPECT_EQ(s.setControlValue(h, 100, 1), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.getControlValue(h, 100, &value), kolv::APP_UNKNOWN);
    // The value is set to -1 even though the call fails, so a plug-in that ignores the answer does
    // not go on with an old number.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(s.setControlValue(h, 104, 30), 0);
    EXPECT_EQ(s.getControlValue(h, 104, &value), 0);
    EXPECT_EQ(page->control(104)->scrollPos(), value);
    EXPECT_EQ(s.setControlValue(h, 103, 5), 0);
    s.getControlValue(h, 103, &value);
    // A check box knows just on and off, so the 5 is stored as 1.
    EXPECT_EQ(value, 1);
    s.setControlText(h, 101, "0x10");
    s.getControlValue(h, 101, &value);
    // The value of an edit field is its text read as a number, and the 0x prefix is understood:
    // 0x10 gives 16.
    EXPECT_EQ(value, 16);

    // Texts are cut to the buffer and always terminated; a size below 1 gives 100.
    char buffer[8];
    s.setControlText(h, 100, "abcdefghijkl");
    // The size counts the terminator, so 4 leaves room for three characters and 1 for none. A size
    // of 0 has no room even for the terminator and is refused.
    EXPECT_EQ(s.getControlText(h, 100, buffer, 4), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(s.getControlText(h, 100, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(s.getControlText(h, 100, buffer, 0), 100);
    // Control 3 is a list the plug-in made when the page opened. Entries count from 0, so 1 is its
    // second and last one and 2 lies past the end.
    EXPECT_EQ(s.getListItemText(h, 3, 1, buffer, 4), 0);
    EXPECT_STREQ(buffer, "log");
    EXPECT_EQ(s.getListItemText(h, 3, 2, buffer, 8), 100);
    EXPECT_EQ(s.getListItemText(h, 100, 0, buffer, 8), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.addListItem(h, 100, 0, "x"), kolv::APP_UNKNOWN);

    // An id that names no control answers 1006 for every control service.
    EXPECT_EQ(s.enableControl(h, 1006, 0), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.setControlValue(h, 1006, 0), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.getControlValue(h, 1006, &value), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.setControlText(h, 1006, "x"), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.getControlText(h, 1006, buffer, 8), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.addListItem(h, 1006, 0, "x"), kolv::APP_UNKNOWN);
    EXPECT_EQ(s.getListItemText(h, 1006, 0, buffer, 8), kolv::APP_UNKNOWN);

    // A control event, acceptance (the edit field back into the data) and the page's end.
    EXPECT_EQ(instance->dialogEvent(2), 0);
    EXPECT_EQ(log(), "5 display instance\ncontrol 2\n");
    page->control(1)->setText("12");
    // Static: it accepts whatever page is open and answers 100 when there is none, as the call
    // after closeDialog shows.
    EXPECT_EQ(kolv::PlotPluginInstance::acceptDialog(), 0);
    // A new item made from the page starts with its settings and a copy of its data.
    TestRecord& other = item();
    other.r.display.plotPlugin = kolv::PlotPluginInstance::createFromTemplate(&other.r);
    kolv::PlotPluginInstance* made = other.r.display.plotPlugin;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pluginName(), kName);
    EXPECT_EQ(made->settings()->count(), instance->settings()->count());
    const std::int32_t size = kolv::gMemHandleTable.sizeOf(instance->memHandle());
    ASSERT_GT(size, 8);
    EXPECT_EQ(kolv::gMemHandleTable.sizeOf(made->memHandle()), size);
    // The bytes are equal but the handles differ. Each instance frees its own memory when it ends,
    // so sharing one handle would leave the other with a stale one.
    EXPECT_NE(made->memHandle(), instance->memHandle());
    void* from = nullptr;
    void* to = nullptr;
    kolv::gMemHandleTable.getMemHandleBlock(instance->memHandle(), &from);
    kolv::gMemHandleTable.getMemHandleBlock(made->memHandle(), &to);
    EXPECT_EQ(std::memcmp(from, to, static_cast<std::size_t>(size)), 0);
    instance->closeDialog();
    EXPECT_EQ(instance->page(), nullptr);
    EXPECT_EQ(kolv::gEditedPlotInstance, nullptr);
    // One message belongs to the acceptance and one to the closing. The instance made in between
    // adds none, so its copy was built without asking the plug-in.
    EXPECT_EQ(log(), "6 display instance\n8 display instance\n");
    EXPECT_EQ(kolv::PlotPluginInstance::acceptDialog(), 100);
    // The empty text keeps its key but is not written.
    EXPECT_EQ(writeElement(t), element(kName, {{"count", "12"}}));
}

TEST_F(PlotHost, PlotThroughThePlugin) {
    load();
    // Both switches must be on before the display is made: setup acts in message 7, where the
    // plug-in sets range, point count and symbol, and draw makes it draw when message 12 arrives.
    pluginSwitch("setup", "1");
    pluginSwitch("draw", "1");
    kit::App app(kit::makeHeadlessBackend());
    app.setRecordDrawing(true);
    auto pixmap = app.createPixmap(700, 300);
    TestRecord& t = item();
    t.r.display.numberFormat = kolv::kFormatDecimal;
    t.r.display.activeBoxShown = 0;
    t.r.display.nameShown = 0;
    t.r.display.inListLayout = 0;
    ASSERT_EQ(readElement(t, element(kName, {})), 0);
    kolv::StdDisplay display;
    kolv::DisplayWindow where{nullptr, nullptr};
    log();
    ASSERT_EQ(display.createDisplay(kolv::kKindPlot, &t.r, &where), 0);
    EXPECT_EQ(log(), "7 display instance\n");
    kolv::PlotState* s = kolv::PlotDisplay::stateOf(&t.r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pointCount, 50);
    EXPECT_EQ(s->yMin, -10);
    EXPECT_EQ(s->xMax, 100);
    EXPECT_EQ(s->symbol, kolv::PLOT_SYMBOL_X);
    EXPECT_EQ(t.r.display.minimum, -10);  // without automatic range the item takes the range
    EXPECT_EQ(t.r.display.maximum, 10);

    kolv::APPCallBlock block;
    kolv::initCallBlock(&block);
    const kolv::Handle dh = t.r.display.plotPlugin->displayHandle();
    // The call answers 0 although it changes nothing, so a plug-in cannot tell from the result
    // that a symbol or line style was ignored.
    EXPECT_EQ(block.services.setPlotStyle(dh, 6, 4), 0);  // both out of range: kept
    EXPECT_EQ(s->symbol, kolv::PLOT_SYMBOL_X);
    EXPECT_EQ(s->lineStyle, kolv::PLOT_LINE_SOLID);

    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{200}, kit::Right{620});
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLACE_CONTROLS, pixmap.get(), &rect, nullptr);
    // Drops whatever placing the controls drew, so the lines and texts examined below come from
    // the draw event alone.
    pixmap->clearRecorded();
    EXPECT_EQ(display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_DRAW, pixmap.get(), &rect, nullptr), 0);
    EXPECT_EQ(log(), "12 display instance context\n");
    // The plug-in drew the frame and its three crosses through the services.
    kit::Point at;
    // Turns the plot value 10, 0 into pixels with the range now in force. One stroke of its cross
    // runs from 2 before that point to 3 after it in both directions: for v 100 and h 80 that is
    // from 98, 78 to 103, 83.
    kolv::PlotDisplay::toScreen(s, 10, 0, &at);
    bool cross = false;
    for (const kit::DrawOp* op : kit::testing::callsOf(*pixmap, kit::DrawKind::line))
        cross =
            cross ||
            (op->points[0] == kit::Point{static_cast<std::int16_t>(at.v - 2), static_cast<std::int16_t>(at.h - 2)} &&
             op->points[1] == kit::Point{static_cast<std::int16_t>(at.v + 3), static_cast<std::int16_t>(at.h + 3)});
    EXPECT_TRUE(cross);
    const auto texts = kit::testing::textsDrawn(*pixmap);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "peak"), texts.end());
    // The lower end of the range set in message 7, drawn as a label of the frame.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "-10"), texts.end());

    // New values after a restart (event 14): 11 once as the sweep begins, 10 for each; the drawing
    // context is stale afterwards.
    pluginSwitch("draw", nullptr);
    // The restart itself is given nothing to draw on, so its effect shows with the next value. The
    // first value then brings 11, 12 and 10, and the second just 10.
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_PLOT_RESTART, nullptr, nullptr, nullptr);
    std::uint8_t now = 1;
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    display.handleEvent(kolv::kKindPlot, &t.r, kolv::DPY_EV_VALUE_CHANGED, pixmap.get(), &rect, &now);
    EXPECT_EQ(log(),
              "11 display instance context\n12 display instance context\n10 display instance context\n"
              "10 display instance context\n");
    // A drawing context lives only as long as the message it is handed out with. One left in this
    // list would still be accepted after its drawing was over.
    EXPECT_EQ(kolv::gPlotContexts.size(), 0u);
    display.releaseDisplay(kolv::kKindPlot, &t.r, 1);
}

// Runs the real program in a process of its own, so it needs no fixture and shares no plug-in list
// with the other tests. The environment tells it to quit after startup and where the plug-in
// should log, which leaves the log as the evidence of one full load and unload.
TEST(PlotHostProgram, KolvaneLoadsTheBuildTreesPlugins) {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string program = std::string(bin) + "/Kolvane";
    if (!fs::exists(program)) GTEST_SKIP() << "Kolvane is not built";
    kolvtest::HermeticEnvironment env;
    kolvtest::RunOptions options;
    options.workDir = env.root();
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1",
                   "KOLV_TEST_PLOT_PLUGIN_LOG=" + env.path("plugin.log")};
    const kolvtest::RunResult result = kolvtest::runProgram({program, "-hideWindow"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(env.path("plugin.log"));
    std::stringstream text;
    text << in.rdbuf();
    // Loaded with its template, and message 2 last of all; the junk file beside it is skipped.
    EXPECT_EQ(text.str(), "1\n16 instance\n2\n");
}

}  // namespace
