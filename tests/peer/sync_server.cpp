// The protocol-level sync server: see sync_server.h. LoopbackPeer carries
// the bytes; this file decides what each request is answered with.
#include "tests/peer/sync_server.h"

#include <algorithm>
#include <cstdlib>

#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/exchange.h"
#include "common/text.h"
#include "platform/crypto/crypto.h"
#include "telvare/request/base64.h"
#include "telvare/request/md5.h"

namespace {

// Encrypts or decrypts a whole body with a raw DES or triple-DES key (CBC,
// zero IV, PKCS#5 padding); nullopt when the key or the body does not do.
std::optional<std::string> cryptBody(const std::string& key, const std::string& body, bool encrypt) {
  std::optional<crypto::SessionKey> session =
      crypto::importRawKey(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  if (!session) return std::nullopt;
  // The output is sized at the body plus 8 bytes, which leaves room for the padding block a
  // DES-sized cipher adds when encrypting; it is then cut to the length the cipher reports.
  std::string out(body.size() + 8, '\0');
  auto input = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  auto output = std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size());
  std::optional<size_t> length = encrypt ? session->encrypt(input, output) : session->decrypt(input, output);
  if (!length) return std::nullopt;
  out.resize(*length);
  return out;
}

// Any status not listed is given the phrase "Status", so 499 renders as "HTTP/1.0 499 Status".
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// A negative kind, an empty path or an empty subscription acts as a wildcard, so a default
// PeerMatch matches every request.
bool matches(const PeerMatch& match, const PeerRequest& request) {
  return (match.kind < 0 || match.kind == request.kind) && (match.path.empty() || match.path == request.path) &&
         (match.subscription.empty() || match.subscription == request.subscription());
}

// The value of `name= "..."` (blanks allowed after '=') within text.
bool quotedValue(const std::string& text, const std::string& name, std::string* value) {
  // Takes the first place where `name=` occurs in the text; the value runs from the opening quote
  // to the next quote, with no unescaping.
  size_t at = text.find(name + "=");
  if (at == std::string::npos) return false;
  at += name.size() + 1;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text[at] != '"') return false;
  size_t end = text.find('"', at + 1);
  if (end == std::string::npos) return false;
  *value = text.substr(at + 1, end - at - 1);
  return true;
}

