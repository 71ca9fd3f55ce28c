// The script loop against Lua 5.4: an integer accumulation with a remainder and a
// branch, 10 million iterations, compiled by trcom and run by the engine (headless, in
// process), and the same loop run by the lua5.4 interpreter as a subprocess. The two are
// measured alternately in one run; the ratio of our time per iteration to Lua's is
// printed at the end (below 1: faster than Lua).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTR_BENCH=ON
//   ninja -C build-bench script_bench && build-bench/bin/script_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kIterations = 10000000;

const char* kScript =
    ":label SYSTEM_START\n"
    ":int s\n"
    ":int i\n"
    ":loop 10000000\n"
    ":i += 1\n"
    ":s += i % 7\n"
    ":if s > 1000\n"
    ":s -= 1000\n"
    ":end\n"
    ":end\n"
    ":MSGBOX text=str(s)\n"
    ":END\n";

const char* kLua =
    "local s, i = 0, 0 "
    "for n = 1, 10000000 do "
    "i = i + 1 "
    "s = s + i % 7 "
    "if s > 1000 then s = s - 1000 end "
    "end "
    "print(s)";

std::string g_project;

// Wall-clock and processor seconds of one run. On a shared machine the processor time
// (this thread for our loop, the child processes for Lua) is the steadier measure.
struct Times {
  double wall = -1.0, cpu = -1.0;
};

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto sec = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

std::string bin_dir() {
  if (const char* d = std::getenv("TR_BIN_DIR")) return d;
  return TR_BIN_DIR_DEFAULT;
}

bool make_project() {
  const fs::path dir = fs::temp_directory_path() / ("tr_script_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  std::ofstream(dir / "project.trp") << "caption = bench\nwidth = 640\nheight = 480\ndebug = off\n";
  std::ofstream(dir / "main.trs") << kScript;
  const std::string cmd = "\"" + bin_dir() + "/trcom\" \"" + dir.string() + "\" > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "trcom failed: %s\n", cmd.c_str());
    return false;
  }
  g_project = dir.string();
  return true;
}

// One run of the compiled loop, frame steps only (start-up excluded).
// `specialised` false runs every instruction through its command's general handler.
Times run_script_once(std::string* result, bool specialised = true) {
  tr::EngineOptions options;
  options.game_dir = g_project;
  options.headless = true;
  tr::Engine engine(options);
  if (engine.startup() != 0) return {};
  if (!specialised) tr::script::set_specialised(engine, false);
  auto* hb = dynamic_cast<tr::platform::HeadlessBackend*>(engine.backend.get());
  if (hb) hb->set_message_output(nullptr);
  const auto t0 = Clock::now();
  const double c0 = thread_cpu_seconds();
  for (int f = 0; f < 10 && engine.frame_step() == 0; ++f) {
  }
  Times t;
  t.cpu = thread_cpu_seconds() - c0;
  t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (result && hb && !hb->message_log().empty()) *result = hb->message_log().front().box.text_utf8;
  engine.shutdown();
  return t;
}

Times run_lua_once(std::string* result) {
  const std::string cmd = std::string("lua5.4 -e '") + kLua + "'";
  const auto t0 = Clock::now();
  const double c0 = children_cpu_seconds();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  const int rc = pclose(p);
  Times t;
  t.cpu = children_cpu_seconds() - c0;
  t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!got || rc != 0) return {};
  if (result) {
    *result = buf;
    while (!result->empty() && (result->back() == '\n' || result->back() == '\r')) result->pop_back();
  }
  return t;
}

void BM_ScriptLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double s = run_script_once(nullptr).wall;
    if (s < 0) {
      state.SkipWithError("engine start-up failed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

void BM_LuaLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double s = run_lua_once(nullptr).wall;
    if (s < 0) {
      state.SkipWithError("lua5.4 failed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.counters["ns_per_iteration"] =
      benchmark::Counter(static_cast<double>(kIterations), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

BENCHMARK(BM_ScriptLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Median of the wall-clock times and best processor time of `rounds` runs of the
// compiled loop alone, in ns per iteration.
struct Spread {
  double median = -1.0, best_cpu = -1.0;
};
Spread script_only(int rounds, bool specialised) {
  std::vector<double> wall, cpu;
  for (int k = 0; k < rounds; ++k) {
    const Times t = run_script_once(nullptr, specialised);
    if (t.wall < 0) return {};
    wall.push_back(t.wall / kIterations * 1e9);
    cpu.push_back(t.cpu / kIterations * 1e9);
  }
  std::sort(wall.begin(), wall.end());
  return {wall[wall.size() / 2], *std::min_element(cpu.begin(), cpu.end())};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// --script-only=N: N runs of the compiled loop, nothing else (for profilers).
// --general: also measure the loop with the specialised handlers switched off.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int only = 0;
  bool general = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--script-only=", 0) == 0) only = std::atoi(a.c_str() + 14);
    else if (a == "--general") general = true;
  }
  if (!make_project()) return 1;
  if (only > 0) {
    const Spread ours = script_only(only, true);
    std::printf("script: %.2f ns per iteration (median of %d), best processor time %.2f\n", ours.median, only,
                ours.best_cpu);
    if (general) {
      const Spread ref = script_only(only, false);
      std::printf("general handlers: %.2f ns per iteration, best processor time %.2f\n", ref.median, ref.best_cpu);
    }
    std::error_code ec;
    std::filesystem::remove_all(g_project, ec);
    return 0;
  }
  // Alternating rounds: script, Lua, script, Lua ... ; medians compared.
  std::vector<double> ours, lua, ours_cpu, lua_cpu;
  std::string our_result, lua_result;
  for (int round = 0; round < 5; ++round) {
    const Times a = run_script_once(&our_result);
    const Times b = run_lua_once(&lua_result);
    if (a.wall < 0 || b.wall < 0) {
      std::fprintf(stderr, "a run failed (script %.3f, lua %.3f)\n", a.wall, b.wall);
      return 1;
    }
    ours.push_back(a.wall);
    lua.push_back(b.wall);
    ours_cpu.push_back(a.cpu);
    lua_cpu.push_back(b.cpu);
  }
  const double our_ns = median(ours) / kIterations * 1e9;
  const double lua_ns = median(lua) / kIterations * 1e9;
  const double our_cpu_ns = median(ours_cpu) / kIterations * 1e9;
  const double lua_cpu_ns = median(lua_cpu) / kIterations * 1e9;
  std::printf("results: script %s, lua %s%s\n", our_result.c_str(), lua_result.c_str(),
              our_result == lua_result ? "" : "  (DIFFERENT)");
  std::printf("script: %.2f ns per iteration, lua5.4: %.2f ns per iteration\n", our_ns, lua_ns);
  std::printf("ratio (script / lua): %.3f\n", our_ns / lua_ns);
  std::printf("processor time: script %.2f ns, lua5.4 %.2f ns per iteration, ratio %.3f\n", our_cpu_ns, lua_cpu_ns,
              our_cpu_ns / lua_cpu_ns);
  if (general) std::printf("general handlers only: %.2f ns per iteration\n", script_only(3, false).median);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_project, ec);
  return 0;
}
