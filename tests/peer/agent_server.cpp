// The remote query agent's server on loopback: see agent_server.h.
#include "tests/peer/agent_server.h"

#include <cstdlib>
#include <string_view>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"

namespace {

// The prefix that marks a file request. answer() tests the body for it before it reads the body as
// a WBXML message, and the file name is whatever follows it.
constexpr std::string_view kFileRequest = "filename=";

// The name attribute of an element, "" when it has none.
std::string nameOf(const PeerNode& node) {
  const std::string* name = node.attribute(ATTR_NAME);
  return name != nullptr ? *name : std::string();
}

// The DATA_ELEM child of the message with this name, or NULL.
const PeerNode* namedGroup(const PeerNode& message, const std::string& name) {
  // Only element children are tested; text and opaque children are skipped, and when several
  // groups share the name the first one wins.
  for (const PeerNode& child : message.children) {
    if (child.kind == PeerNode::kElement && child.tag == TAG_DATA_ELEM && nameOf(child) == name) return &child;
  }
  return nullptr;
}

// Takes a remote call's message apart into the call.
void readCall(const PeerNode& message, AgentCall* call) {
  // Parts the message lacks keep their defaults: an empty version, no info items and no
  // parameters.
  if (const std::string* version = message.attribute(ATTR_VERSION)) call->version = *version;
  if (const PeerNode* info = namedGroup(message, "info")) {
    // Each child of "info" becomes a (name, text) pair in document order. A child without a name
    // attribute gives the name "", and only its first text child is taken.
    for (const PeerNode& item : info->children) call->info.emplace_back(nameOf(item), item.text());
  }
  if (const PeerNode* params = namedGroup(message, "params")) {
    for (const PeerNode& item : params->children) {
      AgentParam param;
      param.name = nameOf(item);
      if (const std::string* mark = item.attribute(ATTR_MARK)) param.mark = *mark;
      // Only the first child carries the value. A parameter without a child keeps value nullopt
      // and binary false, so tests can tell an absent value from an empty one.
      if (!item.children.empty()) {
        param.value = item.children[0].data;
        param.binary = item.children[0].kind == PeerNode::kOpaque;
      }
      call->params.push_back(param);
    }
  }
}

// Wraps one value node in a DATA element named `name`, the form that both output parameters and
// result-set parts take in the reply.
PeerNode dataItem(const std::string& name, PeerNode value) {
  return element(TAG_DATA, {{ATTR_NAME, name}}, {std::move(value)});
}

// The HTTP reply around a body.
std::string httpReply(const AgentAnswer& answer, const std::string& body) {
  // The status goes out as scripted, so a script can send any code under the same reason phrase.
  std::string reply = "HTTP/1.0 " + std::to_string(answer.status) + " Agent\r\n";
  reply += "Content-Type: application/octet-stream\r\n";
  if (!answer.omitContentLength) {
    // A scripted contentLength is sent as given, even when it differs from the body, e.g. "10" for
    // a 4-byte body; otherwise the body's own size is sent, e.g. "4".
    reply += "Content-Length: " + answer.contentLength.value_or(std::to_string(body.size())) + "\r\n";
  }
  return reply + "\r\n" + body;
}

}  // namespace

// Linear search that returns the first item with the name, so a later duplicate is never returned.
std::string AgentCall::infoValue(const std::string& name) const {
  for (const auto& [key, value] : info) {
    if (key == name) return value;
  }
  return "";
}

// Values go in row after row in one block. A null AgentValue is appended as a NULL entry, while an
// empty string is appended as zero bytes.
std::string agentRowBlock(const std::vector<std::vector<AgentValue>>& rows) {
  rowblock::Block block;
  for (const std::vector<AgentValue>& row : rows) {
    for (const AgentValue& value : row) {
      if (value) {
        rowblock::appendBytes(block, {reinterpret_cast<const uint8_t*>(value->data()), value->size()});
      } else {
        rowblock::appendNull(block);
      }
    }
  }
  return std::string(block.begin(), block.end());
}

