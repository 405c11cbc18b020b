// Whole-process benchmark: the built plugin executable against a loopback host stand-in,
// measured beside floors built from the same transport, in interleaved runs of one session.
//   orvanta_process_bench [--rounds N] [--launches N] [--events N] [--presses N]
//                         [--markdown FILE] [--svg FILE] [--in-place]
// --in-place runs the programs where the build left them instead of from a copied plugin
// folder (no language file is found then), so that a profiler attached to them finds symbols.
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "CompanionRecords.h"
#include "HostEvents.h"
#include "HostStandIn.h"
#include "PluginLaunch.h"
#include "Report.h"
#include "TempDir.h"
#include "Workload.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
  int rounds = 5;
  std::size_t events = 300000;
  int launchesPerRound = 8;
  int presses = 30;
  std::string markdown;
  std::string svg;
  bool inPlace = false;
};

Options ReadOptions(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--in-place") {
      options.inPlace = true;
      --i;
      continue;
    }
    if (i + 1 == argc) throw std::invalid_argument("no value for " + name);
    const std::string value = argv[i + 1];
    if (name == "--rounds")
      options.rounds = std::max(1, std::stoi(value));
    else if (name == "--events")
      options.events = std::max<std::size_t>(10, std::stoul(value));
    else if (name == "--presses")
      options.presses = std::max(2, std::stoi(value));
    else if (name == "--launches")
      options.launchesPerRound = std::max(1, std::stoi(value));
    else if (name == "--markdown")
      options.markdown = value;
    else if (name == "--svg")
      options.svg = value;
    else
      throw std::invalid_argument("unknown option " + name);
  }
  return options;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// When the companion stand-in's `count`th start in `log` entered its main, once it is there.
std::optional<Clock::time_point> StartTime(const fs::path& log, std::size_t count) {
  const std::vector<CompanionLaunch> starts =
      WaitForCompanionLaunches(log, count, PluginBound(false));
  if (starts.size() < count) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(starts[count - 1].clockNanoseconds)));
}

std::string Frame(const std::string& text) {
  return HostStandIn::EncodeFrame(HostStandIn::kText, text);
}

struct Program {
  std::string name;
  fs::path path;
};

// What one start of a program gave, up to and including its idle memory after registering.
struct Launch {
  std::unique_ptr<ChildProcess> process;
  double launchMs = 0;
  double idleMb = 0;
};

struct Samples {
  std::vector<double> launchMs, idleMb, startupCpu, sessionCpu, peakMb, eventsPerSecond;
};

class ProcessBench {
 public:
  explicit ProcessBench(const Options& benchOptions) : options(benchOptions) {
    // Laid out as installed: this tree's plugin folder installed as the host installs it, with
    // the floors beside the plugin in bin/, each started as the host starts the plugin, in the
    // folder.
    folder = InstallPackage(ORVANTA_NATIVE_PLUGIN_FOLDER, root / "Plugins");
    programs.push_back({"orvanta-plugin", options.inPlace
                                              ? fs::path(ORVANTA_PLUGIN_PATH)
                                              : ReadPluginManifest(folder, false).executable});
    for (auto [name, path] : {std::pair{"decode floor", ORVANTA_DECODE_FLOOR_PATH},
                              std::pair{"transport floor", ORVANTA_TRANSPORT_FLOOR_PATH},
                              std::pair{"spawn floor", ORVANTA_SPAWN_FLOOR_PATH}}) {
      const fs::path copy = folder / "bin" / fs::path(path).filename();
      fs::copy_file(path, copy);
      programs.push_back({name, options.inPlace ? fs::path(path) : copy});
    }
    log = root / "companion-records";

    const std::vector<std::string> events = workload::SteadyEvents(options.events);
    std::size_t bytes = 0;
    sessionFrames = Frame(workload::WillAppearKnown());
    for (const std::string& event : events) {
      bytes += event.size();
      sessionFrames += Frame(event);
    }
    meanEventBytes = static_cast<double>(bytes) / static_cast<double>(events.size());
  }

