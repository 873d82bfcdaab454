// The remote query agent's exports: executeRemoteQuery (ordinal 1),
// retrieveFile (2) and cleanMemory (3). Each call stands alone: it parses its
// URL, runs one exchange and releases everything before it returns, except
// the blocks it hands to its caller (output values, result-table names and
// their array), which come from the C heap and go with cleanMemory.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/exchange.h"
#include "common/export_guard.h"
#include "common/remote_query.h"
#include "pardel/agent_exchange.h"
#include "pardel/agent_messages.h"
#include "pardel/agent_url.h"
#include "pardel/query_reply.h"
#include "pardel/query_request.h"
#include "pardel/result_sets.h"
#include "platform/sys/file_replace.h"
#include "platform/sys/sys.h"
#include "common/text.h"

namespace pardel {

namespace {

constexpr int kQueryBufferBytes = 1024;
constexpr int kFileBufferBytes = 4096;
constexpr int kHttpOk = 200;
constexpr int kFirstHttpError = 400;
constexpr int kLastHttpError = 599;

void failExchange(RemoteQuery& query) {
  query.returnCode = -1;
  text::copyZeroFilled(query.sqlState, sizeof query.sqlState, std::string_view(kCommunicationFailure));
}

int executeQuery(RemoteQuery& query) {
  AgentUrl url;
  if (query.url == nullptr || parseAgentUrl(query.url, true, &url) != 0) return -1;
  // From here on every failure, running out of memory included, is a failed
  // exchange for the caller.
  try {
    RequestBody body;
    ReceiveBuffer buffer(kQueryBufferBytes);
    ExchangeReply reply;
    if (!buildQueryRequest(query, url.value, &body) || doXpt(url, body.bytes(), buffer, &reply) != 0 ||
        !isWbxmlDocument(reply.content)) {
      failExchange(query);
      return -1;
    }
    // The array of table names is as long as the count the last call left.
    int tableEntries = query.resultTables != nullptr ? std::max(query.resultSetCount, 0) : 0;
    query.resultSetCount = 0;
    bool read = false;
    try {
      read = parseQueryReply(reply.content, query, &tableEntries);
    } catch (const std::bad_alloc&) {
    }
    fitResultTables(query, tableEntries);
    if (!read) {
      failExchange(query);
      return -1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    failExchange(query);
    return -1;
  }
}

int retrieve(const char* urlText, const char* fileName, const char* localPath) {
  AgentUrl url;
  if (urlText == nullptr || localPath == nullptr || parseAgentUrl(urlText, false, &url) != 0) return -1;
  std::string body = std::string("filename=") + (fileName != nullptr ? fileName : "");
  ReceiveBuffer buffer(kFileBufferBytes);
  ExchangeReply reply;
  int result = doXpt(url, body, buffer, &reply);
  if (result != 0) return result;
  if (reply.status >= kFirstHttpError && reply.status <= kLastHttpError) return XPT_ERROR_HTTP + reply.status;
  if (reply.status != kHttpOk) return XPT_ERROR_RECEIVE;
  return replaceFileContents(desktopPath(localPath), reply.content) ? 0 : -1;
}

}  // namespace

}  // namespace pardel

int executeRemoteQuery(RemoteQuery* query) {
  return guardExport(-1, [&] { return pardel::executeQuery(*query); });
}

int retrieveFile(const char* url, const char* fileName, const char* localPath) {
  return guardExport(-1, [&] { return pardel::retrieve(url, fileName, localPath); });
}

void cleanMemory(void* block) { std::free(block); }