// The bytes a client of the charset hashes for a text given as UTF-8.
std::string clientBytes(const std::string& utf8, int charset) {
  // Any charset other than UTF-16LE hashes the UTF-8 bytes unchanged. For UTF-16LE each code unit
  // goes low byte first, so "A" hashes as 0x41 0x00.
  if (charset != MIBENUM_UTF_16LE) return utf8;
  std::string bytes;
  for (char16_t unit : text::utf8ToUtf16(utf8)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The fault's change of what the reply says: the body, or the value of its
// Content-Length (the other kinds change how it is sent).
void layFaultOverAction(const PeerFault& fault, PeerAction* action, std::string* contentLength) {
  if (fault.kind == PeerFault::Kind::kReplaceBody) {
    // Dropping the message matters because render prefers a message over the body, so the
    // replacement bytes would otherwise be ignored.
    action->message.reset();
    action->body = fault.bytes;
  }
  if (fault.kind == PeerFault::Kind::kContentLength) *contentLength = fault.bytes;
}

// The fault's change of how the rendered reply is sent.
void layFaultOverReply(const PeerFault& fault, PeerReply* reply) {
  const std::string& bytes = reply->bytes;
  size_t headEnd = bytes.find("\r\n\r\n");
  switch (fault.kind) {
    case PeerFault::Kind::kDrop:
      reply->drop = true;
      break;
    case PeerFault::Kind::kCutInHead:
      // Cuts after the status line plus 4 bytes of the next line, or at the end of the last header
      // line if that comes sooner. For "HTTP/1.0 200 OK\r\n" with no headers that is byte 17, so
      // only the status line gets through.
      reply->cutAfter = std::min(bytes.find("\r\n") + 2 + 4, headEnd + 2);
      break;
    case PeerFault::Kind::kCutInBody:
      // Sends the head and half of the body (rounded down): a 10-byte body is cut after head + 4 +
      // 5 bytes.
      reply->cutAfter = headEnd + 4 + (bytes.size() - (headEnd + 4)) / 2;
      break;
    case PeerFault::Kind::kTrickle:
      reply->trickle = fault.pause;
      break;
    case PeerFault::Kind::kHold:
      reply->hold = true;
      break;
    // These two kinds were already applied to the action before rendering, so there is nothing
    // left to change here.
    case PeerFault::Kind::kReplaceBody:
    case PeerFault::Kind::kContentLength:
      break;
  }
}

}  // namespace

const char kConfigSubscription[] = "configentry";

PeerAction PeerAction::withStatus(int status) {
  PeerAction action;
  action.status = status;
  return action;
}

PeerAction PeerAction::challenge() {
  // A 401 that also carries a fresh nonce, so the client can answer the challenge.
  PeerAction action = withStatus(401);
  action.newNonce = true;
  return action;
}

PeerAction PeerAction::withMessage(PeerNode message) {
  PeerAction action;
  action.message = std::move(message);
  return action;
}

PeerAction PeerAction::dropped() {
  PeerAction action;
  action.drop = true;
  return action;
}

std::string peerDigestResponse(const std::string& user, const std::string& password, const std::string& nonce,
                               int charset) {
  // The digest input is user ":" password ":" nonce, with user and password in the byte form the
  // client's charset uses; the MD5 result is sent base64-encoded.
  std::string input = clientBytes(user, charset) + ":" + clientBytes(password, charset) + ":" + nonce;
  request::Md5Digest digest = request::md5Digest(input.data(), input.size());
  return request::base64Encode(digest.data(), digest.size());
}

bool parseAuthorization(const std::string& value, std::string* nonce, std::string* response) {
  // rfind with position 0 only matches at the start, so the value must begin with "Digest ", and
  // both a nonce and a response must be quoted in it.
  if (value.rfind("Digest ", 0) != 0) return false;
  return quotedValue(value, "nonce", nonce) && quotedValue(value, "response", response);
}

SyncServer::SyncServer() {
  // Every raw request is routed through answer, which runs on the peer's serving thread; that is
  // why the setters and readers take mutex_.
  peer_.setResponder([this](const std::string& raw) { return answer(raw); });
}

void SyncServer::setCredentials(std::string user, std::string password) {
  std::lock_guard<std::mutex> lock(mutex_);
  credentials_.emplace(std::move(user), std::move(password));
}

void SyncServer::setBodyKey(std::string key) {
  std::lock_guard<std::mutex> lock(mutex_);
  bodyKey_ = std::move(key);
}

void SyncServer::setKey(std::string key) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = std::move(key);
}

void SyncServer::setPullMessages(const std::string& subscription, std::vector<PeerNode> messages) {
  std::lock_guard<std::mutex> lock(mutex_);
  pullMessages_[subscription] = std::move(messages);
}

void SyncServer::serveConfiguration(const PeerConfiguration& configuration, int messages) {
  setPullMessages(kConfigSubscription, configurationMessages(configuration, messages));
}

void SyncServer::serveFile(const std::string& fileId, const std::string& content, size_t chunkSize) {
  setPullMessages(fileId, fileDownloadMessages(content, chunkSize));
}

void SyncServer::serveDatabaseRows(const std::string& target, std::vector<std::vector<PeerRowBlock>> messages) {
  std::lock_guard<std::mutex> lock(mutex_);
  databaseRows_[target] = std::move(messages);
}

void SyncServer::noteDatabasePush(const PeerRequest& request) {
  // Only a push changes the pull series, and each push clears the previous one, so rows are served
  // only after the push that asked for them.
  if (request.kind != EXCHANGE_PUSH) return;
  databasePulls_.clear();
  if (request.message() == nullptr) return;
  for (const PeerNode& child : request.message()->children) {
    if (child.kind != PeerNode::kElement || (child.tag != TAG_REFRESH && child.tag != TAG_SYNCHRONIZE)) continue;
    const std::string* target = child.attribute(ATTR_TARGET);
    auto rows = target != nullptr ? databaseRows_.find(*target) : databaseRows_.end();
    if (rows == databaseRows_.end()) continue;
    // REFRESH is answered with REFRESH_RESULT messages and SYNCHRONIZE with SYNCHRONIZE messages.
    // If several children target served rows, the last one decides the series.
    uint16_t reply = child.tag == TAG_REFRESH ? TAG_REFRESH_RESULT : TAG_SYNCHRONIZE;
    databasePulls_ = databaseRowMessages(reply, *target, rows->second, request.charset == MIBENUM_UTF_16LE);
  }
}

