// How every Google Benchmark program of bench/ runs its comparisons: in
// rounds, each round running each comparison's two benchmarks one right
// after the other, ours first in even rounds and the reference first in odd
// ones, so that both sides of a ratio meet the machine in the same state
// and neither always goes first. Each benchmark run is Google Benchmark's
// own (its iteration count, its manual or measured time); the round's ratio
// goes to the shared table (ratio_reporter.h). A benchmark that two
// comparisons share runs once a round.
//
// Command line: --rounds=N (default kRounds), --only=TEXT (the comparisons
// whose label contains TEXT), and Google Benchmark's own flags (for
// instance --benchmark_min_time).
#ifndef TELVAR_BENCH_REPEATED_RUNS_H
#define TELVAR_BENCH_REPEATED_RUNS_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_reporter.h"

namespace benchruns {

constexpr int kRounds = 7;

struct Comparison {
  std::string label;      // as the table shows it
  std::string ours;       // our benchmark's name with its arguments ("walk/store/1000")
  std::string reference;  // the reference's
  double goal = 0;        // the least median ratio wanted; 0: none
  bool cpuTime = false;   // processor time instead of elapsed time
};

// For a benchmark that times its own work (UseManualTime, one iteration a
// run): times the body as the iteration's time and answers the seconds.
template <typename Body>
double timeIteration(benchmark::State& state, Body body) {
  auto start = std::chrono::steady_clock::now();
  body();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(seconds);
  return seconds;
}

// Keeps the time of the one run a RunSpecifiedBenchmarks call reports.
class LastRun : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        std::exit(1);
      }
      if (run.run_type != Run::RT_Iteration) continue;
      double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
      realSeconds = run.GetAdjustedRealTime() / multiplier;
      cpuSeconds = run.GetAdjustedCPUTime() / multiplier;
    }
  }
  double realSeconds = 0, cpuSeconds = 0;
};

inline std::string exactPattern(const std::string& name) {
  std::string pattern = "^";
  for (char c : name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern.push_back('\\');
    pattern.push_back(c);
  }
  // What Google Benchmark adds to a name ("/iterations:1", "/manual_time").
  return pattern + "(/[a-z_]+(:[0-9.]+)?)*$";
}

// Runs the benchmark of that name once and answers its time per iteration
// in seconds.
inline double runOnce(const std::string& name, bool cpuTime) {
  LastRun reporter;
  if (benchmark::RunSpecifiedBenchmarks(&reporter, exactPattern(name)) != 1) {
    std::fprintf(stderr, "no benchmark is named %s\n", name.c_str());
    std::exit(1);
  }
  return cpuTime ? reporter.cpuSeconds : reporter.realSeconds;
}

// Runs the comparisons' rounds and prints the table; answers main's exit
// status.
inline int runInterleaved(int argc, char** argv, const std::string& program,
                          const std::vector<Comparison>& comparisons) {
  int rounds = kRounds;
  std::string only;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--rounds=")) {
      rounds = std::atoi(argv[i] + 9);
    } else if (argument.starts_with("--only=")) {
      only = argv[i] + 7;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&count, rest.data());
  if (rounds < 1 || benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  RatioTable table(program);
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "%s: round %d of %d\n", program.c_str(), round + 1, rounds);
    std::map<std::string, double> seconds;  // this round's runs
    auto timeOf = [&](const Comparison& c, const std::string& name) {
      auto found = seconds.find(name);
      if (found == seconds.end()) found = seconds.emplace(name, runOnce(name, c.cpuTime)).first;
      return found->second;
    };
    for (const Comparison& c : comparisons) {
      if (c.label.find(only) == std::string::npos) continue;
      double ours = 0, reference = 0;
      if (round % 2 == 0) {
        ours = timeOf(c, c.ours);
        reference = timeOf(c, c.reference);
      } else {
        reference = timeOf(c, c.reference);
        ours = timeOf(c, c.ours);
      }
      table.add(c.label, c.goal, ours, reference);
    }
  }
  table.print();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchruns

#endif