PeerNode agentReplyMessage(const AgentAnswer& answer) {
  // The reply's version is always "1.0", whatever the client's message carried.
  PeerNode message = element(TAG_ZANT_MESSAGE, {{ATTR_VERSION, "1.0"}});
  // "Params" is added only when it would have children, so a default AgentAnswer gives a message
  // with no children: the empty message that remote calls get once the script is used up.
  if (!answer.outputs.empty() || !answer.binaryOutputs.empty() || answer.errorCode) {
    PeerNode params = element(TAG_DATA_ELEM, {{ATTR_NAME, "Params"}});
    // Text outputs come first, then binary outputs, then ErrorCode last, whatever order the test
    // filled them in.
    for (const auto& [name, value] : answer.outputs) params.children.push_back(dataItem(name, textNode(value)));
    for (const auto& [name, value] : answer.binaryOutputs) {
      params.children.push_back(dataItem(name, opaqueNode(value)));
    }
    if (answer.errorCode) params.children.push_back(dataItem("ErrorCode", textNode(*answer.errorCode)));
    message.children.push_back(std::move(params));
  }
  // A resultSetCount without any sets still produces a "ResultSets" group, so a reply can announce
  // sets that never come.
  if (!answer.resultSets.empty() || answer.resultSetCount) {
    PeerNode sets = element(TAG_DATA_ELEM, {{ATTR_NAME, "ResultSets"}});
    if (!answer.omitResultSetCount) {
      // By default the count is the number of sets, e.g. two sets give "2". omitResultSetCount
      // drops the attribute even when resultSetCount is set.
      sets.set(ATTR_DATA, answer.resultSetCount.value_or(std::to_string(answer.resultSets.size())));
    }
    int number = 0;
    for (const AgentResultSet& set : answer.resultSets) {
      // Sets are named "Set1", "Set2", … in the order of resultSets, counting from 1.
      PeerNode node = element(TAG_DATA_ELEM, {{ATTR_NAME, "Set" + std::to_string(++number)}});
      node.children.push_back(dataItem("TableColumns", textNode(set.columns)));
      // rawRows, when given, is sent in place of the coded rows, and `rows` is then not used.
      node.children.push_back(dataItem("ResultSet", opaqueNode(set.rawRows.value_or(agentRowBlock(set.rows)))));
      sets.children.push_back(std::move(node));
    }
    message.children.push_back(std::move(sets));
  }
  return message;
}

AgentServer::AgentServer() {
  // Every request the raw peer reads is handed to answer() on the peer's thread, so the peer's own
  // script and fallback reply are not used.
  peer_.setResponder([this](const std::string& request) { return answer(request); });
}

std::string AgentServer::url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port()) + pathAndQuery;
}

void AgentServer::enqueue(AgentAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(answer));
}

void AgentServer::setFile(const std::string& name, std::string contents) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[name] = std::move(contents);
}

void AgentServer::setRecording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
  // Recording switches in both layers together: the parsed calls here and the raw requests in the
  // peer.
  peer_.setRecording(on);
}

std::vector<AgentCall> AgentServer::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so a test can read it while the server goes on answering.
  return calls_;
}

PeerReply AgentServer::answer(const std::string& request) {
  AgentCall call;
  parseRequest(request, &call.request);
  // The agent ends its body with a "\r\n" that its Content-length leaves out:
  // the body is the bytes that length announces.
  size_t announced = std::strtoul(call.request.header("Content-length").c_str(), nullptr, 10);
  // Only a body longer than announced is cut. For example, with 10 announced and 12 received, the
  // trailing "\r\n" is dropped and the message is decoded again from the 10 bytes.
  if (announced < call.request.body.size()) {
    call.request.body.resize(announced);
    call.request.document = decodeWbxml(call.request.body);
  }
  std::string_view body = call.request.body;
  // For example, "filename=readme.txt" is a file request for "readme.txt". Any other body is read
  // as a remote call when it holds a message.
  call.fileRequest = body.starts_with(kFileRequest);
  if (call.fileRequest) {
    call.fileName = std::string(body.substr(kFileRequest.size()));
  } else if (const PeerNode* message = call.request.message()) {
    readCall(*message, &call);
  }
  // Parsing runs without the lock. The script pop, the recording and the file lookup all happen
  // under one lock, so concurrent requests each take a distinct scripted answer.
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<AgentAnswer> scripted;
  if (!script_.empty()) {
    // Each request uses up one scripted answer, whether it is a file request or a remote call.
    scripted = std::move(script_.front());
    script_.pop_front();
  }
  if (recording_) calls_.push_back(call);
  // Without a scripted answer the default one applies: status 200 and no outputs.
  AgentAnswer answer = scripted.value_or(AgentAnswer{});
  std::string replyBody;
  // A scripted body wins over both the file contents and the WBXML message.
  if (answer.body) {
    replyBody = *answer.body;
  } else if (call.fileRequest) {
    auto file = files_.find(call.fileName);
    // 404 is set only when nothing was scripted and the file is unknown. A scripted answer for an
    // unknown file keeps its own status and sends an empty body.
    if (!scripted && file == files_.end()) answer.status = 404;
    replyBody = file != files_.end() ? file->second : std::string();
  } else {
    replyBody = encodeWbxml(agentReplyMessage(answer));
  }
  // Takes over the answer's delay, drop, cut, trickle and hold settings, then replaces the bytes
  // with the built HTTP reply.
  PeerReply reply = answer.shape;
  reply.bytes = httpReply(answer, replyBody);
  return reply;
}
