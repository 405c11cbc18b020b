// Tests of the companion launcher plugin and the companion's command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompanionCommand.h"
#include "ESDConnectionManager.h"
#include "HostEvents.h"
#include "HostMessages.h"
#include "MyStreamDeckPlugin.h"

namespace {

using nlohmann::json;
using Launches = std::vector<std::string>;

TEST(QuoteWindowsArgumentTest, FollowsTheCRuntimeRulesForHardValues) {
  const struct {
    std::string value;
    // Quotes enclose even empty and plain values, so an empty one still counts as an argument.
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
  // The leading space belongs to the expected text of Open; FIRSTBOOT has neither space nor
  // quotes.
  EXPECT_EQ(CompanionCommand::Open("x", "y", "z"), R"( "x" "y" "z")");
  // Empty values keep their places, so the theme is third even when nothing precedes it.
  EXPECT_EQ(CompanionCommand::Open("", "", ""), R"( "" "" "")");
  EXPECT_EQ(CompanionCommand::FirstBoot(), "FIRSTBOOT");
}

TEST(CompanionCommandTest, ValuesAreCutAtTheirFirstNul) {
  // The explicit lengths carry the NUL into the strings; a bare literal would already end there.
  // The first value holds u, NUL, r, l and is cut to u; the second starts with NUL and becomes
  // empty.
  EXPECT_EQ(CompanionCommand::Open(std::string("u\0rl", 4), std::string("\0b", 2), "t"),
            R"( "u" "" "t")");
}

// The plugin with a launcher that records each command line it is asked to start.
class PluginTest : public ::testing::Test {
 protected:
  // Declared before the plugin, whose launcher appends to it, so it is built first and destroyed
  // last.
  Launches launches;
  MyStreamDeckPlugin plugin{
      [this](const std::string& parameters) { launches.push_back(parameters); }};
  // Only its address matters: the plugin takes settings-page messages once it is linked.
  ESDConnectionManager manager{1, "U", "E", &plugin};

  // Without this link the plugin would drop the messages that FromSettingsPage sends.
  void SetUp() override { plugin.SetConnectionManager(&manager); }

  // Takes the whole event payload, with the settings nested under "settings", unlike
  // FromSettingsPage, whose fields stand at the top level.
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
  // The theme is written before the browser here, so the expected order can't come from the order
  // in the payload.
  Appear("C", R"({"settings":{"my_url":"x","my_theme":"z","my_browser":"y"}})");
  Release("C");
  EXPECT_EQ(launches, (Launches{"FIRSTBOOT", R"( "x" "y" "z")"}));
}

TEST_F(PluginTest, AppearanceCachesSettingsFromThePayloadsSettingsOnly) {
  const struct {
    const char* payload;
    const char* released;
  } cases[] = {
      {R"({})", R"( "" "" "")"},
      {R"({"settings":"text"})", R"( "" "" "")"},
      {R"({"settings":{"my_url":"u"}})", R"( "u" "" "")"},
      {R"({"my_url":"top","settings":{}})", R"( "" "" "")"},
      {R"({"settings":{"my_url":"u","my_browser":"b","my_theme":"t","other":1}})",
       R"( "u" "b" "t")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    launches.clear();
    // The payload text doubles as the context, which gives each row a key not seen before. With
    // one shared context, the first row's settings would stay cached for all later rows.
    Appear(c.payload, c.payload);
    Release(c.payload);
    EXPECT_EQ(launches, (Launches{"FIRSTBOOT", c.released}));
  }
}

TEST_F(PluginTest, ASecondAppearanceKeepsTheCachedSettingsButStillStartsTheCompanion) {
  Appear("C", R"({"settings":{"my_url":"first"}})");
  Appear("C", R"({"settings":{"my_url":"second"}})");
  Release("C");
  EXPECT_EQ(launches, (Launches{"FIRSTBOOT", "FIRSTBOOT", R"( "first" "" "")"}));
}

TEST_F(PluginTest, ASettingThatIsNotAStringCachesAndStartsNothing) {
  // A null counts as a wrong type, not as an absent setting, which would be cached as empty text.
  for (const char* theme : {"3", "null", R"({"name":"dark"})"}) {
    SCOPED_TRACE(theme);
    const std::string payload =
        std::string(R"({"settings":{"my_url":"u","my_theme":)") + theme + "}}";
    EXPECT_THROW(Appear("C", payload.c_str()), json::type_error);
    // The URL was valid, yet the release finds no cached context. The empty list also shows that
    // the failed appearance did not start FIRSTBOOT.
    Release("C");
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(plugin.CachedSettings().empty());
  }

  // The lock was released on the way out: the next event is handled normally.
  Appear("D", R"({"settings":{}})");
  EXPECT_EQ(launches, (Launches{"FIRSTBOOT"}));
}

TEST_F(PluginTest, SettingsPageMessagesChangeAKnownContextWhollyOrNotAtAll) {
  Appear("C", R"({"settings":{"my_url":"u","my_browser":"b","my_theme":"t"}})");

  // A message that names one setting leaves the others alone: u and t survive while b becomes b2.
  FromSettingsPage("C", R"({"my_browser":"b2"})");
  // Settings nested as in an appearance payload are not looked at here, so the URL stays u.
  FromSettingsPage("C", R"({"settings":{"my_url":"nested"}})");
  for (const char* browser : {"false", "null", R"({"name":"b3"})"}) {
    SCOPED_TRACE(browser);
    // The valid my_url comes with a bad browser; if it were stored before the browser is checked,
    // the release below would show u3 instead of u.
    const std::string payload = std::string(R"({"my_url":"u3","my_browser":)") + browser + "}";
    EXPECT_THROW(FromSettingsPage("C", payload.c_str()), json::type_error);
  }
  FromSettingsPage("unknown", R"({"my_url":"x"})");
  Release("C");

  EXPECT_EQ(launches.back(), R"( "u" "b2" "t")");
  EXPECT_EQ(plugin.CachedSettings().count("unknown"), 0u);
}

TEST_F(PluginTest, SettingsPageMessagesAreIgnoredUntilThePluginIsLinked) {
  // Uses the fixture's list but never calls SetConnectionManager, so the appearance and release
  // work while the message between them changes nothing.
  MyStreamDeckPlugin unlinked{
      [this](const std::string& parameters) { launches.push_back(parameters); }};
  unlinked.HandleWillAppear("", "C", json::parse(R"({"settings":{"my_url":"u"}})"), "");
  unlinked.HandleSendToPlugin("", "C", json::parse(R"({"my_url":"changed"})"), "");
  unlinked.HandleKeyUp("", "C", nullptr, "");
  EXPECT_EQ(launches.back(), R"( "u" "" "")");
}

TEST_F(PluginTest, DisappearanceForgetsTheContextAndAReappearanceStartsAfresh) {
  Appear("C", R"({"settings":{"my_url":"old"}})");
  plugin.HandleWillDisappear("", "C", nullptr, "");
  Release("C");
  // The single start is the FIRSTBOOT of the appearance; the release after the disappearance added
  // none.
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_TRUE(plugin.CachedSettings().empty());

  Appear("C", R"({"settings":{"my_theme":"new"}})");
  Release("C");
  // The old URL must not come back, so only the theme is filled.
  EXPECT_EQ(launches.back(), R"( "" "" "new")");
}

TEST_F(PluginTest, DevicesStartTheCompanionOnConnectOnlyAndKeyDownDoesNothing) {
  plugin.HandleDeviceDidConnect("D1", nullptr);
  plugin.HandleDeviceDidConnect("D2", json::parse(R"({"type":0})"));
  plugin.HandleDeviceDidDisconnect("D1");
  Appear("C", "{}");
  plugin.HandleKeyDown("", "C", nullptr, "");
  // Two connections and one appearance make three; the disconnection and the key press add none.
  EXPECT_EQ(launches, (Launches{"FIRSTBOOT", "FIRSTBOOT", "FIRSTBOOT"}));
  // The one entry is C's: device events cache nothing.
  EXPECT_EQ(plugin.CachedSettings().size(), 1u);
}

// The end-to-end burst shows that every release of a cached action starts the companion once;
// the order of those starts can only be seen here, where nothing runs between them.
TEST_F(PluginTest, StartsFollowTheOrderOfTheReleasesAmongEventsThatStartNothing) {
  for (const char* context : {"A", "B", "C"}) {
    // Gives each key a URL of its own, such as uA for context A, so that a start can be traced to
    // its key.
    Appear(context, (std::string(R"({"settings":{"my_url":"u)") + context + "\"}}").c_str());
  }
  // Drops the three FIRSTBOOT starts of the appearances, leaving only those of the releases.
  launches.clear();

  Release("C");
  plugin.HandleKeyDown("", "A", nullptr, "");
  Release("unknown");
  Release("A");
  // Sent before B's release, so that start must already carry the theme t.
  FromSettingsPage("B", R"({"my_theme":"t"})");
  plugin.HandleDeviceDidDisconnect("D");
  Release("B");
  // A second release of the same key starts the companion again; repeats are not merged.
  Release("C");

  EXPECT_EQ(launches,
            (Launches{R"( "uC" "" "")", R"( "uA" "" "")", R"( "uB" "" "t")", R"( "uC" "" "")"}));
}

// Every event the host sends, decoded as the process decodes it, about a key that has appeared
// with settings: the three that start the companion, and each other, which starts nothing. An
// event that begins or stops starting the companion changes its row.
TEST_F(PluginTest, EachEventOfTheHostStartsTheCompanionOnlyAsItsRowSays) {
  const KeySettings settings{"u", "b", "t"};
  const struct {
    const char* event;
    Launches expected;
  } cases[] = {
      {"willAppear", {"FIRSTBOOT"}},
      {"deviceDidConnect", {"FIRSTBOOT"}},
      {"keyUp", {R"( "u" "b" "t")"}},
      {"keyDown", {}},
      {"willDisappear", {}},
      {"deviceDidDisconnect", {}},
      {"sendToPlugin", {}},
      {"dialDown", {}},
      {"dialUp", {}},
      {"dialRotate", {}},
      {"touchTap", {}},
      {"titleParametersDidChange", {}},
      {"didReceiveSettings", {}},
      {"didReceiveGlobalSettings", {}},
      {"propertyInspectorDidAppear", {}},
      {"propertyInspectorDidDisappear", {}},
      {"applicationDidLaunch", {}},
      {"applicationDidTerminate", {}},
      {"systemDidWakeUp", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // Repeated for each row because the plugin is shared: the willDisappear row removes C, and
    // later rows need it cached again. The FIRSTBOOT this causes is cleared before the row's own
    // event is sent.
    DispatchHostMessage(WillAppear("C", settings.Json()), plugin);
    launches.clear();
    DispatchHostMessage(KeyEvent(c.event, "C"), plugin);
    EXPECT_EQ(launches, c.expected);
  }
}

TEST_F(PluginTest, KeyReleaseForAnUnknownContextStartsNothing) {
  Release("never-appeared");
  EXPECT_TRUE(launches.empty());
  // Looking up an unknown context must not leave an empty entry behind, as a map's operator[]
  // would.
  EXPECT_TRUE(plugin.CachedSettings().empty());
}

}  // namespace
