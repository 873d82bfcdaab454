// The engine's cost per exchange: a whole run of one subscription (one push,
// 100 pulls of 16 KB messages, one confirm) through telvarGo and the test
// plug-in, beside the same 102 exchanges made with the bare transport. Prints
// the bare exchanges' time over the engine's beside its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "telvare/protocol/codepages.h"
#include "telvare/engine/config_store.h"
#include "platform/loader/loader.h"
#include "telvare/engine/session.h"
#include "tests/support/scratch_folder.h"
#include "tests/peer/sync_server.h"
#include "common/telvare.h"
#include "tests/testadapter/test_adapter.h"
#include "telvare/protocol/transport.h"
#include "bench/repeated_runs.h"

namespace {

constexpr int kPulls = 100;
constexpr size_t kMessageBytes = 16 * 1024;

std::vector<PeerNode> pullMessages() {
  std::vector<PeerNode> messages;
  for (int i = 1; i <= kPulls; ++i) {
    PeerNode message = element(TAG_ZANT_MESSAGE, {{ATTR_MESSAGE_ID, std::to_string(i)},
                                                  {ATTR_LAST_MESSAGE, i == kPulls ? "true" : "false"}});
    message.children.push_back(element(TAG_DATA, {}, {opaqueNode(std::string(kMessageBytes, 'x'))}));
    messages.push_back(message);
  }
  return messages;
}

int quietListener(void*, int code, const tchar* message, int*, int kind) {
  if (kind & (LISTEN_ERROR | LISTEN_ENGINE_ERROR)) fprintf(stderr, "%d %s\n", code, text::toNarrow(text::tstring_view(message)).c_str());
  return 0;
}

void BM_EngineRun(benchmark::State& state) {
  ScratchFolder folder;
  SyncServer server;
  server.setPullMessages("bench", pullMessages());
  SyncSession* session = telvarOpen();
  telvarSetPref(session, PREF_SERVER, T("127.0.0.1"));
  telvarSetPref(session, PREF_PORT, text::fromNarrow(std::to_string(server.port())).c_str());
  // One set of one subscription; the configuration set is skipped.
  JobRecord job{};
  job.kind = JOB_KIND;
  job.mode = 'S';
  engine::setField(job.id, T("set"));
  engine::setField(job.name, T("Set"));
  job.resumeRID = -1;
  RID jobRid = engine::appendJob(session->configStore, job);
  AdapterEntryRecord entry{};
  entry.kind = ADAPTER_ENTRY_KIND;
  entry.mode = 'S';
  entry.origin = '2';
  engine::setField(entry.id, T("bench"));
  engine::setField(entry.adapter, T("libname=testadapter.dll;"));
  engine::appendEntry(session->configStore, jobRid, entry);
  telvarSetListener(session, quietListener, nullptr);
  // The test plug-in keeps a journal line for every call it gets. Emptied
  // before each run (its memory stays), the journal costs every run the same
  // instead of growing, and being copied, for as long as the benchmark lasts.
  auto resetPlugin = reinterpret_cast<TestAdapterReset>(
      loader::resolveByName(loader::loadLibrary("testadapter.dll"), "testadapterReset"));
  if (resetPlugin == nullptr) {
    state.SkipWithError("the test plug-in was not found");
    telvarClose(session);
    return;
  }
  for (auto _ : state) {
    resetPlugin(nullptr);
    int result = telvarGo(session, T("Set"), SYNC_RESUME | SYNC_NO_CONFIG);
    if (result != GO_OK) state.SkipWithError("run failed");
  }
  state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (kPulls + 2),
                                                     benchmark::Counter::kIsRate);
  telvarClose(session);
}

// The same exchanges, each request written out in advance, on the transport.
void BM_BareExchanges(benchmark::State& state) {
  SyncServer server;
  server.setPullMessages("bench", pullMessages());
  auto request = [](int kind, int message) {
    std::string query = "POST /kvoe/kvoerdb?MO=" + std::to_string(kind) + "&QN=Q.OUT.7_222.bench&SE=1";
    if (kind != 1) query += "&NO=" + std::to_string(message);
    return query + "&DI=222&DN=7&EN=0&VE=7.2.1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  };
  std::vector<std::pair<int, std::string>> requests;
  requests.emplace_back(EXCHANGE_PUSH, request(EXCHANGE_PUSH, 1));
  for (int i = 1; i <= kPulls; ++i) requests.emplace_back(EXCHANGE_PULL, request(EXCHANGE_PULL, i));
  requests.emplace_back(EXCHANGE_CONFIRM, request(EXCHANGE_CONFIRM, kPulls));
  text::tstring address = text::fromNarrow(server.address());
  int error = 0;
  XptConnection* connection = xptOpen(address.c_str(), &error);
  for (auto _ : state) {
    for (const auto& [kind, text] : requests) {
      int size = 1344;
      char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
      xptSend(connection, text.data(), static_cast<int>(text.size()), 20000, 0, &error);
      char* reply = nullptr;
      int nonceLength = 0, nonceOffset = 0, length = 0, offset = 0, status = 0;
      xptRecv(connection, &buffer, &size, 20000, 0, &error, kind, 0, &reply, &nonceLength, &nonceOffset, &length,
              &offset, &status, 0x20000);
      xptDisconnect(connection);
      std::free(buffer);
      if (error != 0) state.SkipWithError("exchange failed");
    }
  }
  state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (kPulls + 2),
                                                     benchmark::Counter::kIsRate);
  xptClose(&connection);
}

BENCHMARK(BM_EngineRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The engine loads the test plug-in from beside this program.
  if (std::getenv("TELVAR_PLUGIN_DIR") == nullptr) {
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    setenv("TELVAR_PLUGIN_DIR", self.substr(0, self.rfind('/')).c_str(), 1);
  }
  return benchruns::runInterleaved(
      argc, argv, "engine", {{"bare transport / engine, per exchange", "BM_EngineRun", "BM_BareExchanges", 0.9}});
}
