// The properties dialog's plot plug-in page with the recording test plug-in: choosing the plug-in
// adds its page, whose controls live on that page only (their ids may be the dialog's own), OK
// hands the edited instance with what its page accepted to the item, and "None" takes it away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_writer.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/plot/mem_handles.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace {

namespace p = kolv::props;
namespace fs = std::filesystem;
// Opens the properties dialog of one item three times on the headless backend and checks what each
// round leaves in the item's record. OK with the plug-in chosen stores an instance, OK with "None"
// clears it, and Cancel after choosing stores nothing. The rounds build on each other: the second
// needs the instance from the first, the third the empty record from the second. The plug-in is
// loaded from a temporary folder before the document exists and unloaded after it is gone.
constexpr char kPlugin[] = "Test Plot Recorder";

// Searches one page instead of the whole window, because ids may repeat: id 1 on page 3 is the
// plug-in's edit, while w.control(1) finds a static text of the dialog. Gives nullptr when the
// page has no such id.
kit::Control* pageControl(kit::Control& notebook, int page, int id) {
    for (kit::Control* c : notebook.pageControls(page))
        if (c->id() == id) return c;
    return nullptr;
}

TEST(PropertiesPluginPage, ChosenEditedAndRemoved) {
    kolvtest::HermeticEnvironment env;
    // Set before the plug-ins are loaded, so that the variable is already there whenever the
    // plug-in looks for it.
    env.set("KOLV_TEST_PLOT_PLUGIN_LOG", env.path("plugin.log"));
    const std::string folder = env.path("PlotPlugins");
    fs::create_directories(folder);
    // The copy gets another file name, yet the list must show "Test Plot Recorder", so the entry's
    // text does not come from the file name.
    fs::copy_file(std::string(std::getenv("KOLV_BIN_DIR")) + "/PlotPlugins/test_plot_plugin.so",
                  folder + "/recorder.so");
    fs::create_directories(env.path("prog"));
    kit::App app(kit::makeHeadlessBackend());
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    kolv::itemsState().displayManager = &display;
    p::forgetDialogMemory();
    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    ASSERT_TRUE(kolv::loadDataLibraries(env.path("prog"), false));
    {
        kit::testing::DialogCheck check(app);
        kolv::KOLVDocument document;
        auto* item = new kolv::WatchObj;
        ASSERT_EQ(document.insertChild(item, kolv::kInsertLast, nullptr), 0);
        ASSERT_EQ(item->setWatchType("8-Bit I2C Register"), 0);

        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            kit::Control& notebook = *w.control(p::kNotebook);
            kit::simulate::select(notebook, 1);
            kit::Control& kinds = *w.control(p::kKindList);
            for (int i = 0; i < kinds.entryCount(); ++i)
                if (kinds.entry(i) == "Plot") kit::simulate::select(kinds, i);
            kit::Control& plugins = *w.control(p::kPluginList);
            ASSERT_TRUE(plugins.isShown());
            ASSERT_EQ(plugins.entry(0), "None");
            // The folder holds a single plug-in, so it follows directly after "None", at index 1.
            ASSERT_EQ(plugins.entry(1), kPlugin);
            kit::simulate::select(plugins, 1);
            // Choosing the plug-in takes the notebook from three pages to four. The lines below
            // use page index 3, so this has to be an ASSERT.
            ASSERT_EQ(notebook.pageCount(), 4);
            EXPECT_EQ(notebook.pageTitle(3), kPlugin);
            kit::Control* count = pageControl(notebook, 3, 1);
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->type(), kit::ControlType::edit);
            EXPECT_EQ(w.control(1)->type(), kit::ControlType::staticText) << "the dialog's id 1 is its own";
            kit::simulate::select(notebook, 3);
            // The number is typed so that it can be found again: it has to travel from the page
            // into the instance and from there into the XML checked below.
            kit::simulate::type(*count, "33");
            kit::simulate::click(*w.control(p::kOk));
        }));
        EXPECT_EQ(item->openProperties(nullptr, &document), 1);
        ASSERT_NE(item->record.display.plotPlugin, nullptr);
        EXPECT_EQ(item->record.display.plotPlugin->pluginName(), kPlugin);
        EXPECT_EQ(item->displayKind, kolv::kKindPlot);
        // Once the dialog has closed, no instance may remain marked as being edited.
        EXPECT_EQ(kolv::gEditedPlotInstance, nullptr);
        kolv::XmlTree parent(kolv::XmlObj::create(kolv::kXmlElement, "watchItem"));
        ASSERT_EQ(kolv::writePlotPluginElement(&item->record, parent.get()), 0);
        const kolv::XmlObj* element = parent->findElement("plotPlugin");
        ASSERT_NE(element, nullptr);
        std::string text;
        kolv::writeXmlText(element, &text);
        // A loose search: "33" anywhere in the element's text passes, so the test does not depend
        // on how the plug-in lays out its data.
        EXPECT_NE(text.find("33"), std::string::npos) << "the page's count was accepted: " << text;

        // Shown again with its page; "None" removes the page, and OK the instance.
        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            kit::Control& notebook = *w.control(p::kNotebook);
            // Four pages from the start, without any choice made: the item's stored instance
            // brings its page along.
            EXPECT_EQ(notebook.pageCount(), 4);
            kit::simulate::select(notebook, 1);
            kit::Control& plugins = *w.control(p::kPluginList);
            EXPECT_EQ(plugins.selected(), 1);
            kit::simulate::select(plugins, 0);
            EXPECT_EQ(notebook.pageCount(), 3);
            kit::simulate::click(*w.control(p::kOk));
        }));
        EXPECT_EQ(item->openProperties(nullptr, &document), 1);
        EXPECT_EQ(item->record.display.plotPlugin, nullptr);

        // Cancel after choosing one leaves the item without.
        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            kit::simulate::select(*w.control(p::kNotebook), 1);
            kit::simulate::select(*w.control(p::kPluginList), 1);
            kit::simulate::click(*w.control(p::kCancel));
        }));
        // The page was added in the dialog, but Cancel gives 0 and the record must stay as the
        // second round left it.
        EXPECT_EQ(item->openProperties(nullptr, &document), 0);
        EXPECT_EQ(item->record.display.plotPlugin, nullptr);
        // The record should hold no instance by now, but a failed EXPECT above does not stop the
        // test, so one left behind is closed here while its plug-in is still loaded.
        kolv::closeItemPlotPlugin(&item->record);
    }
    kolv::unloadPlotPlugins();
    // Counted after the unloading, so a handle that the instances or the plug-in did not give back
    // shows up here.
    EXPECT_EQ(kolv::gMemHandleTable.inUse(), 0);
    // display was declared after items and is therefore destroyed first, so the pointer to it is
    // taken out while both still exist.
    kolv::itemsState().displayManager = nullptr;
}

}  // namespace
