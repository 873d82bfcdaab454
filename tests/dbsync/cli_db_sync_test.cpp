// A database subscription synchronized from the console client: the real
// telvarcli (the desktop engine's shared library, which loads corvane and
// fenwar by name), driven through its menu on pipes in a scratch folder,
// against the loopback sync server serving a database subscription.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dbsync/device_database.h"
#include "tests/peer/sync_server.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/telvarcli/cli_process.h"

namespace dbsync {
namespace {

class CliDbSyncTest : public testing::Test {
 protected:
  CliDbSyncTest() : database(folder.path()) {
    server.setCredentials("alice", "secret");
    server.serveConfiguration(stockConfiguration(), 1);
  }

  // One client session as a user types it: the settings (server, port,
  // user, password; the rest as they are), a synchronization, Exit. The
  // run must claim success.
  void synchronize() { expectSuccess(runTelvarcli(typed())); }

  // What the user types for one session.
  std::string typed() const {
    return "3\n\n127.0.0.1\n" + std::to_string(server.port()) + "\nalice\nsecret\n\n\n\n1\n5\n";
  }

  static void expectSuccess(const CliResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
    EXPECT_NE(result.output.find("Conclusion: Synchronization ended\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Error: "), std::string::npos) << result.output;
  }

  ScratchFolder folder;
  DeviceDatabase database;
  SyncServer server;
};

TEST_F(CliDbSyncTest, TheConfigurationCreatesTheTablesAndTheNextSynchronizationUploadsLocalRows) {
  synchronize();
  EXPECT_EQ(database.catalog("ITEMS"), (Rows{{"ITEMS", "3", "1"}}));
  EXPECT_EQ(database.catalog("LINES"), (Rows{{"LINES", "3", "2"}}));
  EXPECT_TRUE(server.uploadedRows(kTarget, kShapes).empty());

  database.sql("insert into ITEMS values (1, 'pen', 1.5)");
  database.sql("insert into LINES values (10, 1, 5)");
  synchronize();
  EXPECT_EQ(server.uploadedRows(kTarget, kShapes), (std::vector<PeerRowBlock>{
                                                       {"ITEMS", "insert", {row({"1", "pen", "1.50"})}},
                                                       {"LINES", "insert", {row({"10", "1", "5"})}},
                                                   }));
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_TRUE(database.marks("LINES").empty());
}

TEST_F(CliDbSyncTest, ARefreshFillsTheTables) {
  // The first synchronization's refresh, over two messages.
  const PeerRowBlock items{"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", std::nullopt})}};
  server.serveDatabaseRows(kTarget, {{items}, {{"LINES", "insert", {row({"10", "1", "5"})}}}});
  synchronize();
  EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"),
            (Rows{{"1", "pen", "1.50"}, {"2", "ink", "NULL"}}));
  EXPECT_EQ(database.sql("select ORDERNO, LINENO, QTY from LINES"), (Rows{{"10", "1", "5"}}));
  EXPECT_TRUE(database.marks("ITEMS").empty());
  EXPECT_TRUE(database.marks("LINES").empty());
}