void SyncServer::setObserver(std::function<void(const PeerRequest&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void SyncServer::script(PeerMatch match, PeerAction action) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.emplace_back(std::move(match), std::move(action));
}

void SyncServer::injectFault(int exchange, PeerFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[exchange] = std::move(fault);
}

std::vector<std::string> SyncServer::noncesIssued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nonces_;
}

std::vector<PeerRequest> SyncServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool SyncServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::vector<PeerRowBlock> SyncServer::uploadedRows(const std::string& target, const PeerTableShapes& tables) const {
  std::vector<PeerRowBlock> out;
  // requests() returns a copy under the lock, so decoding runs without holding mutex_.
  for (const PeerRequest& request : requests()) {
    if (request.kind != EXCHANGE_PUSH || request.message() == nullptr) continue;
    std::vector<PeerRowBlock> blocks =
        decodeRowBlocks(*request.message(), target, tables, request.charset == MIBENUM_UTF_16LE);
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  return out;
}

std::string SyncServer::issueNonce() {
  // Nonces are numbered "nonce1", "nonce2", ... in issue order. They are added to issued_ so that
  // checkDigest accepts only nonces this server handed out.
  std::string nonce = "nonce" + std::to_string(nonces_.size() + 1);
  nonces_.push_back(nonce);
  issued_.insert(nonce);
  return nonce;
}

PeerDigest SyncServer::checkDigest(const PeerRequest& request) const {
  if (!request.hasHeader("Authorization")) return DIGEST_ABSENT;
  std::string nonce, response;
  // An Authorization header fails when no credentials are set, when it does not parse, or when its
  // nonce was never issued.
  if (!credentials_ || !parseAuthorization(request.header("Authorization"), &nonce, &response) ||
      issued_.count(nonce) == 0) {
    return DIGEST_INVALID;
  }
  // A missing or non-numeric MibEnum header yields 0, which hashes the UTF-8 bytes.
  int charset = std::atoi(request.header("MibEnum").c_str());
  return response == peerDigestResponse(credentials_->first, credentials_->second, nonce, charset) ? DIGEST_VALID
                                                                                                   : DIGEST_INVALID;
}

PeerAction SyncServer::choose(const PeerRequest& request) {
  bool digestSubscription = request.hasQuery("SB");
  // Only requests with an "SB" key are guarded. The nonce request itself is exempt, so a client
  // can always get a nonce before authenticating.
  if (credentials_ && digestSubscription && request.kind != EXCHANGE_GET_NONCE && request.digest != DIGEST_VALID) {
    return PeerAction::challenge();
  }
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    // The first matching scripted action is used once and removed, so two identical matches answer
    // two successive requests in order.
    if (matches(it->first, request)) {
      PeerAction action = std::move(it->second);
      script_.erase(it);
      return action;
    }
  }
  PeerAction action;
  switch (request.kind) {
    case EXCHANGE_GET_NONCE:
      action.newNonce = true;
      break;
    case EXCHANGE_GET_KEY:
      action.body = key_;
      break;
    case EXCHANGE_PUSH:
      break;
    case EXCHANGE_PULL: {
      auto found = pullMessages_.find(request.subscription());
      // A series set by a database push takes precedence over the messages served for the
      // subscription.
      const std::vector<PeerNode>* series = !databasePulls_.empty() ? &databasePulls_
                                            : found != pullMessages_.end() ? &found->second
                                                                           : nullptr;
      if (series != nullptr && !series->empty()) {
        // NO is 1-based and clamped: a missing or zero value picks the first message, and NO=7
        // against three messages picks the third.
        size_t number = static_cast<size_t>(std::max(1, std::atoi(request.queryValue("NO").c_str())));
        action.message = (*series)[std::min(number, series->size()) - 1];
      }
      break;
    }
    case EXCHANGE_CONFIRM:
      // A confirm brings a new nonce only for a digest subscription, so the next exchange can
      // authenticate again.
      action.newNonce = digestSubscription;
      break;
    default:
      // Any kind without a case, including -1 for a missing MO, is answered with 400.
      action.status = 400;
  }
  return action;
}

