// Tests of the companion launcher plugin and the companion's command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompanionCommand.h"
#include "ESDConnectionManager.h"
#include "HostMessages.h"
#include "MyStreamDeckPlugin.h"

namespace {

using nlohmann::json;
using Arguments = std::vector<std::string>;

const Arguments kFirstBoot = {"FIRSTBOOT"};

TEST(QuoteWindowsArgumentTest, FollowsTheCRuntimeRulesForHardValues) {
  const struct {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"two words", R"("two words")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(")", R"("\"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(\\server\share)", R"("\\server\share")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(\\)", R"("\\\\")"},
      {"tab\there", "\"tab\there\""},
      {"h\xc3\xa9llo", "\"h\xc3\xa9llo\""},
      {"%PATH% & ^ | < >", "\"%PATH% & ^ | < >\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(QuoteWindowsArgument(c.value), c.quoted);
  }
}

TEST(CompanionCommandTest, PlainValuesGiveTheCompanionsKnownCommandLines) {
  const CompanionCommand open = CompanionCommand::Open("x", "y", "z");
  EXPECT_EQ(open.parameters, R"( "x" "y" "z")");
  EXPECT_EQ(open.parameters.size(), 12u);
  EXPECT_EQ(open.arguments, (Arguments{"x", "y", "z"}));

  EXPECT_EQ(CompanionCommand::Open("", "", "").parameters, R"( "" "" "")");

  const CompanionCommand firstBoot = CompanionCommand::FirstBoot();
  EXPECT_EQ(firstBoot.parameters, "FIRSTBOOT");
  EXPECT_EQ(firstBoot.arguments, kFirstBoot);
}

TEST(CompanionCommandTest, ValuesAreCutAtTheirFirstNul) {
  const CompanionCommand open =
      CompanionCommand::Open(std::string("u\0rl", 4), std::string("\0b", 2), "t");
  EXPECT_EQ(open.arguments, (Arguments{"u", "", "t"}));
  EXPECT_EQ(open.parameters, R"( "u" "" "t")");
}

class PluginTest : public ::testing::Test {
 protected:
  std::vector<Arguments> launches;
  MyStreamDeckPlugin plugin{[this](const CompanionCommand& command) {
    launches.push_back(command.arguments);
    EXPECT_EQ(command.parameters,
              command.arguments == kFirstBoot
                  ? "FIRSTBOOT"
                  : CompanionCommand::Open(command.arguments[0], command.arguments[1],
                                           command.arguments[2])
                        .parameters);
  }};
  // Only its address matters: the plugin takes settings-page messages once it is linked.
  ESDConnectionManager manager{1, "U", "E", &plugin};

  void SetUp() override { plugin.SetConnectionManager(&manager); }