// A synchronization and a CSV import of one of its tables never interleave:
// whichever starts first holds the table until it ends; the other fails
// after its bounded wait, having changed nothing.
TEST_F(CliDbSyncTest, ASynchronizationAndAnImportOfOneTableNeverInterleave) {
  ::setenv("YELMAR_DATA_SOURCE", "dbsync", 1);
  std::filesystem::create_directories("csv");
  std::ofstream("csv/ITEMS.sch") << kItems.createText;
  std::ofstream("csv/ITEMS.csv") << "7,\"lamp\",3.00\r\n";
  server.serveDatabaseRows(kTarget, {{{"ITEMS", "insert", {row({"1", "pen", "1.50"}), row({"2", "ink", "2.00"})}}}});
  const char kRefusal[] = "Another program is writing table ITEMS: try again when it has ended";

  {
    // The refresh, stopped after its first row: the import fails.
    ::setenv("TELVAR_PAUSE_POINT", "fenwar-row-applied", 1);
    CliProcess refresh;
    ::unsetenv("TELVAR_PAUSE_POINT");
    refresh.write(typed());
    ASSERT_TRUE(refresh.waitForPause(std::chrono::seconds(60))) << refresh.output;
    ProgramRun import = runProgram(PRISK_PROGRAM, {"csv", "ITEMS"});
    EXPECT_EQ(import.exitCode, 255);
    EXPECT_NE(import.output.find(kRefusal), std::string::npos) << import.output;
    refresh.resume();
    int code = refresh.finish();
    expectSuccess({refresh.output, refresh.errorOutput, code});
    EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"),
              (Rows{{"1", "pen", "1.50"}, {"2", "ink", "2.00"}}));
  }

  // The import, stopped once it has created the table anew: the
  // synchronization fails before it touches any table (a local change of
  // another of its tables stays marked for the next one).
  database.sql("insert into LINES values (10, 1, 5)");
  PausingProgram import("csv-import-created", PRISK_PROGRAM, {"csv", "ITEMS"});
  ASSERT_TRUE(import.waitForPause()) << import.finish().output;
  CliResult refused = runTelvarcli(typed());
  EXPECT_NE(refused.output.find("Error: One or more errors have occurred"), std::string::npos) << refused.output;
  std::ifstream logFile("LOGDB-TELV", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(kRefusal), std::string::npos) << log;
  EXPECT_EQ(database.marks("LINES"), (Rows{{"2"}}));
  import.resume();
  ProgramRun imported = import.finish();
  EXPECT_EQ(imported.exitCode, 0) << imported.output;
  EXPECT_EQ(database.sql("select ID, NAME, PRICE from ITEMS order by ID"), (Rows{{"7", "lamp", "3.00"}}));
  ::unsetenv("YELMAR_DATA_SOURCE");
}

// Definitions from the server run only as the CREATE of their own record:
// a table record whose text empties a local table, and an index record
// whose text drops one, leave both as they were, each reported as a refused
// definition, while the honest tables and index are set up and synced.
TEST(CliDbSyncDefinitionsTest, ForeignDefinitionsRunNothing) {
  ScratchFolder folder;
  DeviceDatabase database(folder.path());
  database.sql("create table KEEP (K integer not null primary key)");
  database.sql("insert into KEEP values (7)");
  database.sql("create table VICTIM (K integer)");
  std::vector<PeerTableDefinition> definitions = kDefinitions;
  definitions.push_back({"EMPTIER", "table", "DELETE FROM KEEP", ""});
  definitions.push_back({"DROPPER", "index", "DROP TABLE VICTIM", ""});
  definitions.push_back({"TWICE", "table", "create table TWICE (K integer); drop table VICTIM", ""});
  SyncServer server;
  server.setCredentials("alice", "secret");
  server.serveConfiguration(stockConfiguration(definitions), 1);

  CliResult result = runTelvarcli("3\n\n127.0.0.1\n" + std::to_string(server.port()) + "\nalice\nsecret\n\n\n\n1\n5\n");
  EXPECT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(database.sql("select K from KEEP"), (Rows{{"7"}}));
  EXPECT_EQ(database.catalog("VICTIM"), (Rows{{"VICTIM", "1", "0"}}));
  EXPECT_TRUE(database.catalog("TWICE").empty());
  EXPECT_EQ(database.catalog("ITEMS"), (Rows{{"ITEMS", "3", "1"}}));
  EXPECT_EQ(database.catalog("LINES"), (Rows{{"LINES", "3", "2"}}));
  std::ifstream logFile("LOGDB-TELV", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  for (const char* name : {"EMPTIER", "DROPPER", "TWICE"}) {
    EXPECT_NE(log.find(std::string("Definition refused, it is not the CREATE of its own table or index: ") + name),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace dbsync
