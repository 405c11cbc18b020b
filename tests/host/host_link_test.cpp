// Tests of the host link: JSON lookups, launch arguments, decoding and dispatch.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ESDJson.h"
#include "HostMessages.h"
#include "LaunchArguments.h"
#include "RecordingPlugin.h"

namespace {

using nlohmann::json;

// The default stands in whenever the lookup cannot give a string: the value is no object, the key
// is absent or differs in case ("K"), or the member has another type. An empty string counts as
// found and comes back as "", and a nested "k" is not searched for, so {"k":{"k":"v"}} gives the
// default.
TEST(JsonLookupTest, StringMemberOnlyFromAnObjectHoldingAString) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {R"({"k":"v"})", "v"},         {R"({"k":""})", ""},
      {R"({"k":1})", "default"},     {R"({"k":null})", "default"},
      {R"({"k":["v"]})", "default"}, {R"({"k":{"k":"v"}})", "default"},
      {R"({"K":"v"})", "default"},   {R"(["k","v"])", "default"},
      {R"("k")", "default"},         {"null", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(GetStringMember(json::parse(c.value), "k", "default"), c.expected);
  }
}

// The return value and the output are checked together: an empty object is found and replaces the
// output with {}, while a member of another type, a missing one or a value that is no object
// leaves the output as it was.
TEST(JsonLookupTest, ObjectMemberCopiesOnlyAnObjectAndOtherwiseLeavesTheOutput) {
  const struct {
    const char* value;
    bool found;
    const char* output;
  } cases[] = {
      {R"({"k":{"a":1}})", true, R"({"a":1})"},     {R"({"k":{}})", true, "{}"},
      {R"({"k":"text"})", false, R"("untouched")"}, {R"({"k":[1]})", false, R"("untouched")"},
      {R"({"k":null})", false, R"("untouched")"},   {R"({"other":{}})", false, R"("untouched")"},
      {R"([{"k":{}}])", false, R"("untouched")"},   {"3", false, R"("untouched")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The output starts as a string that no successful case expects, so a lookup that cleared it
    // or wrote null before giving up would fail the comparison below.
    json output = "untouched";
    EXPECT_EQ(GetObjectMember(json::parse(c.value), "k", output), c.found);
    EXPECT_EQ(output, json::parse(c.output));
  }
}

// Leading white space and one sign are taken, then digits up to the first other character: "443x"
// gives 443, "4 43" gives 4, and "+-1" gives 0 because no digit follows the first sign. Where
// atoi's behaviour is undefined, the result is held at the nearest limit: 2147483648, one past
// INT_MAX, gives INT_MAX.
TEST(LaunchArgumentsTest, PortReadsLikeAtoiButSaturates) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"28196", 28196},
      {"  \t\n28196", 28196},
      {"+443", 443},
      {"-443", -443},
      {"443x", 443},
      {"4 43", 4},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-1", 0},
      {" -0", 0},
      {"00080", 80},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePort(c.text), c.expected);
  }
}

TEST(LaunchArgumentsTest, ReadsThePairsInAnyOrderTheLaterValueWinning) {
  const char* argv[] = {"plugin",         "-info", "{}",    "-pluginUUID", "U",
                        "-registerEvent", "E",     "-port", "28196x"};
  // Nine entries are the program's name and four pairs of name and value. The port's text "28196x"
  // also shows that the number ends at the first character that is no digit.
  const auto launch = ReadLaunchArguments(9, argv);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->port, 28196);
  EXPECT_EQ(launch->pluginUUID, "U");
  EXPECT_EQ(launch->registerEvent, "E");
  EXPECT_EQ(launch->info, "{}");

  // This vector and the next hold nine entries with usable values, so only the name can be the
  // reason for refusing them. "-portx" would pass a comparison that looked no further than the
  // length of "-port".
  const char* unknownName[] = {"plugin",         "-port", "1",     "-uuid", "U",
                               "-registerEvent", "E",     "-info", "{}"};
  EXPECT_FALSE(ReadLaunchArguments(9, unknownName));
  const char* prefixName[] = {"plugin",         "-portx", "1",     "-pluginUUID", "U",
                              "-registerEvent", "E",      "-info", "{}"};
  EXPECT_FALSE(ReadLaunchArguments(9, prefixName));

  // Read two by two: a value that spells an option's name is a value.
  const char* nameAsValue[] = {"plugin",         "-port", "1",     "-pluginUUID", "-port",
                               "-registerEvent", "E",     "-info", "{}"};
  // Names stand at the odd indexes and values at the even ones. Here index 3 is "-pluginUUID" and
  // index 4 its value "-port"; a search for "-port" anywhere in the vector could take that one and
  // read the port from "-registerEvent".
  const auto named = ReadLaunchArguments(9, nameAsValue);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->port, 1);
  EXPECT_EQ(named->pluginUUID, "-port");
}

