/*
 * Checks how the plugin configuration behaves when copied and moved, and how the process-wide
 * MainFrameData store keeps text values and widget pointers. The store tests work on one shared
 * instance, so a key that one test leaves is still there for the next. The flag passed to a
 * lookup, not the returned value, tells a stored empty string from an absent key.
 */
#include "quillon/plugins/MainFrameData.h"
#include "quillon/plugins/PluginJsonConfig.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(PluginJsonConfig, DefaultsAndMoveEmptiesSource)
{
    PluginJsonConfig config;
    EXPECT_EQ(config.getPluginName(), "");
    EXPECT_EQ(config.getVersion(), "");
    EXPECT_EQ(config.getDescription(), "");
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::LibraryPlugin);
    // Fixes the number itself, so reordering the enum fails here.
    EXPECT_EQ(int(PluginJsonConfig::LibraryPlugin), 2);

    config.setPluginName("Parvex");
    config.setVersion("1.2");
    config.setDescription("runs programs");
    config.setPluginType(PluginJsonConfig::ExecutePlugin);
    config.setPluginName(config.getPluginName());

    PluginJsonConfig copy(config);
    EXPECT_EQ(copy.getPluginName(), "Parvex");
    PluginJsonConfig moved(std::move(config));
    EXPECT_EQ(moved.getPluginName(), "Parvex");
    EXPECT_EQ(moved.getVersion(), "1.2");
    EXPECT_EQ(moved.getDescription(), "runs programs");
    EXPECT_EQ(moved.getPluginType(), PluginJsonConfig::ExecutePlugin);
    // The moved-from object can still be read: its strings are empty, while its type stays
    // ExecutePlugin.
    EXPECT_EQ(config.getPluginName(), "");
    EXPECT_EQ(config.getVersion(), "");
    EXPECT_EQ(config.getDescription(), "");
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::ExecutePlugin);

    PluginJsonConfig assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.getVersion(), "1.2");
    EXPECT_EQ(moved.getVersion(), "");
}

TEST(MainFrameData, NormalDataStore)
{
    MainFrameData *store = MainFrameData::getInstance();
    // Starts as true, so a lookup that failed to write the flag would be caught.
    bool ok = true;
    EXPECT_EQ(store->getNormalData("absentKey", ok), "");
    EXPECT_FALSE(ok);

    store->setNormalData("pluginsDir", "/a");
    // A second set replaces the value; the key is case-sensitive, as the lookup of "PluginsDir"
    // shows.
    store->setNormalData("pluginsDir", "/b");
    EXPECT_EQ(store->getNormalData("pluginsDir", ok), "/b");
    EXPECT_TRUE(ok);
    EXPECT_EQ(store->getNormalData("PluginsDir", ok), "");
    EXPECT_FALSE(ok);

    store->setNormalData("empty", "");
    EXPECT_EQ(store->getNormalData("empty", ok), "");
    EXPECT_TRUE(ok);

    store->removeNormalData("pluginsDir");
    // Removing a key that is already gone must do no harm.
    store->removeNormalData("pluginsDir");
    store->getNormalData("pluginsDir", ok);
    EXPECT_FALSE(ok);
}

TEST(MainFrameData, WidgetPointersAndCopies)
{
    MainFrameData *store = MainFrameData::getInstance();
    int target = 0;
    bool ok = true;
    EXPECT_EQ(store->getWidgetPtr("view", ok), nullptr);
    EXPECT_FALSE(ok);
    store->setWidgetPtr("view", &target);
    EXPECT_EQ(store->getWidgetPtr("view", ok), &target);
    EXPECT_TRUE(ok);

    store->setNormalData("k", "v");
    // The copy holds the same widget address, not a second widget; moving it on empties the
    // source.
    MainFrameData copy(*store);
    EXPECT_EQ(copy.getNormalData("k", ok), "v");
    EXPECT_EQ(copy.getWidgetPtr("view", ok), &target);
    MainFrameData moved(std::move(copy));
    EXPECT_EQ(moved.getNormalData("k", ok), "v");
    copy.getNormalData("k", ok);
    EXPECT_FALSE(ok);

    store->removeWidgetPtr("view");
    EXPECT_EQ(store->getWidgetPtr("view", ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(target, 0);  // the store never owned it
}

TEST(MainFrameData, OneInstanceAcrossThreads)
{
    // The vector gets its full size before any thread starts, so each thread writes its own slot
    // without a lock and no slot moves. The joins must come before the slots are read.
    std::vector<MainFrameData *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = MainFrameData::getInstance(); });
    for (auto &thread : threads)
        thread.join();
    for (MainFrameData *instance : seen)
        EXPECT_EQ(instance, MainFrameData::getInstance());
}
