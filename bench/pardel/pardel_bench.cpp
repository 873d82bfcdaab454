// The remote query agent's whole call returning a result set of 100,000
// five-column rows (request, exchange, reply parsing, the table dropped,
// created and filled through the device database engine, the host's
// commit), against the reference in alternating rounds
// (bench/repeated_runs.h): a plain loopback exchange of the same reply
// bytes, then SQLite inserting the same rows with one prepared statement in
// one transaction, at the engine's durability.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fenwar/bench_support.h"
#include "common/remote_query.h"
#include "platform/net/net.h"
#include "tests/peer/agent_server.h"
#include "tests/peer/peer.h"

namespace {

using fenwarbench::check;
using fenwarbench::RowValues;
using fenwarbench::timed;

constexpr int kRows = 100000;

// The reply's result set: the rows of the shared benchmark table.
const std::string& replyBody() {
  static const std::string body = [] {
    AgentResultSet set;
    set.columns = "(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), price DECIMAL(8,2), day DATE, code CHAR(8))";
    set.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      RowValues values(fenwarbench::rowKey(i));
      set.rows.push_back({std::to_string(fenwarbench::rowKey(i)), values.name, values.price, values.day, values.code});
    }
    AgentAnswer answer;
    answer.resultSets = {set};
    return encodeWbxml(agentReplyMessage(answer));
  }();
  return body;
}

void BM_AgentCall(benchmark::State& state) {
  ScratchFolder folder;
  AgentServer server;
  server.setRecording(false);
  SQLHENV env = 0;
  SQLHDBC dbc = 0;
  SQLHSTMT stmt = 0;
  char source[] = "\\";
  SQLAllocEnvVer(&env, KVOE_API_VERSION);
  SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION);
  check(SQLConnect(dbc, source, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS, "connect");
  // The host commits the call's rows at once, as a host that stores many
  // rows does; the agent itself commits nothing.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION);
  char sql[] = "CALL ITEMS()", user[] = "u", password[] = "p";
  std::string url = server.url("/agent?db=BENCH");
  std::string table = "agent" + std::to_string(stmt);
  for (auto _ : state) {
    AgentAnswer answer;
    answer.body = replyBody();
    server.enqueue(answer);
    RemoteQuery query{};
    query.sqlText = sql;
    query.userName = user;
    query.password = password;
    query.url = url.data();
    query.statement = stmt;
    timed(state, "agent", kRows,
          [&] {
            check(executeRemoteQuery(&query) == 0 && query.returnCode == 0, "call");
            check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) == SQL_SUCCESS, "commit");
          },
          [&] {
            cleanMemory(query.resultTables[0]);
            cleanMemory(query.resultTables);
            SQLHSTMT count = 0;
            SQLAllocStmtVer(dbc, &count, KVOE_API_VERSION);
            std::string text = "select id from " + table;
            SQLExecDirect(count, text.data(), SQL_NTS);
            int rows = 0;
            while (SQLFetch(count) == SQL_SUCCESS) ++rows;
            SQLFreeStmt(count, SQL_DROP);
            return rows;
          });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// A plain exchange: connect, send a small request, read until the server
// closes.
size_t plainExchange(uint16_t port) {
  int socket = netOpenStream(false);
  check(socket >= 0 && netConnect(socket, "127.0.0.1", port) == 0, "connect");
  const char request[] = "POST /agent HTTP/1.0\r\nContent-length: 0\r\n\r\n";
  check(send(socket, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1), "send");
  std::vector<char> reply(1 << 16);
  size_t received = 0;
  for (;;) {
    if (reply.size() - received < 4096) reply.resize(reply.size() * 2);
    ssize_t got = recv(socket, reply.data() + received, reply.size() - received, 0);
    if (got <= 0) break;
    received += static_cast<size_t>(got);
  }
  netClose(socket);
  return received;
}

void BM_Reference(benchmark::State& state) {
  LoopbackPeer peer;
  peer.setRecording(false);
  const std::string& body = replyBody();
  PeerReply reply;
  reply.bytes = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  peer.setFallback(reply);
  for (auto _ : state) {
    fenwarbench::SqliteItems items;
    timed(state, "reference", kRows,
          [&] {
            check(plainExchange(peer.port()) == reply.bytes.size(), "exchange");
            items.write("INSERT INTO items VALUES (?, ?, ?, ?, ?)", false, kRows, fenwarbench::rowKey, 0);
          },
          [&] {
            sqlite3_stmt* count = items.prepare("SELECT count(*) FROM items");
            sqlite3_step(count);
            int rows = sqlite3_column_int(count, 0);
            sqlite3_finalize(count);
            return rows;
          });
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_AgentCall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchruns::runInterleaved(argc, argv, "pardel",
                                   {{"agent call with 100,000 rows", "BM_AgentCall", "BM_Reference", 0.5}});
}
