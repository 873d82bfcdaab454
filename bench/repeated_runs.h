// The command line of a benchmark program whose result is the ratios it
// prints: unless the command line says how often to repeat, each benchmark
// runs kRepetitions times, the repetitions of all of them interleaved at
// random, and only their aggregates are shown. The ratios are then medians
// of runs that met the machine in the same states, rather than one run each
// taken at different moments.
#ifndef TELVAR_BENCH_REPEATED_RUNS_H
#define TELVAR_BENCH_REPEATED_RUNS_H

#include <string>
#include <string_view>
#include <vector>

class RepeatedRuns {
 public:
  static constexpr int kRepetitions = 5;

  RepeatedRuns(int argc, char** argv) : arguments_(argv, argv + argc) {
    bool given = false;
    for (std::string_view argument : arguments_) given = given || argument.starts_with("--benchmark_repetitions");
    if (!given) {
      for (std::string& flag : added_) arguments_.push_back(flag.data());
    }
    count_ = static_cast<int>(arguments_.size());
    arguments_.push_back(nullptr);
  }
  RepeatedRuns(const RepeatedRuns&) = delete;
  RepeatedRuns& operator=(const RepeatedRuns&) = delete;

  // For benchmark::Initialize, which takes out the flags it knows.
  int* argc() { return &count_; }
  char** argv() { return arguments_.data(); }

 private:
  std::vector<std::string> added_{"--benchmark_repetitions=" + std::to_string(kRepetitions),
                                  "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_display_aggregates_only=true"};
  std::vector<char*> arguments_;
  int count_ = 0;
};

#endif