  int Run() {
    const Program& plugin = programs[0];
    const Program& decode = programs[1];
    const Program& transport = programs[2];
    const Program& spawn = programs[3];
    const std::vector<const Program*> clients = {&plugin, &decode, &transport};

    // One unrecorded pass warms the page cache and the code paths.
    const std::size_t warmEvents = options.events / 20 + 1;
    std::string warmFrames = Frame(workload::WillAppearKnown());
    for (const std::string& event : workload::SteadyEvents(warmEvents)) {
      warmFrames += Frame(event);
    }
    for (const Program* program : clients) Session(*program, warmFrames, warmEvents, nullptr);
    KeyReleases(spawn, nullptr, nullptr);

    std::vector<Samples> samples(clients.size());
    std::vector<double> pluginRelease, floorSpawn;
    for (int round = 0; round < options.rounds; ++round) {
      std::cerr << "round " << round + 1 << " of " << options.rounds << "\n";
      // Interleaved, and in another order each round, so drifts of the machine spread evenly.
      std::vector<std::size_t> order(clients.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i + round) % order.size();
      for (int k = 0; k < options.launchesPerRound; ++k) {
        for (std::size_t i : order) Session(*clients[i], std::string(), 0, &samples[i]);
      }
      for (std::size_t i : order) Session(*clients[i], sessionFrames, options.events, &samples[i]);
      KeyReleases(spawn, &pluginRelease, &floorSpawn);
    }
    if (failures > 0) {
      std::cerr << failures << " runs failed\n";
      return 1;
    }
    Report(clients, samples, pluginRelease, floorSpawn);
    return 0;
  }

 private:
  // How `program` starts, as the host starts a plugin, with the companion stand-in recording
  // its starts in `records`.
  [[nodiscard]] PluginStart HowToStart(const Program& program, const fs::path& records) const {
    PluginStart start;
    start.executable = program.path;
    start.workingDirectory = folder;
    start.companionFolder = ORVANTA_STANDIN_DIR;
    start.companionRecords = records;
    return start;
  }

  std::unique_ptr<ChildProcess> Start(const Program& program) {
    return std::make_unique<ChildProcess>(PluginStartOptions(
        HowToStart(program, log), {"-port", std::to_string(host.Port()), "-pluginUUID", kPluginUUID,
                                   "-registerEvent", "registerPlugin", "-info", info}));
  }

  std::optional<Launch> Register(const Program& program) {
    Launch launch;
    launch.process = Start(program);
    if (!host.WaitForConnection(bound)) return Fail(program, "no connection");
    const std::optional<std::string> registration = host.NextMessage(bound);
    const auto registered = Clock::now();
    if (registration != Registration("registerPlugin", kPluginUUID)) {
      return Fail(program, "no registration");
    }
    launch.launchMs = Milliseconds(registered - launch.process->StartedAt());
    // Idle: whatever the start-up left behind has settled.
    std::this_thread::sleep_for(20ms);
    launch.idleMb = launch.process->StatusMegabytes("VmRSS").value_or(0);
    return launch;
  }

  std::nullopt_t Fail(const Program& program, const std::string& why) {
    std::cerr << program.name << ": " << why << "\n";
    ++failures;
    return std::nullopt;
  }

