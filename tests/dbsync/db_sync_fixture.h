// The fixture of the database runs through the engine's C interface: the
// engine run fixture (scratch folder, loopback server, open session) with
// the device database of the adapter, and the server's view of the
// database subscription's pushes.
#ifndef TELVAR_TESTS_DBSYNC_DB_SYNC_FIXTURE_H
#define TELVAR_TESTS_DBSYNC_DB_SYNC_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/telvare.h"
#include "tests/dbsync/device_database.h"
#include "tests/peer/sync_server.h"
#include "tests/support/engine_run_fixture.h"

namespace dbsync {

// One push addressed to the database subscription's target, as the server
// read it: the request element (REFRESH or SYNCHRONIZE), the message's
// number and last-message flag, and its row blocks.
struct DatabasePush {
  std::string element;
  std::string messageId;
  std::string last;
  std::vector<PeerRowBlock> blocks;
};

// One uploaded row: its table, verb and values.
typedef std::tuple<std::string, std::string, PeerRow> UploadedRow;

// The rows of the blocks in order, a block's rows one by one, so that rows
// compare whatever messages and blocks carried them. Every block must
// decode into whole rows.
inline std::vector<UploadedRow> rowsOf(const std::vector<PeerRowBlock>& blocks) {
  std::vector<UploadedRow> out;
  for (const PeerRowBlock& block : blocks) {
    EXPECT_TRUE(block.whole) << block;
    for (const PeerRow& r : block.rows) out.emplace_back(block.table, block.verb, r);
  }
  return out;
}

class DbSyncTest : public EngineRunTest {
 protected:
  DbSyncTest() : database(folder.path()) {
    listener.questionAnswer = ANSWER_CANCEL_RUN;  // a question ends the run at once
  }

  // One run that must end with `expected` (and, when that is GO_OK, with no
  // error heard); the database pushes it made.
  std::vector<DatabasePush> run(int expected = GO_OK) {
    size_t before = server.requests().size();
    listener.heard.clear();
    EXPECT_EQ(go(), expected) << testing::PrintToString(listener.heard);
    if (expected == GO_OK) {
      EXPECT_TRUE(listener.errors().empty()) << testing::PrintToString(listener.heard);
    }
    return databasePushes(before);
  }

  // The row blocks of the pushes.
  static std::vector<PeerRowBlock> blocksOf(const std::vector<DatabasePush>& pushes) {
    std::vector<PeerRowBlock> out;
    for (const DatabasePush& p : pushes) out.insert(out.end(), p.blocks.begin(), p.blocks.end());
    return out;
  }

  // The pushes to the database subscription's target among the requests
  // from `from` on.
  std::vector<DatabasePush> databasePushes(size_t from = 0) const {
    std::vector<DatabasePush> out;
    std::vector<PeerRequest> requests = server.requests();
    for (size_t i = from; i < requests.size(); ++i) {
      const PeerRequest& r = requests[i];
      if (r.kind != EXCHANGE_PUSH || r.message() == nullptr) continue;
      for (const PeerNode& child : r.message()->children) {
        const std::string* target = child.attribute(ATTR_TARGET);
        if ((child.tag != TAG_REFRESH && child.tag != TAG_SYNCHRONIZE) || target == nullptr || *target != kTarget) {
          continue;
        }
        const std::string* id = r.message()->attribute(ATTR_MESSAGE_ID);
        const std::string* last = r.message()->attribute(ATTR_LAST_MESSAGE);
        out.push_back({child.tag == TAG_REFRESH ? "REFRESH" : "SYNCHRONIZE", id != nullptr ? *id : "",
                       last != nullptr ? *last : "",
                       decodeRowBlocks(*r.message(), kTarget, kShapes, r.charset == MIBENUM_UTF_16LE)});
      }
    }
    return out;
  }

  DeviceDatabase database;
};

}  // namespace dbsync

#endif