TEST(LaunchArgumentsTest, RefusesEachBadLaunchThatDiffersFromAGoodOneInOneWay) {
  using Arguments = std::vector<const char*>;
  const Arguments good = {"plugin",         "-port", "1",     "-pluginUUID", "U",
                          "-registerEvent", "E",     "-info", "{}"};
  // The good launch must be accepted first; otherwise a reader that refused everything would pass
  // all the cases below.
  ASSERT_TRUE(ReadLaunchArguments(static_cast<int>(good.size()), good.data()));
  // The cases that leave out a pair repeat another, which keeps the count at nine, so the missing
  // option itself has to be noticed. Only the last two change the count, to 7 and 10 entries.
  const struct {
    const char* why;
    Arguments argv;
  } cases[] = {
      {"port 0",
       {"plugin", "-port", "0", "-pluginUUID", "U", "-registerEvent", "E", "-info", "{}"}},
      {"a port that reads as 0",
       {"plugin", "-port", "x", "-pluginUUID", "U", "-registerEvent", "E", "-info", "{}"}},
      {"no -registerEvent, another pair twice",
       {"plugin", "-port", "1", "-pluginUUID", "U", "-info", "{}", "-info", "{}"}},
      {"no -pluginUUID, another pair twice",
       {"plugin", "-port", "1", "-port", "1", "-registerEvent", "E", "-info", "{}"}},
      {"an empty register event",
       {"plugin", "-port", "1", "-pluginUUID", "U", "-registerEvent", "", "-info", "{}"}},
      {"an empty port",
       {"plugin", "-port", "", "-pluginUUID", "U", "-registerEvent", "E", "-info", "{}"}},
      {"an option's name in another case",
       {"plugin", "-Port", "1", "-pluginUUID", "U", "-registerEvent", "E", "-info", "{}"}},
      {"empty launch information",
       {"plugin", "-port", "1", "-pluginUUID", "U", "-registerEvent", "E", "-info", ""}},
      {"seven arguments", {"plugin", "-port", "1", "-pluginUUID", "U", "-registerEvent", "E"}},
      {"nine arguments",
       {"plugin", "-port", "1", "-pluginUUID", "U", "-registerEvent", "E", "-info", "{}", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Unlike main's argv, these vectors have no null pointer after the last argument, so the count
    // passed is the only end the reader may go by.
    EXPECT_FALSE(ReadLaunchArguments(static_cast<int>(c.argv.size()), c.argv.data()));
  }
}

// English stands in when the language cannot be read as a string, but an empty string is a
// language that was named and comes back as "". Text after the closing brace spoils the whole
// document: "de" is readable in it, yet the answer is "en".
TEST(LaunchArgumentsTest, LanguageComesOnlyFromTheApplicationObject) {
  const struct {
    const char* info;
    const char* expected;
  } cases[] = {
      {R"({"application":{"language":"de"}})", "de"},
      {R"({"application":{"language":"zh_CN","version":"6.0"},"plugin":{}})", "zh_CN"},
      {R"({"application":{"language":""}})", ""},
      {R"({"application":{"language":7}})", "en"},
      {R"({"application":"de"})", "en"},
      {R"({"language":"de"})", "en"},
      {R"({"application":{"language":"de"}} trailing)", "en"},
      {"not json", "en"},
      {R"([{"application":{"language":"de"}}])", "en"},
      // JSON that no double holds: the library refuses it as out of range, not as bad syntax.
      {R"({"application":{"language":"de"},"n":1e999})", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(ReadLanguage(c.info), c.expected);
  }
}

TEST(LaunchArgumentsTest, LanguageIsReadFromLaunchInformationOfAnyDepth) {
  const std::size_t depth = 200000;
  // The 200000 opening brackets are matched by as many closing ones, so the text is valid JSON,
  // and "language" comes after them: the reader has to get through the whole nesting to find it.
  // One that used a stack frame for each level could run out of stack here.
  const std::string info = R"({"application":{"deep":)" + std::string(depth, '[') +
                           std::string(depth, ']') + R"(,"language":"de"}})";
  EXPECT_EQ(ReadLanguage(info), "de");
}

TEST(RegistrationTest, IsCompactEventFirstAndEscapedAsJsonRequires) {
  EXPECT_EQ(RegistrationMessage("registerPlugin", "ABC"),
            R"({"event":"registerPlugin","uuid":"ABC"})");
  EXPECT_EQ(RegistrationMessage("a\"b\\c\n", "\x01\xc3\xa9"),
            "{\"event\":\"a\\\"b\\\\c\\n\",\"uuid\":\"\\u0001\xc3\xa9\"}");
  // The byte 0xff occurs nowhere in valid UTF-8, so the message cannot be written as JSON and the
  // call throws rather than giving altered text.
  EXPECT_THROW(RegistrationMessage("bad\xff", "U"), json::type_error);
}

// Takes the payload as JSON text, so "null" becomes the JSON null that the plugin is handed when a
// message has no usable payload. The order of the values must follow the fields of PluginCall.
PluginCall Call(const char* operation, const char* action, const char* context, const char* payload,
                const char* device) {
  return {operation, action, context, json::parse(payload), device};
}

// A member that is missing or of the wrong type does not stop the event: strings arrive as ""
// (action 5 does) and objects as null (payload [1] does). For deviceDidConnect the payload field
// holds deviceInfo, and the message's own payload {"p":1} is dropped.
TEST(DispatchTest, EachEventReachesExactlyOneOperationWithDefaultsForMissingMembers) {
  const struct {
    const char* message;
    PluginCall expected;
  } cases[] = {
      {R"({"event":"keyDown","action":"A","context":"C","device":"D","payload":{"x":1}})",
       Call("HandleKeyDown", "A", "C", R"({"x":1})", "D")},
      {R"({"event":"keyUp","context":"C"})", Call("HandleKeyUp", "", "C", "null", "")},
      {R"({"event":"willAppear","context":"C","payload":"text"})",
       Call("HandleWillAppear", "", "C", "null", "")},
      {R"({"event":"willDisappear","context":"C","payload":[1],"action":5})",
       Call("HandleWillDisappear", "", "C", "null", "")},
      {R"({"event":"deviceDidConnect","device":"D","deviceInfo":{"type":1},"payload":{"p":1}})",
       Call("HandleDeviceDidConnect", "", "", R"({"type":1})", "D")},
      {R"({"event":"deviceDidConnect","device":"D"})",
       Call("HandleDeviceDidConnect", "", "", "null", "D")},
      {R"({"event":"deviceDidConnect","device":"D","deviceInfo":"text"})",
       Call("HandleDeviceDidConnect", "", "", "null", "D")},
      {R"({"event":"deviceDidConnect","device":"D","deviceInfo":[{"type":1}]})",
       Call("HandleDeviceDidConnect", "", "", "null", "D")},
      {R"({"event":"deviceDidConnect","device":"D","deviceInfo":7})",
       Call("HandleDeviceDidConnect", "", "", "null", "D")},
      {R"({"event":"deviceDidDisconnect","device":"D","context":"C","payload":{}})",
       Call("HandleDeviceDidDisconnect", "", "", "null", "D")},
      {R"({"event":"sendToPlugin","action":"A","context":"C","payload":{"my_url":"u"}})",
       Call("HandleSendToPlugin", "A", "C", R"({"my_url":"u"})", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingPlugin plugin;
    DispatchHostMessage(c.message, plugin);
    // Comparing the whole list, not just its first entry, also catches an event that reached a
    // second operation or the same one twice.
    EXPECT_EQ(plugin.Calls(), std::vector<PluginCall>{c.expected});
  }
}

// Event names match exactly, so "KeyUp" and "keyUp " with a trailing space are unknown. Valid JSON
// without a known event is passed over quietly, whereas malformed text throws, which leaves it to
// the caller to go on with the next message.
TEST(DispatchTest, UnknownEventsCallNothingAndTextThatIsNotOneJsonValueThrows) {
  for (const char* message : {R"({"event":"KeyUp","context":"C"})",
                              R"({"event":"keyUp ","context":"C"})", R"({"event":7,"context":"C"})",
                              R"({"context":"C"})", R"(["keyUp"])", "42", R"("keyUp")", "null"}) {
    SCOPED_TRACE(message);
    RecordingPlugin plugin;
    DispatchHostMessage(message, plugin);
    EXPECT_TRUE(plugin.Calls().empty());
  }
  for (const char* message : {"", "not json", R"({"event":"keyUp"} {})", "{\"event\":\"k\xff\"}"}) {
    SCOPED_TRACE(message);
    RecordingPlugin plugin;
    EXPECT_THROW(DispatchHostMessage(message, plugin), json::exception);
    // The text {"event":"keyUp"} {} starts with a complete, known event. That nothing was recorded
    // shows that the whole text is parsed before any operation is called.
    EXPECT_TRUE(plugin.Calls().empty());
  }
}

}  // namespace