  // One session: start, registration, the events in `frames` (none for a launch run), close,
  // exit. Recorded into `into` unless that is null.
  void Session(const Program& program, const std::string& frames, std::size_t events,
               Samples* into) {
    std::error_code ignored;
    fs::remove_all(log, ignored);
    std::optional<Launch> launch = Register(program);
    if (!launch) return;
    double peakMb = 0;
    double eventsPerSecond = 0;
    if (events > 0) {
      const double ownCpuBefore = OwnCpuSeconds();
      const auto begin = Clock::now();
      // The pong comes back only once every event before the ping has been handled.
      const bool written = host.Write(frames, 120s);
      host.Ping("mark");
      if (!written || !host.WaitForPong(120s)) {
        Fail(program, "session did not complete");
        return;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      if (into != nullptr) {
        hostCpuPerEvent.push_back((OwnCpuSeconds() - ownCpuBefore) / static_cast<double>(events));
      }
      eventsPerSecond = static_cast<double>(events) / seconds;
      peakMb = launch->process->StatusMegabytes("VmHWM").value_or(0);
    }
    if (const Verdict closed = host.Close(bound); !closed) Fail(program, closed.failure);
    if (launch->process->WaitForExit(bound) != 0) {
      Fail(program, "did not exit with 0 after the connection closed");
      return;
    }
    const ExitAccounting exit = *launch->process->Accounting();
    // The plugin starts the companion once, for the willAppear; none of the events does.
    if (&program == &programs[0] && events > 0 && ReadCompanionRecords(log).size() > 1) {
      Fail(program, "started the companion for a steady event");
    }
    if (into == nullptr) return;
    into->launchMs.push_back(launch->launchMs);
    into->idleMb.push_back(launch->idleMb);
    if (events == 0) {
      into->startupCpu.push_back(exit.cpuSeconds);
      return;
    }
    into->sessionCpu.push_back(exit.cpuSeconds);
    into->peakMb.push_back(peakMb);
    into->eventsPerSecond.push_back(eventsPerSecond);
  }

  // Key releases on the known context, each timed until the companion's main runs, alternated
  // press by press with the same start from the spawn floor (triggered by one byte on its
  // standard input), so that both see the same state of the machine.
  void KeyReleases(const Program& spawn, std::vector<double>* pluginInto,
                   std::vector<double>* floorInto) {
    const Program& plugin = programs[0];
    const fs::path floorLog = root / "spawn-floor-records";
    std::error_code ignored;
    fs::remove_all(log, ignored);
    fs::remove_all(floorLog, ignored);
    std::optional<Launch> launch = Register(plugin);
    if (!launch) return;
    ChildProcess::Options start =
        PluginStartOptions(HowToStart(spawn, floorLog),
                           {"https://portal.orvanta.example/dashboard", "firefox", "dark"});
    start.pipeStandardInput = true;
    ChildProcess floor(start);

    const std::string keyDown = Frame(workload::KeyDownKnown());
    const std::string keyUp = Frame(workload::KeyUpKnown());
    std::size_t pluginStarts = 1;
    std::size_t floorStarts = 1;
    // The willAppear's start and one floor start are not counted: both pay for first use.
    bool ok = host.Write(Frame(workload::WillAppearKnown()), bound) &&
              StartTime(log, pluginStarts) && floor.WriteInput("x") &&
              StartTime(floorLog, floorStarts);
    const auto pressPlugin = [&] {
      ok = ok && host.Write(keyDown, bound);
      std::this_thread::sleep_for(2ms);
      const auto released = Clock::now();
      ok = ok && host.Write(keyUp, bound);
      const auto started = ok ? StartTime(log, ++pluginStarts) : std::nullopt;
      ok = started.has_value();
      if (ok && pluginInto) pluginInto->push_back(Milliseconds(*started - released));
      std::this_thread::sleep_for(8ms);
    };
    const auto pressFloor = [&] {
      std::this_thread::sleep_for(2ms);
      const auto triggered = Clock::now();
      ok = ok && floor.WriteInput("x");
      const auto started = ok ? StartTime(floorLog, ++floorStarts) : std::nullopt;
      ok = started.has_value();
      if (ok && floorInto) floorInto->push_back(Milliseconds(*started - triggered));
      std::this_thread::sleep_for(8ms);
    };
    for (int press = 0; ok && press < options.presses; ++press) {
      if (press % 2 == 0) {
        pressPlugin();
        pressFloor();
      } else {
        pressFloor();
        pressPlugin();
      }
    }
    if (const Verdict closed = host.Close(bound); !closed) Fail(plugin, closed.failure);
    floor.CloseInput();
    if (!ok || !launch->process->WaitForExit(bound) || !floor.WaitForExit(bound)) {
      Fail(plugin, "key releases did not complete");
    }
  }

  void Report(const std::vector<const Program*>& clients, const std::vector<Samples>& samples,
              const std::vector<double>& pluginRelease, const std::vector<double>& floorSpawn) {
    std::vector<SubjectRow> rows;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const Samples& s = samples[i];
      // Session CPU less the median CPU of a session without events.
      const double startup = Summarize(s.startupCpu).median;
      std::vector<double> perEvent;
      for (const double cpu : s.sessionCpu) {
        perEvent.push_back((cpu - startup) / static_cast<double>(options.events) * 1e6);
      }
      rows.push_back({clients[i]->name, Summarize(s.launchMs), Summarize(s.idleMb),
                      Summarize(s.peakMb), Summarize(perEvent), Summarize(s.eventsPerSecond)});
    }
    const SubjectRow& plugin = rows[0];
    const SubjectRow& decode = rows[1];
    const SubjectRow& transport = rows[2];
    const std::vector<Comparison> comparisons = {
        {"Launch to registration", "ms", 2, plugin.launchMs, "transport floor", transport.launchMs,
         false, 1.10},
        {"Idle memory (VmRSS)", "MB", 2, plugin.idleMb, "transport floor", transport.idleMb, false,
         1.20},
        {"CPU per event", "µs", 2, plugin.cpuMicrosecondsPerEvent, "decode floor",
         decode.cpuMicrosecondsPerEvent, false, 1.15},
        {"Key release to companion started", "ms", 3, Summarize(pluginRelease), "spawn floor",
         Summarize(floorSpawn), false, 1.20},
        {"Throughput", "events/s", 0, plugin.eventsPerSecond, "decode floor",
         decode.eventsPerSecond, true, std::nullopt},
        {"Peak memory (VmHWM)", "MB", 2, plugin.peakMb, "decode floor", decode.peakMb, false,
         std::nullopt},
    };

    const std::string tables = MarkdownTables(comparisons, rows);
    std::ostringstream md;
    md << "# orvanta-plugin performance\n\n"
       << "Measured by `orvanta_process_bench` (`tools/bench.sh`) on " << Machine() << ".\n"
       << options.rounds << " interleaved rounds; per round and program "
       << options.launchesPerRound << " launches and one session of " << options.events
       << " events (mean " << static_cast<int>(meanEventBytes + 0.5) << " bytes); "
       << options.presses << " key releases per round. Medians, with min–max across runs.\n"
       << "The host stand-in used " << std::fixed << std::setprecision(3)
       << Summarize(hostCpuPerEvent).median * 1e6
       << " µs of CPU per event, so the plugin, not the host, sets the pace.\n\n"
       << tables;
    std::cout << md.str();
    if (!options.markdown.empty()) std::ofstream(options.markdown) << md.str();
    if (!options.svg.empty()) {
      std::ofstream(options.svg) << SvgChart(comparisons, "orvanta-plugin against its floors");
    }
  }

