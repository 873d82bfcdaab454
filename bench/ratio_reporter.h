// A console reporter for the benchmarks that measure our code beside a
// reference in the same run: after the usual table it prints, for each pair,
// the reference's time over ours (the medians when the run has repetitions;
// 1 means as fast as the reference, above 1 faster) beside the target the
// pair must reach.
#ifndef TELVAR_BENCH_RATIO_REPORTER_H
#define TELVAR_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string label;      // what the ratio is printed as
    std::string ours;       // the benchmark's function name
    std::string reference;  // the reference's function name
    double target;          // the least ratio wanted
  };

  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& pair : pairs_) {
      double ours = times_[pair.ours];
      double reference = times_[pair.reference];
      if (ours <= 0 || reference <= 0) continue;
      double ratio = reference / ours;
      std::printf("%s: %.3f (target >= %.2f, %s)\n", pair.label.c_str(), ratio, pair.target,
                  ratio >= pair.target ? "met" : "not met");
    }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
};

#endif