std::string SyncServer::render(const PeerAction& action, bool encrypt, const std::string& contentLength) {
  std::string body = action.message ? encodeWbxml(*action.message) : action.body;
  // A failed encryption leaves an empty body rather than sending the plain bytes.
  if (encrypt && !body.empty()) body = cryptBody(bodyKey_, body, true).value_or(std::string());
  std::string reply = "HTTP/1.0 " + std::to_string(action.status) + " " + reasonPhrase(action.status) + "\r\n";
  // Issuing the nonce here, during rendering, means a fault that drops the reply still consumes a
  // nonce.
  if (action.newNonce) reply += "QORV: n=" + issueNonce() + "\r\n";
  if (action.contentLength) {
    // A Content-Length value given by a fault overrides the real body length; when the action
    // turns the header off, none is sent.
    reply += "Content-Length: " + (contentLength.empty() ? std::to_string(body.size()) : contentLength) + "\r\n";
  }
  return reply + "\r\n" + body;
}

PeerReply SyncServer::answer(const std::string& raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  PeerRequest request;
  PeerReply reply;
  // An empty request (the client closed without sending) is dropped and not recorded, so it does
  // not advance the exchange count used for faults.
  if (raw.empty()) {
    reply.drop = true;
    return reply;
  }
  // An unparsable request still gets an answer of 400 and is recorded, so it counts as an
  // exchange.
  if (!parseRequest(raw, &request)) {
    reply.bytes = render(PeerAction::withStatus(400), false, std::string());
    request.answeredStatus = 400;
  } else {
    request.digest = checkDigest(request);
    // The "EN" key turns encryption on only when a body key is set and its value is non-empty and
    // not "0".
    bool encrypts = !bodyKey_.empty() && !request.queryValue("EN").empty() && request.queryValue("EN") != "0";
    std::optional<std::string> plain;
    bool encryptedPush = encrypts && request.kind == EXCHANGE_PUSH && !request.body.empty();
    if (encryptedPush) {
      plain = cryptBody(bodyKey_, request.body, false);
      if (plain) {
        request.plainBody = *plain;
        request.charset = wbxmlCharset(*plain);
        // A decrypted push replaces the charset and tree decoded from the encrypted bytes, so
        // noteDatabasePush and uploadedRows see the plain message.
        request.document = decodeWbxml(*plain);
      }
    }
    noteDatabasePush(request);
    // A push that fails to decrypt is answered with 499 and skips the script and the defaults.
    PeerAction action = (encryptedPush && !plain) ? PeerAction::withStatus(499) : choose(request);
    // Faults are keyed by the 1-based number of the exchange: every recorded request before this
    // one counts, so the third answered request looks up key 3.
    auto fault = faults_.find(static_cast<int>(requests_.size()) + 1);
    std::string contentLength;
    if (fault != faults_.end()) layFaultOverAction(fault->second, &action, &contentLength);
    // Only pull replies are encrypted; pushes are only decrypted.
    reply.bytes = render(action, encrypts && request.kind == EXCHANGE_PULL, contentLength);
    reply.delay = action.delay;
    reply.drop = action.drop;
    if (fault != faults_.end()) layFaultOverReply(fault->second, &reply);
    // A dropped or held reply records status 0, since the client never sees a status line.
    request.answeredStatus = reply.drop || reply.hold ? 0 : action.status;
  }
  // The observer runs under mutex_, so it must not call back into the server's locking methods.
  if (observer_) observer_(request);
  requests_.push_back(std::move(request));
  recorded_.notify_all();
  return reply;
}

std::string peerPasswordKey(const std::string& password, int type) {
  // Type 1 gives an 8-byte key and type 2 a 16-byte key; any other type gives an empty key.
  size_t length = type == 1 ? 8 : type == 2 ? 16 : 0;
  if (length == 0) return std::string();
  std::optional<crypto::KeyBytes> key = crypto::deriveKeyBytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(password.data()), password.size()), {}, 1, length);
  // A failed derivation also yields an empty key.
  return key ? std::string(reinterpret_cast<const char*>(key->bytes().data()), key->size()) : std::string();
}
