// Wrapping a storage file of just under 16 MiB (32,767 pages and a short
// one, the largest a Palm database counts) into its table database, and
// restoring it from a HotSync backup, beside a plain copy of the same bytes
// (read and write in 1 MiB pieces) in the same run. Prints MiB per second
// and each direction's share of the copy's speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/palm/hotsync.h"
#include "tests/support/scratch_folder.h"
#include "tools/quenby/palm_database.h"

namespace {

constexpr size_t kStorageSize = 32767 * 512 + 511;

std::map<std::string, double>& bestRates() {
  static std::map<std::string, double> rates;
  return rates;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

struct Files {
  TemporaryFolder scratch{"palm-bench"};
  std::string storage = (scratch.path() / "KRT_T").string();
  std::string database = (scratch.path() / "KRT_T_i.pdb").string();
  std::string backup = (scratch.path() / "KRT_T.pdb").string();
  std::string restored = (scratch.path() / "KRT_R").string();
  std::string copy = (scratch.path() / "copy").string();
  std::FILE* messages = std::fopen("/dev/null", "w");

  Files() {
    std::vector<unsigned char> data(kStorageSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + (i >> 12));
    std::ofstream(storage, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    std::vector<unsigned char> backedUp = hotsync::backupDatabase("KRT_T", data);
    std::ofstream(backup, std::ios::binary).write(reinterpret_cast<const char*>(backedUp.data()), backedUp.size());
  }
};

Files& files() {
  static Files shared;
  return shared;
}

// The reference: every byte read and written once.
void plainCopy(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(in >= 0 && out >= 0, "opening the copy's files");
  std::vector<char> chunk(1 << 20);
  ssize_t n;
  while ((n = ::read(in, chunk.data(), chunk.size())) > 0) check(::write(out, chunk.data(), static_cast<size_t>(n)) == n, "copy");
  ::close(in);
  check(::close(out) == 0, "closing the copy");
}

template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    body();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = kStorageSize / 1048576.0 / seconds;
    if (rate > bestRates()[name]) bestRates()[name] = rate;
    state.SetIterationTime(seconds);
  }
}

void BM_PlainCopy(benchmark::State& state) {
  Files& f = files();
  timed(state, "copy", [&] { plainCopy(f.storage, f.copy); });
}

void BM_WrapTablePdb(benchmark::State& state) {
  Files& f = files();
  timed(state, "wrap", [&] { check(palmdb::writeTablePdb(f.storage, f.database, "KRT_T_i", f.messages) == 0, "wrap"); });
}

void BM_RestoreFromBackup(benchmark::State& state) {
  Files& f = files();
  timed(state, "restore",
        [&] { check(palmdb::copyPdbToTableFile(f.backup, f.restored, f.messages) == 0, "restore"); });
}

BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WrapTablePdb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RestoreFromBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double copy = bestRates()["copy"];
  std::printf("\n%-8s %10s %7s\n", "", "MiB/s", "ratio");
  std::printf("%-8s %10.0f %7s\n", "copy", copy, "1.00");
  for (const char* direction : {"wrap", "restore"}) {
    double ours = bestRates()[direction];
    if (ours > 0 && copy > 0) std::printf("%-8s %10.0f %7.2f\n", direction, ours, ours / copy);
  }
  return 0;
}
