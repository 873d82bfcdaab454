// telvar_demo_server: the sync server of the demo, on 127.0.0.1 on a port
// the system chooses, printed on standard output as the first line. It
// serves a configuration with two subscription sets: "demofiles", holding two
// file subscriptions (a short read-me sent in one message and a catalog sent
// over several), and "demoparts", holding the database subscription "Parts"
// of one table, PARTS, whose four rows the subscription's pulls bring. Every
// client authenticates with Digest as user "demo", password "demo". One line
// per exchange goes to standard error. Runs until it gets SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <string>

#include "common/exchange.h"
#include "tests/peer/sync_server.h"

namespace {

const char* kindName(int kind) {
  switch (kind) {
    case EXCHANGE_GET_KEY: return "get-key";
    case EXCHANGE_PUSH: return "push";
    case EXCHANGE_PULL: return "pull";
    case EXCHANGE_CONFIRM: return "confirm";
    case EXCHANGE_GET_NONCE: return "get-nonce";
    default: return "unknown";
  }
}

std::string catalog() {
  std::string text = "Demo catalog\n";
  for (int item = 1; item <= 60; ++item) {
    char line[64];
    std::snprintf(line, sizeof line, "item %03d  widget, size %d, %d in stock\n", item, item % 7 + 1, item * 3 % 40);
    text += line;
  }
  return text;
}

// The table of the database subscription set: its definition travels in the
// configuration, its rows in the reply to the subscription's refresh.
const PeerTableDefinition kParts{"PARTS", "table",
                                 "create table PARTS (ID integer not null primary key, NAME varchar(20), "
                                 "COLOR char(6), WEIGHT decimal(6,2), STOCK smallint)",
                                 ""};

// The rows the subscription's pulls bring, in one message.
const std::vector<PeerRow> kPartRows{
    {"1", "hex bolt M6", "steel", "0.12", "420"},
    {"2", "wing nut M6", "brass", "0.05", "310"},
    {"3", "hinge 40 mm", "black", "0.35", "75"},
    {"4", "cable tie", std::nullopt, "0.01", "1200"},
};

PeerConfiguration demoConfiguration() {
  PeerConfiguration configuration = databaseConfiguration("demoparts", "parts", "Parts", {kParts});
  configuration.jobs.insert(configuration.jobs.begin(),
                            PeerJob{{{"id", "demofiles"}, {"name", "Demo files"}, {"signature", "files"}}, {}});
  configuration.files.push_back({{"id", "readme"},
                                 {"jobID", "demofiles"},
                                 {"source", "readme.txt"},
                                 {"target", "demo-readme.txt"},
                                 {"timestamp", "20261216120000"},
                                 {"subscription", "Read me"}});
  configuration.files.push_back({{"id", "catalog"},
                                 {"jobID", "demofiles"},
                                 {"source", "catalog.txt"},
                                 {"target", "demo-catalog.txt"},
                                 {"timestamp", "20261216120000"},
                                 {"subscription", "Catalog"}});
  return configuration;
}

}  // namespace

int main() {
  // Block the stop signals before the server's thread starts, so that it
  // inherits the mask and only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  SyncServer server;
  server.setCredentials("demo", "demo");
  server.serveConfiguration(demoConfiguration(), 1);
  server.serveFile("readme", "Welcome to the synchronization demo.\nThis file came from the demo server.\n", 0);
  server.serveFile("catalog", catalog(), 1024);
  server.serveDatabaseRows("Parts", {{{"PARTS", "insert", kPartRows}}});
  server.setObserver([](const PeerRequest& request) {
    std::fprintf(stderr, "demo server: %s %s subscription=%s NO=%s -> %d\n", kindName(request.kind),
                 request.path.c_str(), request.subscription().c_str(), request.queryValue("NO").c_str(),
                 request.answeredStatus);
  });
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
