// The server side of the remote query agent on loopback: it takes each agent
// request apart (a remote call's "info" items and parameters, or a file
// request's "filename="), keeps it byte for byte, and answers from a script
// of answers: output parameters, a server error code, one or more result
// sets in the row-block coding, file contents, any HTTP status, a raw body
// in place of the WBXML message, a Content-Length of its own or none, and
// the misbehaviour of the raw peer (dropped, cut, slow, trickled replies).
#ifndef TELVAR_TESTS_PEER_AGENT_SERVER_H
#define TELVAR_TESTS_PEER_AGENT_SERVER_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peer/message_tree.h"
#include "tests/peer/peer.h"
#include "tests/peer/peer_request.h"

// One parameter element of a remote call.
struct AgentParam {
  std::string name;                  // the name attribute (the index from 0)
  std::optional<std::string> mark;   // the mark attribute, when present
  std::optional<std::string> value;  // text or opaque bytes; nullopt without a child
  bool binary = false;               // the value was opaque data
  bool operator==(const AgentParam&) const = default;
};

// One agent request as the server took it apart.
struct AgentCall {
  PeerRequest request;  // raw bytes, request line, headers, body
  // A remote call: the "info" items in order and the parameters.
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<AgentParam> params;
  std::string version;  // the ZANT_MESSAGE's version attribute
  // A file request: the body is "filename=" and this.
  bool fileRequest = false;
  std::string fileName;

  // The value of an info item, "" when absent.
  std::string infoValue(const std::string& name) const;
};

// One value of a result-set row: bytes, or NULL.
typedef std::optional<std::string> AgentValue;

struct AgentResultSet {
  std::string columns;                        // the "TableColumns" text
  std::vector<std::vector<AgentValue>> rows;  // coded as a row block
  std::optional<std::string> rawRows;         // sent in place of the coded rows
};

// An answer to one agent request.
struct AgentAnswer {
  // "Params": each output parameter by name, as text or as opaque data.
  std::vector<std::pair<std::string, std::string>> outputs;
  std::vector<std::pair<std::string, std::string>> binaryOutputs;
  std::optional<std::string> errorCode;  // the "ErrorCode" item
  std::vector<AgentResultSet> resultSets;
  // The "ResultSets" element's data attribute: the number of sets by
  // default; a text of its own, or none at all (omitResultSetCount).
  std::optional<std::string> resultSetCount;
  bool omitResultSetCount = false;
  int status = 200;
  std::optional<std::string> body;           // sent in place of the WBXML message
  std::optional<std::string> contentLength;  // the header's value in place of the body's length
  bool omitContentLength = false;
  PeerReply shape;  // delay, drop, cutAfter, trickle, hold (its bytes are ignored)
};

// The ZANT_MESSAGE of an answer, for tests that change it before sending.
PeerNode agentReplyMessage(const AgentAnswer& answer);

// The row block of rows, each value as given (8-bit text or bytes).
std::string agentRowBlock(const std::vector<std::vector<AgentValue>>& rows);

class AgentServer {
 public:
  AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  uint16_t port() const { return peer_.port(); }
  // "http://127.0.0.1:<port>" followed by path and query, e.g.
  // url("/servlet/agent?db=SAMPLE").
  std::string url(const std::string& pathAndQuery) const;

  // Appends an answer to the script; once it is used up, remote calls get an
  // empty message and file requests the file's contents (or 404).
  void enqueue(AgentAnswer answer);
  // The contents served for a file request naming this file.
  void setFile(const std::string& name, std::string contents);
  // Whether requests are kept (default true); benchmarks turn it off.
  void setRecording(bool on);

  // The requests so far, taken apart, in order.
  std::vector<AgentCall> calls() const;
  // The requests byte for byte, with what the client sent after the
  // announced body (the agent's closing "\r\n").
  std::vector<std::string> rawRequests() const { return peer_.requests(); }
  // Waits until `count` requests have been received, at most two seconds.
  bool waitForRawRequests(size_t count) const {
    return peer_.waitForRequests(count, std::chrono::milliseconds(2000));
  }
  // Raw connections accepted so far (a request that never came counts too).
  size_t connections() const { return peer_.connections(); }

 private:
  PeerReply answer(const std::string& request);

  mutable std::mutex mutex_;
  std::deque<AgentAnswer> script_;
  std::map<std::string, std::string> files_;
  std::vector<AgentCall> calls_;
  bool recording_ = true;
  LoopbackPeer peer_;  // last: its thread stops before the script goes
};

#endif