  static std::string Machine() {
    std::string cpu = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
      if (line.compare(0, 10, "model name") == 0) {
        cpu = line.substr(line.find(':') + 2);
        break;
      }
    }
    utsname name{};
    uname(&name);
    // The cores this process may run on (under taskset, fewer than the machine has).
    cpu_set_t usable{};
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    return cpu + ", " + std::to_string(cores) + " cores available, Linux " + name.release;
  }

  static constexpr const char* kPluginUUID = "3C4D5E6F708192A3B4C5D6E7F8091A2B";
  // The host's launch information, with one device.
  const std::string info =
      nlohmann::json{
          {"application", HostApplication("en", "linux")},
          {"plugin", {{"uuid", "com.orvanta.launcher"}, {"version", "1.0"}}},
          {"devices", nlohmann::json::array({{{"id", "5F1A3C0E7B2D49C8A6E4D2B0F8C6A4E2"},
                                              {"type", 0},
                                              {"size", {{"columns", 5}, {"rows", 3}}}}})}}
          .dump();

  Options options;
  TempDir scratch;
  const fs::path root = scratch.Path();
  fs::path folder;
  // The bound of each wait for a program under test: a run that hangs fails, it is never timed.
  const std::chrono::milliseconds bound = PluginBound(false);
  fs::path log;
  std::vector<Program> programs;
  // Writes ready-made frames straight to the socket, so that the program under test, never the
  // host, sets the pace (the host's own CPU per event is reported beside the figures).
  MessageHost host;
  std::string sessionFrames;
  double meanEventBytes = 0;
  std::vector<double> hostCpuPerEvent;
  int failures = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const Options options = ReadOptions(argc, argv);
    ProcessBench bench(options);
    return bench.Run();
  } catch (const std::exception& error) {
    std::cerr << "orvanta_process_bench: " << error.what() << "\n";
    return 1;
  }
}
