// The one way every benchmark program reports: our code and its reference
// are run in turn, round after round (see repeated_runs.h), and each round
// gives one ratio, the reference's time over ours (1: as fast as the
// reference; above 1: faster). The table shows, for each comparison, the
// median of all rounds' ratios with the least and the greatest beside it,
// the median times of both sides, and the goal with whether the median
// reaches it. No run is left out and none is picked.
//
// When the environment names a file in TELVAR_BENCH_SUMMARY, each row is
// also appended to it, tab-separated (program, comparison, median, min,
// max, goal, rounds), for scripts/bench's table of all programs.
#ifndef TELVAR_BENCH_RATIO_REPORTER_H
#define TELVAR_BENCH_RATIO_REPORTER_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

class RatioTable {
 public:
  explicit RatioTable(std::string program) : program_(std::move(program)) {}

  // One round of a comparison: the seconds of our run and of the
  // reference's (any unit, the same on both sides). `goal` is the least
  // median ratio wanted, 0 for none; the first round's goal stands.
  void add(const std::string& label, double goal, double ours, double reference) {
    Row& row = find(label, goal);
    row.ours.push_back(ours);
    row.reference.push_back(reference);
    row.ratios.push_back(ours > 0 ? reference / ours : 0);
  }

  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  // The table on standard output and, when asked for, the summary rows.
  void print() const {
    std::printf("\n%s: reference time / ours, each round one ratio (above 1: ours faster)\n", program_.c_str());
    std::printf("%-60s %6s %10s %10s %7s %7s %7s %8s %s\n", "comparison", "rounds", "ours ms", "ref ms", "median",
                "min", "max", "goal", "holds");
    for (const Row& row : rows_) {
      auto [least, most] = std::minmax_element(row.ratios.begin(), row.ratios.end());
      double ratio = median(row.ratios);
      char goal[16] = "-";
      if (row.goal > 0) std::snprintf(goal, sizeof goal, ">= %.2f", row.goal);
      std::printf("%-60s %6zu %10.3f %10.3f %7.2f %7.2f %7.2f %8s %s\n", row.label.c_str(), row.ratios.size(),
                  median(row.ours) * 1e3, median(row.reference) * 1e3, ratio, *least, *most, goal,
                  row.goal <= 0 ? "-" : ratio >= row.goal ? "yes" : "no");
    }
    std::fflush(stdout);
    const char* summary = std::getenv("TELVAR_BENCH_SUMMARY");
    if (summary == nullptr || *summary == 0) return;
    std::FILE* file = std::fopen(summary, "a");
    if (file == nullptr) return;
    for (const Row& row : rows_) {
      auto [least, most] = std::minmax_element(row.ratios.begin(), row.ratios.end());
      std::fprintf(file, "%s\t%s\t%.3f\t%.3f\t%.3f\t%.2f\t%zu\n", program_.c_str(), row.label.c_str(),
                   median(row.ratios), *least, *most, row.goal, row.ratios.size());
    }
    std::fclose(file);
  }

 private:
  struct Row {
    std::string label;
    double goal;
    std::vector<double> ours, reference, ratios;
  };

  Row& find(const std::string& label, double goal) {
    for (Row& row : rows_) {
      if (row.label == label) return row;
    }
    rows_.push_back(Row{label, goal, {}, {}, {}});
    return rows_.back();
  }

  std::string program_;
  std::vector<Row> rows_;
};

#endif