  void Appear(const std::string& context, const char* payload) {
    plugin.HandleWillAppear("com.orvanta.open", context, json::parse(payload), "D");
  }
  void Release(const std::string& context) {
    plugin.HandleKeyUp("com.orvanta.open", context, json::object(), "D");
  }
  void FromSettingsPage(const std::string& context, const char* payload) {
    plugin.HandleSendToPlugin("com.orvanta.open", context, json::parse(payload), "D");
  }
};

TEST_F(PluginTest, KeyReleaseStartsTheCompanionWithUrlBrowserAndThemeInThatOrder) {
  Appear("C", R"({"settings":{"my_url":"x","my_theme":"z","my_browser":"y"}})");
  Release("C");
  EXPECT_EQ(launches, (std::vector<Arguments>{kFirstBoot, {"x", "y", "z"}}));
}

TEST_F(PluginTest, AppearanceCachesSettingsFromThePayloadsSettingsOnly) {
  const struct {
    const char* payload;
    Arguments released;
  } cases[] = {
      {R"({})", {"", "", ""}},
      {R"({"settings":"text"})", {"", "", ""}},
      {R"({"settings":{"my_url":"u"}})", {"u", "", ""}},
      {R"({"my_url":"top","settings":{}})", {"", "", ""}},
      {R"({"settings":{"my_url":"u","my_browser":"b","my_theme":"t","other":1}})", {"u", "b", "t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    launches.clear();
    Appear(c.payload, c.payload);
    Release(c.payload);
    EXPECT_EQ(launches, (std::vector<Arguments>{kFirstBoot, c.released}));
  }
}

TEST_F(PluginTest, ASecondAppearanceKeepsTheCachedSettingsButStillStartsTheCompanion) {
  Appear("C", R"({"settings":{"my_url":"first"}})");
  Appear("C", R"({"settings":{"my_url":"second"}})");
  Release("C");
  EXPECT_EQ(launches, (std::vector<Arguments>{kFirstBoot, kFirstBoot, {"first", "", ""}}));
}

TEST_F(PluginTest, ASettingThatIsNotAStringCachesAndStartsNothing) {
  EXPECT_THROW(Appear("C", R"({"settings":{"my_url":"u","my_theme":3}})"), json::type_error);
  Release("C");
  EXPECT_TRUE(launches.empty());
  EXPECT_TRUE(plugin.CachedSettings().empty());

  // The lock was released on the way out: the next event is handled normally.
  Appear("D", R"({"settings":{}})");
  EXPECT_EQ(launches.size(), 1u);
}

TEST_F(PluginTest, SettingsPageMessagesChangeAKnownContextWhollyOrNotAtAll) {
  Appear("C", R"({"settings":{"my_url":"u","my_browser":"b","my_theme":"t"}})");

  FromSettingsPage("C", R"({"my_browser":"b2"})");
  FromSettingsPage("C", R"({"settings":{"my_url":"nested"}})");
  EXPECT_THROW(FromSettingsPage("C", R"({"my_url":"u3","my_browser":false})"), json::type_error);
  FromSettingsPage("unknown", R"({"my_url":"x"})");
  Release("C");

  EXPECT_EQ(launches.back(), (Arguments{"u", "b2", "t"}));
  EXPECT_EQ(plugin.CachedSettings().count("unknown"), 0u);
}

TEST_F(PluginTest, SettingsPageMessagesAreIgnoredUntilThePluginIsLinked) {
  MyStreamDeckPlugin unlinked{
      [this](const CompanionCommand& c) { launches.push_back(c.arguments); }};
  unlinked.HandleWillAppear("", "C", json::parse(R"({"settings":{"my_url":"u"}})"), "");
  unlinked.HandleSendToPlugin("", "C", json::parse(R"({"my_url":"changed"})"), "");
  unlinked.HandleKeyUp("", "C", nullptr, "");
  EXPECT_EQ(launches.back(), (Arguments{"u", "", ""}));
}

TEST_F(PluginTest, DisappearanceForgetsTheContextAndAReappearanceStartsAfresh) {
  Appear("C", R"({"settings":{"my_url":"old"}})");
  plugin.HandleWillDisappear("", "C", nullptr, "");
  Release("C");
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_TRUE(plugin.CachedSettings().empty());

  Appear("C", R"({"settings":{"my_theme":"new"}})");
  Release("C");
  EXPECT_EQ(launches.back(), (Arguments{"", "", "new"}));
}

TEST_F(PluginTest, DevicesStartTheCompanionOnConnectOnlyAndKeyDownDoesNothing) {
  plugin.HandleDeviceDidConnect("D1", nullptr);
  plugin.HandleDeviceDidConnect("D2", json::parse(R"({"type":0})"));
  plugin.HandleDeviceDidDisconnect("D1");
  Appear("C", "{}");
  plugin.HandleKeyDown("", "C", nullptr, "");
  EXPECT_EQ(launches, (std::vector<Arguments>{kFirstBoot, kFirstBoot, kFirstBoot}));
  EXPECT_EQ(plugin.CachedSettings().size(), 1u);
}

TEST_F(PluginTest, ABurstOfHostMessagesStartsTheCompanionOncePerCachedReleaseInOrder) {
  // The same road as on the wire: each text through the host link's decoder into the plugin.
  constexpr int kEvents = 10000;
  constexpr int kCached = 100;
  for (int i = 0; i < kCached; ++i) {
    DispatchHostMessage(R"({"event":"willAppear","context":"C)" + std::to_string(i) +
                            R"(","payload":{"settings":{"my_url":"u)" + std::to_string(i) + "\"}}}",
                        plugin);
  }
  launches.clear();
  std::vector<std::string> expectedUrls;
  for (int i = 0; i < kEvents; ++i) {
    // Every cached context released once, in a scrambled order, among events that start nothing.
    const int context = (i * 37) % kCached;
    std::string message;
    if (i % (kEvents / kCached) == 0) {
      const int released = (i / (kEvents / kCached) * 37) % kCached;
      message = R"({"event":"keyUp","context":"C)" + std::to_string(released) + "\"}";
      expectedUrls.push_back("u" + std::to_string(released));
    } else if (i % 3 == 0) {
      message = R"({"event":"keyUp","context":"unknown)" + std::to_string(i) + "\"}";
    } else if (i % 3 == 1) {
      message = R"({"event":"keyDown","context":"C)" + std::to_string(context) + "\"}";
    } else {
      message = R"({"event":"sendToPlugin","context":"C)" + std::to_string(context) +
                R"(","payload":{"my_theme":"t"}})";
    }
    DispatchHostMessage(message, plugin);
  }
  std::vector<std::string> urls;
  for (const Arguments& launch : launches) {
    ASSERT_EQ(launch.size(), 3u);
    urls.push_back(launch[0]);
  }
  EXPECT_EQ(urls, expectedUrls);
}

TEST_F(PluginTest, KeyReleaseForAnUnknownContextStartsNothing) {
  Release("never-appeared");
  EXPECT_TRUE(launches.empty());
  EXPECT_TRUE(plugin.CachedSettings().empty());
}

}  // namespace
