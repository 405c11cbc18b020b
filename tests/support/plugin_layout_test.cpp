// Tests of the real plugin-folder lookup: this program is built into a plugin folder's bin/.
#include <gtest/gtest.h>

#include "ESDPathTools.h"
#include "ESDStringCatalog.h"

namespace {

TEST(PluginLayoutTest, FindsThePluginFolderAboveTheRunningProgram) {
  const std::string folder = ESDPathTools::FindPluginFolder();
  EXPECT_EQ(ESDPathTools::LastPathComponent(folder), "com.orvanta.layout.sdPlugin");
  // The folder as a path names it, without a separator after its name (which the comparison
  // above would not see).
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/') << folder;
  EXPECT_NE(folder.back(), '\\') << folder;
  EXPECT_EQ(ESDPathTools::FindPluginFolder(), folder);
}

TEST(PluginLayoutTest, LoadsTheLanguageFileFromThePluginFolder) {
  EXPECT_EQ(ESDStringCatalog("en").entries, (nlohmann::json{{"Launch", "Launch Orvanta"}}));
  EXPECT_TRUE(ESDStringCatalog("de").entries.is_null());
}

}  // namespace
