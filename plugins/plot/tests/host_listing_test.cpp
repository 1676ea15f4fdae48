// Kolvane's plug-in host loads the four plot plug-ins from the build's PlotPlugins folder and lists
// each under the name its info record gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kolvane/items/plot/plot_host.h"

namespace {

TEST(PlotPluginsInTheHost, TheFourPluginsAreListedByTheirNames) {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string folder = std::string(bin) + "/PlotPlugins";
    ASSERT_EQ(kolv::loadPlotPlugins(folder), 0);
    ASSERT_NE(kolv::gPlotPluginList, nullptr);
    const struct {
        const char* name;
        const char* file;
    } plugins[] = {
        {"FFT Plot", "spectrumview.so"},
        {"XY Plot", "scatterview.so"},
        {"LogPlot", "logview.so"},
        {"ML Plot", "multitraceview.so"},
    };
    for (const auto& p : plugins) {
        SCOPED_TRACE(p.name);
        const kolv::APPObject* plugin = kolv::gPlotPluginList->findByName(p.name);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(plugin->isLoaded());
        EXPECT_EQ(std::filesystem::path(plugin->path()).filename(), p.file);
        EXPECT_EQ(plugin->name(), p.name);
        // Each has its template instance, by the same name.
        bool templated = false;
        for (const kolv::PlotPluginInstance* entry = kolv::gPlotPluginEntries; entry; entry = entry->next)
            templated = templated || (entry->plugin() == plugin && entry->pluginName() == p.name);
        EXPECT_TRUE(templated);
    }
    kolv::unloadPlotPlugins();
    EXPECT_EQ(kolv::gPlotPluginList, nullptr);
}

}  // namespace
