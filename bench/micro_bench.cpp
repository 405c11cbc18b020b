// Micro-benchmarks: decoding and dispatching one host message into the real plugin (with a
// launcher that starts nothing), beside the bare parse of the same text, and the path tools.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ESDConnectionManager.h"
#include "ESDPathTools.h"
#include "HostMessages.h"
#include "MyStreamDeckPlugin.h"
#include "Workload.h"

namespace {

// The benchmarks time the handling of one host message in two ways, full dispatch into a plugin
// and a bare JSON parse, and also time the path functions. Texts and paths are built before main
// starts, so making them isn't measured. main registers a benchmark for each pairing of text or
// path with an operation, and the library then runs those selected on the command line.
const std::string kUnknown = workload::UnknownContext(1);
const std::string kKnown = workload::kKnownContext;

// The table uses kUnknown and kKnown, which must stay above it: dynamic initialization within one
// source file follows the order of definition.
const struct {
  const char* name;
  std::string text;
} kMessages[] = {
    {"keyDown", workload::KeyEvent("keyDown", kKnown, 7)},
    {"keyUp/known", workload::KeyUpKnown()},
    {"keyUp/unknown", workload::KeyEvent("keyUp", kUnknown, 7)},
    {"willAppear/known", workload::WillAppearKnown()},
    {"willDisappear/unknown", workload::KeyEvent("willDisappear", kUnknown, 7)},
    {"sendToPlugin/known", workload::SettingsFromPage(kKnown, 7)},
    {"sendToPlugin/unknown", workload::SettingsFromPage(kUnknown, 7)},
    {"deviceDidConnect", workload::DeviceDidConnect()},
    {"deviceDidDisconnect", workload::DeviceDidDisconnect()},
    {"unknownEvent", workload::KeyEvent("titleParametersDidChange", kKnown, 7)},
};

// A real plugin that knows the known context, linked to a manager that never connects.
struct DispatchTarget {
  // The launcher only marks its parameters as used, so the compiler can't drop the work of
  // building them.
  MyStreamDeckPlugin plugin{
      [](const std::string& parameters) { benchmark::DoNotOptimize(parameters.data()); }};
  // The manager receives the plugin's address, so the plugin is declared first; it is then also
  // destroyed last.
  ESDConnectionManager manager{1, "UUID", "registerPlugin", &plugin};
  DispatchTarget() {
    plugin.SetConnectionManager(&manager);
    // This makes the context known before timing starts, so messages for it take the known path
    // from the first iteration.
    DispatchHostMessage(workload::WillAppearKnown(), plugin);
  }
};

void Dispatch(benchmark::State& state, const std::string& text) {
  // One target serves all iterations of a run, and its construction lies outside the timed loop.
  // State left in the plugin by one iteration is there for the next.
  DispatchTarget target;
  for (auto _ : state) DispatchHostMessage(text, target.plugin);
  // Iterations times text length lets the library report bytes per second, which makes short and
  // long messages comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseOnly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The value is created and destroyed inside the loop, so the time includes freeing the parsed
    // tree.
    nlohmann::json parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const struct {
  const char* name;
  std::string path;
} kPaths[] = {
    {"windows",
     R"(C:\Users\Ada\AppData\Roaming\ExampleHost\Plugins\com.orvanta.launcher.sdPlugin\bin\orvanta-plugin.exe)"},
    {"posix",
     "/home/ada/.local/share/example-host/plugins/com.orvanta.launcher.sdPlugin/bin/"
     "orvanta-plugin"},
    {"share",
     R"(\\fileserver\profiles\ada\Plugins\com.orvanta.launcher.sdPlugin\orvanta-plugin.exe)"},
};

void RegisterPathBenchmarks() {
  for (const auto& p : kPaths) {
    // The lambdas capture this copy by value because they run only after this function has
    // returned.
    const std::string path = p.path;
    const std::string prefix = std::string("Path/") + p.name + "/";
    benchmark::RegisterBenchmark(
        (prefix + "LastPathComponent").c_str(), [path](benchmark::State& s) {
          for (auto _ : s) benchmark::DoNotOptimize(ESDPathTools::LastPathComponent(path));
        });
    benchmark::RegisterBenchmark((prefix + "PathExtension").c_str(), [path](benchmark::State& s) {
      for (auto _ : s) benchmark::DoNotOptimize(ESDPathTools::PathExtension(path));
    });
    benchmark::RegisterBenchmark((prefix + "ParentFolder").c_str(), [path](benchmark::State& s) {
      for (auto _ : s) benchmark::DoNotOptimize(ESDPathTools::ParentFolder(path));
    });
    benchmark::RegisterBenchmark((prefix + "JoinPath").c_str(), [path](benchmark::State& s) {
      for (auto _ : s) benchmark::DoNotOptimize(ESDPathTools::JoinPath(path, "en.json"));
    });
    benchmark::RegisterBenchmark((prefix + "IsShareRoot").c_str(), [path](benchmark::State& s) {
      for (auto _ : s) benchmark::DoNotOptimize(ESDPathTools::IsShareRoot(path));
    });
    // The whole search from the executable up to its plugin folder, uncached each time.
    benchmark::RegisterBenchmark(
        (prefix + "FindPluginFolder").c_str(), [path](benchmark::State& s) {
          const auto query = [&path](char* buffer, unsigned long size) -> unsigned long {
            // One place is kept for the terminator, so `size` must be at least 1. A 10-character
            // path with size 8 copies 7 characters, puts the zero at index 7 and returns 7.
            const std::size_t length = std::min<std::size_t>(path.size(), size - 1);
            path.copy(buffer, length);
            buffer[length] = '\0';
            return static_cast<unsigned long>(length);
          };
          for (auto _ : s) {
            ESDPathTools::PluginFolderFinder finder(query);
            benchmark::DoNotOptimize(finder.FindPluginFolder());
          }
        });
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& m : kMessages) {
    // Both benchmarks get the same text and matching names, such as Dispatch/keyDown and
    // ParseOnly/keyDown, so the gap between them shows the cost beyond a plain parse.
    benchmark::RegisterBenchmark((std::string("Dispatch/") + m.name).c_str(), Dispatch, m.text);
    benchmark::RegisterBenchmark((std::string("ParseOnly/") + m.name).c_str(), ParseOnly, m.text);
  }
  RegisterPathBenchmarks();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the options it knows from `argv`; anything left over ends the program with
  // status 1 before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
