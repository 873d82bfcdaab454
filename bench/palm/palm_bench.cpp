// Wrapping a storage file of just under 16 MiB (32,767 pages and a short
// one, the largest a Palm database counts) into its table database, and
// restoring it from a HotSync backup, beside a plain copy of the same bytes
// (read and write in 1 MiB pieces, then synced), in alternating rounds
// (bench/repeated_runs.h): each direction's speed as a share of the copy's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/repeated_runs.h"
#include "tests/palm/hotsync.h"
#include "tests/support/scratch_folder.h"
#include "tools/quenby/palm_database.h"

namespace {

constexpr size_t kStorageSize = 32767 * 512 + 511;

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

// The reference: every byte read and written once, and synced, as the
// tools sync every file they write before they put it in place.
void plainCopy(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(in >= 0 && out >= 0, "opening the copy's files");
  std::vector<char> chunk(1 << 20);
  ssize_t n;
  while ((n = ::read(in, chunk.data(), chunk.size())) > 0) check(::write(out, chunk.data(), static_cast<size_t>(n)) == n, "copy");
  ::close(in);
  check(::fsync(out) == 0, "syncing the copy");
  check(::close(out) == 0, "closing the copy");
}

template <typename Body>
void timed(benchmark::State& state, Body body) {
  for (auto _ : state) benchruns::timeIteration(state, body);
}

void BM_PlainCopy(benchmark::State& state) {
  Files& f = files();
  timed(state, [&] { plainCopy(f.storage, f.copy); });
}

void BM_WrapTablePdb(benchmark::State& state) {
  Files& f = files();
  timed(state, [&] { check(palmdb::writeTablePdb(f.storage, f.database, "KRT_T_i", f.messages) == 0, "wrap"); });
}

void BM_RestoreFromBackup(benchmark::State& state) {
  Files& f = files();
  timed(state, [&] { check(palmdb::copyPdbToTableFile(f.backup, f.restored, f.messages) == 0, "restore"); });
}

BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WrapTablePdb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestoreFromBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  files();  // the files are made before the first round
  return benchruns::runInterleaved(argc, argv, "palm",
                                   {{"wrap a 16 MiB storage file / plain copy", "BM_WrapTablePdb", "BM_PlainCopy", 0.5},
                                    {"restore from a backup / plain copy", "BM_RestoreFromBackup", "BM_PlainCopy", 0.5}});
}
