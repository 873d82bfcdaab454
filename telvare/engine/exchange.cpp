// The exchange loops: single HTTP exchanges (httpExchange) run by the push,
// pull and confirm loops with their retries, questions, time-out doubling,
// Digest challenges and the configuration subscription's server path walk.
//
// One exchange is a row of small steps (encrypt the body, build the head,
// send, receive, decrypt); each loop maps an exchange's error to an
// ExchangeOutcome and acts on it. A tree that cannot be serialized, or a
// received document that cannot be parsed for want of memory, fails the
// step as a transport buffer that cannot be had does.
#include "telvare/engine/exchange.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "common/byte_fields.h"
#include "common/telvare.h"
#include "dorrit/wbxml.h"
#include "telvare/protocol/codepages.h"
#include "telvare/engine/key_store.h"
#include "telvare/engine/engine_messages.h"
#include "platform/sys/platform_hooks.h"
#include "telvare/request/request.h"
#include "telvare/engine/run.h"
#include "telvare/engine/subscription_sets.h"
#include "platform/sys/sys.h"
#include "telvare/protocol/transport.h"

namespace engine {

ExchangeOutcome finalFailure(SubscriptionContext& c, int code, const tchar* detail) {
  c.workText = detail != nullptr ? detail : messageText(code);
  notify(c.session, code, c.workText.c_str(), nullptr, LISTEN_ENGINE_ERROR);
  logLine(c.session, code, detail);
  setRunState(c.session, RUN_SET_FAILED);
  return ExchangeOutcome::kFailed;
}

const tchar* const kServerPaths[5] = {
    T("/kvoe/kvoerdb"),
    T("/kvoe/servlet/com.veskar.gribbnet.adapter.rdb.RDb"),
    T("/servlet/com.veskar.gribbnet.adapter.rdb.RDb"),
    T("/servlet/com.veskar.gribbnet.adapter.KELVO"),
    T("/kvoe/com.veskar.gribbnet.adapter.rdb.RDb"),
};

namespace {

#if defined(TELVAR_CE) && TELVAR_CE
constexpr bool kEncryptionAvailable = false;
constexpr int kRequestSlack = 1656;
#else
constexpr bool kEncryptionAvailable = true;
constexpr int kRequestSlack = 1344;
#endif

constexpr int kQuestionValue = 10;
constexpr int kDefaultTimeoutSeconds = 20;
constexpr int kMaxTimeoutSeconds = 1800;
constexpr size_t kKeyBytes = 256;
constexpr size_t kStatusDotsLimit = 32;  // characters of the pull status text before its dots start again

// The HTTP statuses the loops act on, as the transport reports them.
enum HttpError {
  HTTP_UNAUTHORIZED = XPT_ERROR_HTTP + 401,    // a Digest challenge, or a refused login
  HTTP_FORBIDDEN = XPT_ERROR_HTTP + 403,
  HTTP_NOT_FOUND = XPT_ERROR_HTTP + 404,
  HTTP_SERVER_ERROR = XPT_ERROR_HTTP + 500,
  HTTP_CLIENT_VERSION = XPT_ERROR_HTTP + 498,  // the server refuses this client's version
  HTTP_ENCRYPTION_KEY = XPT_ERROR_HTTP + 499,  // the server could not decrypt the body
  HTTP_FIRST_ERROR = XPT_ERROR_HTTP + 400,
  HTTP_LAST_ERROR = XPT_ERROR_HTTP + 599,
};

text::tstring number(long long value) { return text::formatInt<tchar>(value); }

// A time-out preference: below -1 counts as -1 (never).
int timeoutPreference(int value) { return value < -1 ? -1 : value; }

bool usesDigest(const SubscriptionContext& c) { return c.entry.digest == 1; }

request::RequestValues requestValues(SubscriptionContext& c, ExchangeKind kind, size_t bodyLength) {
  const PreferencesBlock& prefs = c.session->prefs;
  request::RequestValues v;
  v.kind = kind;
  v.adText = c.adValue;
  v.bodyLength = bodyLength;
  v.cmd = c.params.cmd;
  v.queue = c.params.queue;
  v.inboundQueue = c.params.inboundQueue;
  v.dest = c.params.dest;
  v.session = c.resume.session;
  v.message = c.resume.message;
  v.entryId = fieldView(c.entry.id);
  v.entryUser = fieldView(c.entry.user);
  v.entryPassword = fieldView(c.entry.password);
  v.encryption = c.entry.encryption;
  v.digest = c.entry.digest;
  v.nonce = std::string_view(c.entry.nonce, text::boundedLength(c.entry.nonce, sizeof c.entry.nonce));
  v.digestResponse =
      std::string(c.entry.digestResponse, text::boundedLength(c.entry.digestResponse, sizeof c.entry.digestResponse));
  v.deviceId = fieldView(prefs.deviceId);
  v.deviceName = fieldView(prefs.deviceName);
  v.prefsUser = fieldView(prefs.userName);
  v.prefsPassword = fieldView(prefs.password);
  v.charset = getNativeCharset();
  return v;
}

template <typename Char>
void wipe(std::basic_string<Char>& s) {
  explicit_bzero(s.data(), s.size() * sizeof(Char));
  s.clear();
}

void wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

// Replaces the entry's nonce with the reply's and writes the entry; the
// cached Digest response is cleared first, so the next request computes it
// anew.
void storeNonce(SubscriptionContext& c, std::string_view replyBytes, int offset, int length) {
  if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > replyBytes.size()) {
    length = 0;
  }
  size_t kept = std::min<size_t>(static_cast<size_t>(length), sizeof c.entry.nonce - 1);
  std::memset(c.entry.nonce, 0, sizeof c.entry.nonce);
  if (kept > 0) std::memcpy(c.entry.nonce, replyBytes.data() + offset, kept);
  std::memset(c.entry.digestResponse, 0, sizeof c.entry.digestResponse);
  saveEntry(c);
  if (tracing(c.session)) {
    text::tstring line = T("updateNonce(") + number(offset) + T("[") + number(length) + T("])...");
    if (length == 0 && offset >= 0 && static_cast<size_t>(offset) < replyBytes.size()) {
      line += text::fromNarrow(replyBytes.substr(static_cast<size_t>(offset)));
    }
    trace(c.session, line);
  }
}

// ---- One exchange, step by step ----

// The block of one exchange: the session's transfer block, which holds the
// request and then receives the reply, and how many of its bytes count (the
// capacity before the receive, the reply's length after it).
struct ExchangeBlock {
  TransferBlock& owner;
  int size = 0;
};

// Opens the session's key store when the exchange needs one: a get-key
// exchange, or any exchange of an encrypting subscription. Returns 0, or the
// error that ends the exchange.
int openKeyStoreFor(SubscriptionContext& c, ExchangeKind kind) {
  SyncSession* session = c.session;
  if (kind != EXCHANGE_GET_KEY && c.entry.encryption == ENC_NONE) return 0;
  if (!kEncryptionAvailable) return ERR_NO_ENCRYPTION;
  if (session->keyStore != nullptr) return 0;
  CryptResult opened = openCrypto(&session->keyStore, dataFilePath(session, kKeyStoreFileName));
  if (opened == CRYPT_OK) return 0;
  return opened == CRYPT_NOT_AVAILABLE ? ERR_NO_ENCRYPTION : ERR_ENCRYPTION_LIBRARY;
}

// Encrypts or decrypts a body in the subscription's encryption with the
// password of the preferences; false when the key store fails.
bool cryptWithPassword(SubscriptionContext& c, bool encrypt, std::span<const uint8_t> data, std::span<uint8_t> output,
                       size_t* outputLength) {
  text::tstring password(fieldView(c.session->prefs.password));
  CryptResult result = cryptBody(c.session->keyStore, encrypt, password, data, output, outputLength,
                                 c.entry.encryption, fieldView(c.entry.target));
  wipe(password);
  return result == CRYPT_OK;
}

// The body as sent into *sent: the body of a push (encrypted for an
// encrypting subscription) or of a get-key request; nothing for pulls,
// confirms and nonce requests. Returns 0 or EXCHANGE_ERROR_CRYPT.
int encryptStep(SubscriptionContext& c, ExchangeKind kind, const std::string& body, std::vector<uint8_t>* sent) {
  if (kind == EXCHANGE_PUSH || kind == EXCHANGE_GET_KEY) sent->assign(body.begin(), body.end());
  if (kind != EXCHANGE_PUSH || sent->empty() || c.entry.encryption == ENC_NONE) return 0;
  std::vector<uint8_t> encrypted((sent->size() / 8) * 8 + 8);
  size_t encryptedLength = 0;
  bool done = cryptWithPassword(c, true, *sent, encrypted, &encryptedLength);
  wipe(*sent);
  if (!done) return EXCHANGE_ERROR_CRYPT;
  encrypted.resize(encryptedLength);
  sent->swap(encrypted);
  return 0;
}

// The request head for a body of bodyLength bytes. The Digest response that
// the request builder may have computed is kept in the entry.
std::string buildHeadStep(SubscriptionContext& c, ExchangeKind kind, size_t bodyLength) {
  request::RequestValues values = requestValues(c, kind, bodyLength);
  std::string head = request::buildRequest(values);
  std::memset(c.entry.digestResponse, 0, sizeof c.entry.digestResponse);
  std::memcpy(c.entry.digestResponse, values.digestResponse.data(),
              std::min(values.digestResponse.size(), sizeof c.entry.digestResponse - 1));
  return head;
}

// Makes the block large enough for the request and the usual reply: the
// session's block as it is when it holds that much already (a reply of an
// earlier exchange may have grown it), else a new one. False when there is
// no memory for it.
bool allocateStep(const std::string& head, const std::vector<uint8_t>& sent, ExchangeBlock* block) {
  size_t wanted = std::max<size_t>((sent.size() / 8) * 8 + kRequestSlack, head.size() + sent.size() + 1);
  TransferBlock& owner = block->owner;
  if (owner.data == nullptr || static_cast<size_t>(owner.capacity) < wanted) {
    owner.release();
    owner.data = static_cast<char*>(std::calloc(wanted, 1));
    if (owner.data == nullptr) return false;
    owner.capacity = static_cast<int>(wanted);
  }
  block->size = owner.capacity;
  return true;
}

// Copies head and body into the block and sends them; the request's bytes
// are wiped wherever they were. Returns the send's result (negative on
// failure) and sets *error.
int sendStep(SubscriptionContext& c, std::string& head, std::vector<uint8_t>& sent, unsigned timeout,
             ExchangeBlock* block, int* error) {
  char* data = block->owner.data;
  std::memcpy(data, head.data(), head.size());
  if (!sent.empty()) std::memcpy(data + head.size(), sent.data(), sent.size());
  int requestLength = static_cast<int>(head.size() + sent.size());
  wipe(head);
  wipe(sent);
  int sendResult = xptSend(c.session->connection, data, requestLength, timeout, 0, error);
  if (tracing(c.session)) trace(c.session, T("xptSend()=") + number(sendResult) + T(",") + number(*error));
  explicit_bzero(data, static_cast<size_t>(requestLength));
  return sendResult;
}

// Where the transport found the parts of a reply.
struct ReceivedReply {
  int result = -1;  // xptRecv's: negative on failure
  char* handed = nullptr;  // the block, when the kind hands the reply over
  int nonceLength = 0, nonceOffset = 0, contentLength = 0, headerLength = 0, status = 0;
};

// Receives the reply into the block. The transport may grow (and move) the
// block; whenever it received (the connection was open), the block holds the
// reply's bytes and the terminator after them, so the owner's capacity keeps
// at least that many. Returns 0 or the error.
int receiveStep(SubscriptionContext& c, ExchangeKind kind, unsigned timeout, ExchangeBlock* block,
                ReceivedReply* received) {
  int error = 0;
  ReceivedReply& r = *received;
  TransferBlock& owner = block->owner;
  bool receiving = c.session->connection->connected != 0;
  r.result = xptRecv(c.session->connection, &owner.data, &block->size, timeout, 0, &error, kind,
                     static_cast<char>(c.entry.digest), &r.handed, &r.nonceLength, &r.nonceOffset,
                     &r.contentLength, &r.headerLength, &r.status, c.receiveSize);
  if (receiving) owner.capacity = std::max(owner.capacity, block->size + 1);
  // The trace line is built only while tracing, as it is on every exchange.
  if (tracing(c.session)) {
    trace(c.session, T("xptRecv(") + number(r.headerLength) + T("[") + number(r.contentLength) + T("/") +
                         number(block->size - r.headerLength) + T("])=") + number(r.result) + T(",") +
                         number(error) + T(",") + number(r.status));
  }
  return error;
}

// Decrypts, in place, the body of a pull of an encrypting subscription and
// sets its decrypted length. Returns 0 or EXCHANGE_ERROR_CRYPT.
int decryptStep(SubscriptionContext& c, ExchangeKind kind, ExchangeBlock* block, ReceivedReply* r) {
  if (r->result < 0 || kind != EXCHANGE_PULL || c.entry.encryption == ENC_NONE || r->contentLength <= 0) return 0;
  trace(c.session, T("contentLen=") + number(r->contentLength) + T(";offset=") + number(r->headerLength));
  std::span<uint8_t> body(reinterpret_cast<uint8_t*>(block->owner.data + r->headerLength),
                          static_cast<size_t>(r->contentLength));
  size_t decryptedLength = 0;
  if (!cryptWithPassword(c, false, body, body, &decryptedLength)) return EXCHANGE_ERROR_CRYPT;
  r->contentLength = static_cast<int>(decryptedLength);
  return 0;
}

// Hands the block over to the caller's reply when the transport handed the
// reply over.
void handOverStep(ExchangeBlock* block, const ReceivedReply& r, ExchangeReply* reply) {
  if (reply == nullptr || r.handed == nullptr || block->size < 0) return;
  reply->handedOver = true;
  reply->buffer = ReplyBuffer(block->owner.data, static_cast<size_t>(block->size));
  reply->bodyLength = r.contentLength;
  reply->bodyOffset = r.headerLength;
  reply->nonceLength = r.nonceLength;
  reply->nonceOffset = r.nonceOffset;
}

// ---- The loops ----

// State of one loop's retries.
struct RetryState {
  ExchangeKind loopKind;     // the kind the loop maps errors with (push, pull or confirm)
  int preference;            // push or receive time-out preference, seconds; -1 never ask
  MessageCode suffix;        // MSG_RETRY or MSG_CONTINUE_WAIT
  int timeout;               // seconds
  uint64_t since;            // loop start or the last answer, milliseconds
  int retries = 0;
  text::tstring statusText;  // the pull loop's "Awaiting server reply..." with its dots
};

RetryState startLoop(SubscriptionContext& c, ExchangeKind loopKind) {
  RetryState r{};
  r.loopKind = loopKind;
  bool push = loopKind == EXCHANGE_PUSH;
  r.preference = timeoutPreference(push ? c.session->prefs.pushTimeout : c.session->prefs.receiveTimeout);
  r.suffix = push ? MSG_RETRY : MSG_CONTINUE_WAIT;
  r.timeout = c.session->connection->timeout;
  if (r.timeout <= 0) r.timeout = kDefaultTimeoutSeconds;
  r.since = tickCount();
  r.statusText = messageText(MSG_AWAITING_REPLY);
  c.workText.clear();
  return r;
}

ExchangeOutcome noMemory(SubscriptionContext& c) { return finalFailure(c, ERR_TRANSPORT_BUFFER); }

// Prepares the next try after a retryable failure: cancel poll, time-out
// doubling, the question once the time-out preference has passed. kRetry to
// try again, kFailed when the loop ends with failure (the run state says
// why).
ExchangeOutcome retry(SubscriptionContext& c, RetryState& r, int code) {
  SyncSession* session = c.session;
  if (pollCancel(session, 2 * getTicksPerSecond())) return ExchangeOutcome::kFailed;
  uint64_t now = tickCount();
  if (r.preference != -1 && now - r.since > static_cast<uint64_t>(r.preference) * 1000u) {
    c.workText = messageText(code);
    c.workText.push_back(' ');
    c.workText += messageText(r.suffix);
  }
  long long doubled = 2LL * r.timeout;
  long long limit = r.preference != -1 ? r.preference : kMaxTimeoutSeconds;
  if (doubled > limit) doubled = limit;
  r.timeout = doubled > 0 ? static_cast<int>(doubled) : kDefaultTimeoutSeconds;
  session->connection->timeout = r.timeout;
  if (!c.workText.empty()) {
    int values[2] = {kQuestionValue, r.loopKind == EXCHANGE_CONFIRM ? 0 : r.retries};
    int answer = notify(session, code, c.workText.c_str(), values, LISTEN_QUESTION);
    if (answer == ANSWER_RETRY_AGAIN) answer = ANSWER_RETRY;
    r.since = tickCount();
    if (answer != ANSWER_RETRY) {
      c.workText = messageText(code);
      logLine(session, code, nullptr);
      setRunState(session, answer == ANSWER_CANCEL_RUN ? RUN_CANCELED : RUN_SET_FAILED);
      return ExchangeOutcome::kFailed;
    }
    if (r.loopKind != EXCHANGE_CONFIRM) r.retries += 1;
    c.workText.clear();
  }
  if (r.loopKind == EXCHANGE_PULL) {
    if (r.statusText.size() < kStatusDotsLimit) r.statusText.push_back('.');
    else r.statusText = messageText(MSG_AWAITING_REPLY);
    notify(session, MSG_AWAITING_REPLY, r.statusText.c_str(), nullptr, LISTEN_STATUS);
  }
  return ExchangeOutcome::kRetry;
}

// Maps the error and acts on it.
ExchangeOutcome settle(SubscriptionContext& c, RetryState& r, int error) {
  MappedError mapped = mapTransportError(c, r.loopKind, error);
  switch (mapped.outcome) {
    case ExchangeOutcome::kDone: return ExchangeOutcome::kDone;
    case ExchangeOutcome::kFailed: return finalFailure(c, mapped.code);
    case ExchangeOutcome::kRetry: break;
  }
  return retry(c, r, mapped.code);
}

bool isConfigurationSubscription(const SubscriptionContext& c) {
  return fieldView(c.entry.signature) == kConfigEntryId || c.entry.mode == 0;
}

// One step of the server path walk after a refused path; true when another
// path is to be tried.
bool walkServerPath(SubscriptionContext& c, int& walkCount) {
  constexpr size_t kPaths = std::size(kServerPaths);
  walkCount += 1;
  PreferencesBlock& prefs = c.session->prefs;
  if (walkCount == 1 && c.params.cmd != kServerPaths[0]) {
    c.params.cmd = kServerPaths[0];
    setField(prefs.serverPath, c.params.cmd);
    trace(c.session, c.params.cmd);
    return true;
  }
  if (fieldView(prefs.serverPath) == kServerPaths[kPaths - 1] && walkCount > 1) return false;
  for (size_t i = 0; i + 1 < kPaths; ++i) {
    if (c.params.cmd == kServerPaths[i]) {
      c.params.cmd = kServerPaths[i + 1];
      break;
    }
  }
  setField(prefs.serverPath, c.params.cmd);
  trace(c.session, c.params.cmd);
  return true;
}

// The body of a handed-over reply; empty when its place lies outside the
// received bytes.
std::string_view bodyOf(const ExchangeReply& reply) {
  std::string_view bytes = reply.buffer.view();
  if (reply.bodyOffset < 0 || reply.bodyLength < 0 || static_cast<size_t>(reply.bodyOffset) > bytes.size()) return {};
  return bytes.substr(static_cast<size_t>(reply.bodyOffset), static_cast<size_t>(reply.bodyLength));
}

// The document as WBXML in the system's charset (the device's in the CE
// build) into *body, its last-message flag set first. False when dorrit
// refuses for want of memory.
bool serializeMessage(Node* document, bool last, std::string* body) {
  Node* element = nodeFindChildByTag(document, nullptr, TAG_ZANT_MESSAGE);
  if (element != nullptr) {
    nodeSetAttributeSZ(element, ATTR_LAST_MESSAGE, last ? T("true") : T("false"));
    // nodeSetAttributeSZ answers NULL both for a new attribute and for a
    // failure: the attribute itself tells.
    if (nodeGetAttribute(element, ATTR_LAST_MESSAGE) == nullptr) return false;
  }
  Serializer* serializer = serializerCreate(document, codePageToken);
  if (serializer == nullptr) return false;
#if defined(TELVAR_CE) && TELVAR_CE
  int flattened = serializerFlattenEx(serializer, getNativeCharset());
#else
  int flattened = serializerFlattenEx(serializer, MIBENUM_WINDOWS_1252);
#endif
  int length = 0;
  uint8_t* flat = flattened < 0 ? nullptr : serializerDetachResult(serializer, &length);
  serializerDestroy(serializer);
  if (flat == nullptr) return false;
  if (length > 0) body->assign(reinterpret_cast<const char*>(flat), static_cast<size_t>(length));
  bulkFree(flat);
  return true;
}

enum class PushMode { kPush, kNonce, kKey };

// The push loop in one of its three modes; for key mode the reply body goes
// into *key.
ExchangeOutcome sendMessageLoop(SubscriptionContext& c, PushMode mode, Node* document, int message, bool last,
                                std::string* key) {
  SyncSession* session = c.session;
  std::string body;
  ExchangeKind kind = EXCHANGE_PUSH;
  if (mode == PushMode::kKey) {
    trace(session, T("getKey..."));
    kind = EXCHANGE_GET_KEY;
    uint8_t field[kKeyBytes * sizeof(tchar)];
    bytes::putText(field, session->prefs.userName, kKeyBytes);
    body.assign(reinterpret_cast<const char*>(field), kKeyBytes);
  } else if (mode == PushMode::kNonce) {
    trace(session, T("getNonce..."));
    kind = EXCHANGE_GET_NONCE;
  } else {
    if (!serializeMessage(document, last, &body)) return noMemory(c);
    notify(session, MSG_SENDING, messageText(MSG_SENDING), nullptr, LISTEN_STATUS);
    trace(session, T("push..."));
  }

  RetryState r = startLoop(c, EXCHANGE_PUSH);
  int challenges = 0;
  int walks = 0;
  ExchangeOutcome outcome;
  const text::tstring pathBefore(fieldView(session->prefs.serverPath));
  for (;;) {
    ExchangeReply reply;
    int error = httpExchange(c, kind, body, &reply, r.timeout);
    if (mode == PushMode::kKey && error == 0 && reply.handedOver) {
      size_t length = std::min<size_t>(static_cast<size_t>(reply.bodyLength), kKeyBytes);
      key->assign(bodyOf(reply).substr(0, length));
    } else if (mode == PushMode::kNonce && error == 0 && usesDigest(c)) {
      storeNonce(c, reply.buffer.view(), reply.bodyOffset, reply.bodyLength);
    } else if (mode == PushMode::kPush && error == HTTP_UNAUTHORIZED && usesDigest(c)) {
      trace(session, T("challenged by server"));
      if (reply.nonceLength > 0) storeNonce(c, reply.buffer.view(), reply.nonceOffset, reply.nonceLength);
      challenges += 1;
      if (challenges == 1) {
        trace(session, T("re-push..."));
        reply.buffer.reset();
        continue;
      }
    }
    reply.buffer.reset(mode == PushMode::kKey);
    bool refused = error == HTTP_FORBIDDEN || error == HTTP_NOT_FOUND || error == HTTP_SERVER_ERROR;
    if (refused && isConfigurationSubscription(c) && walkServerPath(c, walks)) continue;
    outcome = settle(c, r, error);
    if (outcome == ExchangeOutcome::kRetry) continue;
    if (outcome == ExchangeOutcome::kDone && walks > 0 && fieldView(c.entry.signature) == kConfigEntryId) {
      setField(session->prefs.serverPath, c.params.cmd);
      writePrefsFile(session);
    }
    // A walk that ends without success keeps the path preference it found.
    if (outcome != ExchangeOutcome::kDone && walks > 0) setField(session->prefs.serverPath, pathBefore);
    break;
  }
  wipe(body);
  if (outcome != ExchangeOutcome::kDone) return outcome;
  c.vost.onMessageSent(c.adapter, mode == PushMode::kPush ? message : 0, mode == PushMode::kPush && last ? 1 : 0);
  return ExchangeOutcome::kDone;
}

// The pull loop. accept looks at a successful reply's body: kDone takes it,
// kRetry refuses it as a failed receive (ERR_RECEIVE) that is asked for
// again, kFailed ends the loop (accept has reported why).
ExchangeOutcome receiveMessageLoop(SubscriptionContext& c, ExchangeReply* reply,
                                   const std::function<ExchangeOutcome(ExchangeReply&)>& accept) {
  SyncSession* session = c.session;
  RetryState r = startLoop(c, EXCHANGE_PULL);
  notify(session, MSG_AWAITING_REPLY, r.statusText.c_str(), nullptr, LISTEN_STATUS);
  trace(session, T("pull:begin"));
  int challenges = 0;
  ExchangeOutcome outcome;
  for (;;) {
    *reply = ExchangeReply{};
    int error = httpExchange(c, EXCHANGE_PULL, std::string(), reply, r.timeout);
    if (error == HTTP_UNAUTHORIZED && usesDigest(c)) {
      trace(session, T("challenged by server"));
      if (reply->nonceLength > 0) storeNonce(c, reply->buffer.view(), reply->nonceOffset, reply->nonceLength);
      reply->buffer.reset();
      challenges += 1;
      if (challenges == 1) {
        trace(session, T("re-pull..."));
        continue;
      }
    } else if (error != 0) {
      reply->buffer.reset();
    } else if (ExchangeOutcome accepted = accept(*reply); accepted != ExchangeOutcome::kDone) {
      reply->buffer.reset();
      outcome = accepted == ExchangeOutcome::kRetry ? retry(c, r, ERR_RECEIVE) : accepted;
      if (outcome == ExchangeOutcome::kRetry) continue;
      break;
    }
    outcome = settle(c, r, error);
    if (outcome == ExchangeOutcome::kRetry) continue;
    break;
  }
  trace(session, T("pull:end"));
  return outcome;
}

// Whether this build can take the texts of a document in the charset as its
// own: the CE build's texts are UTF-16 in the device's byte order, so only a
// document in that charset; the desktop build's texts are 8-bit, so any
// charset but UTF-16 (of either byte order). Read in another charset, every
// text and value of the document would come out garbled.
bool readsCharset(uint64_t charset) {
#if defined(TELVAR_CE) && TELVAR_CE
  return charset == static_cast<uint64_t>(getNativeCharset());
#else
  return charset != MIBENUM_UTF_16LE && charset != MIBENUM_UTF_16BE;
#endif
}

// How the parse of a received body ended.
enum class ParsedBody {
  kTree,            // *document holds the tree
  kNotWhole,        // no WBXML document, a cut one, or one without an element
  kForeignCharset,  // a document in a charset this build cannot read
  kNoMemory,        // dorrit refused for want of memory
};

// Parses a received body into a new document (*document). kNotWhole when
// the body is no WBXML document (its header is cut short, or its version is
// none of WBXML's), when the document was cut or the tree could not take all
// of it, or when its content gave no element; kForeignCharset, with the
// header's charset in *charset, when the document's texts are in a charset
// this build cannot read (see readsCharset): nothing of it is parsed.
ParsedBody parseBody(std::string_view bytes, Node** document, uint64_t* charset) {
  *document = nullptr;
  auto* body = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t length = bytes.size();
  dorrit::wbxml::Header header;
  if (!dorrit::wbxml::readHeader(body, length, &header) || !dorrit::wbxml::isKnownVersion(header.version)) {
    return ParsedBody::kNotWhole;
  }
  *charset = header.charset;
  if (!readsCharset(header.charset)) return ParsedBody::kForeignCharset;
  Node* parsed = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  DocumentHandler* handler = parsed != nullptr ? dhandCreateEx(parsed, 0) : nullptr;
  Parser* parser = handler != nullptr ? parserCreate() : nullptr;
  dorrit::wbxml::DocumentWatch watch{handler};
  if (parser != nullptr) {
    parserSetDataPtr(parser, body, static_cast<int>(length), codePageName);
    parserParse(parser, dorrit::wbxml::DocumentWatch::callback, &watch);
  }
  parserDestroy(parser);
  dhandDestroy(handler);
  ParsedBody outcome = ParsedBody::kTree;
  if (parser == nullptr) {
    outcome = ParsedBody::kNoMemory;
  } else if (watch.incomplete || (header.bodyOffset < length && nodeFirstChild(parsed) == nullptr)) {
    outcome = ParsedBody::kNotWhole;
  }
  if (outcome != ParsedBody::kTree) {
    if (parsed != nullptr) nodeDestroy(parsed);
    return outcome;
  }
  *document = parsed;
  return outcome;
}

// A reply in a charset this build cannot read fails the pull for good (the
// server would answer in the same charset again): the log line and the
// listener name the charset.
ExchangeOutcome foreignCharset(SubscriptionContext& c, uint64_t charset) {
  text::tstring detail = messageText(ERR_RECEIVE);
  detail += T(": the reply's charset ");
  detail += number(static_cast<long long>(charset));
  detail += T(" cannot be read");
  return finalFailure(c, ERR_RECEIVE, detail.c_str());
}

}  // namespace

void ReplyBuffer::reset(bool wipe) {
  if (data_ != nullptr && wipe) explicit_bzero(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void TransferBlock::release() {
  if (data != nullptr) explicit_bzero(data, static_cast<size_t>(capacity));
  std::free(data);
  data = nullptr;
  capacity = 0;
}

int httpExchange(SubscriptionContext& c, ExchangeKind kind, const std::string& body, ExchangeReply* reply,
                 int timeoutSeconds) {
  if (reply != nullptr) *reply = ExchangeReply{};
  // In 64 bits: a time-out preference of days would wrap 32-bit
  // milliseconds; the waits take no more than INT_MAX milliseconds anyway.
  long long ticks = static_cast<long long>(timeoutSeconds) * getTicksPerSecond();
  unsigned timeout = static_cast<unsigned>(std::clamp<long long>(ticks, 0, INT_MAX));
  int error = openKeyStoreFor(c, kind);
  if (error != 0) return error;
  std::vector<uint8_t> sent;
  error = encryptStep(c, kind, body, &sent);
  if (error != 0) return error;
  std::string head = buildHeadStep(c, kind, sent.size());
  ExchangeBlock block{c.session->transfer};
  if (!allocateStep(head, sent, &block)) {
    wipe(head);
    wipe(sent);
    return XPT_ERROR_NO_MEMORY;  // nothing was sent
  }
  if (sendStep(c, head, sent, timeout, &block, &error) >= 0) {
    ReceivedReply received;
    error = receiveStep(c, kind, timeout, &block, &received);
    int decrypted = decryptStep(c, kind, &block, &received);
    if (decrypted != 0) error = decrypted;
    handOverStep(&block, received, reply);
  }
  xptDisconnect(c.session->connection);
  return error;
}

MappedError mapTransportError(const SubscriptionContext& c, ExchangeKind kind, int error) {
  constexpr ExchangeOutcome retryable = ExchangeOutcome::kRetry, final = ExchangeOutcome::kFailed;
  bool push = kind == EXCHANGE_PUSH, pull = kind == EXCHANGE_PULL;
  switch (error) {
    case XPT_ERROR_SOCKET: return {retryable, ERR_OPEN_CONNECTION};
    case XPT_ERROR_CONNECT: return {retryable, ERR_CONNECT};
    case XPT_ERROR_SEND:
    case XPT_ERROR_RECEIVE:
    case XPT_ERROR_NO_NONCE:
    case XPT_ERROR_SHORT_REPLY: return {retryable, push ? ERR_SEND : pull ? ERR_RECEIVE : ERR_ACKNOWLEDGE};
    case XPT_ERROR_STARTUP: return {final, ERR_NET_OPEN};
    case XPT_ERROR_RESOLVE: return {final, ERR_RESOLVE};
    case XPT_ERROR_NO_MEMORY: return {final, ERR_TRANSPORT_BUFFER};
    case XPT_ERROR_REPLY_TOO_LARGE: return {final, ERR_REPLY_TOO_LARGE};
    // A reply without Content-Length counts as a success: its body is
    // taken as empty (a pull then has nothing to apply).
    case XPT_ERROR_NO_CONTENT_LENGTH: return {ExchangeOutcome::kDone, 0};
    case EXCHANGE_ERROR_CRYPT: return {final, ERR_ENCRYPTION};
    case ERR_NO_ENCRYPTION:
    case ERR_ENCRYPTION_LIBRARY: return {final, error};
    case HTTP_UNAUTHORIZED: return {push ? final : retryable, ERR_AUTHENTICATION};
    case HTTP_FORBIDDEN:
    case HTTP_NOT_FOUND:
    case HTTP_SERVER_ERROR: return {retryable, ERR_CONNECT};
    case HTTP_CLIENT_VERSION: return {final, ERR_CLIENT_VERSION};
    case HTTP_ENCRYPTION_KEY:
      if (c.entry.encryption != ENC_NONE) return {final, ERR_ENCRYPTION_KEY};
      return {retryable, ERR_NETWORK};
    default:
      if (error >= HTTP_FIRST_ERROR && error <= HTTP_LAST_ERROR) return {retryable, ERR_NETWORK};
      return {ExchangeOutcome::kDone, 0};
  }
}

ExchangeOutcome pushMessage(SubscriptionContext& c, Node* document, int message, bool last) {
  return sendMessageLoop(c, PushMode::kPush, document, message, last, nullptr);
}

ExchangeOutcome fetchNonce(SubscriptionContext& c) {
  return sendMessageLoop(c, PushMode::kNonce, nullptr, 0, false, nullptr);
}

ExchangeOutcome fetchKey(SubscriptionContext& c) {
  if (!kEncryptionAvailable) return ExchangeOutcome::kDone;
  std::string key;
  ExchangeOutcome outcome = sendMessageLoop(c, PushMode::kKey, nullptr, 0, false, &key);
  if (outcome != ExchangeOutcome::kDone) return outcome;
  // A key shorter than the type's, or one that cannot be saved, fails the
  // step and stays needed.
  size_t needed = keyLengthOfType(c.entry.encryption);
  CryptResult saved = CRYPT_FAILED;
  if (needed > 0 && key.size() >= needed) {
    saved = saveRawKey(c.session->keyStore, c.entry.encryption, fieldView(c.entry.target),
                       reinterpret_cast<const uint8_t*>(key.data()));
  }
  wipe(key);
  if (saved != CRYPT_OK) return finalFailure(c, ERR_ENCRYPTION);
  c.entry.keyNeeded = 0;
  saveEntry(c);
  return ExchangeOutcome::kDone;
}

ExchangeOutcome receiveAndParse(SubscriptionContext& c, Node** document) {
  *document = nullptr;
  Node* parsed = nullptr;
  // A body that is no WBXML document, a document that was cut, or one whose
  // content gave no element is a failed pull: it is neither applied nor
  // confirmed, but asked again. A document in a charset this build cannot
  // read is neither applied nor confirmed either, and fails the pull.
  auto parse = [&](ExchangeReply& reply) {
    if (!reply.handedOver || reply.bodyLength <= 0) return ExchangeOutcome::kDone;
    uint64_t charset = 0;
    switch (parseBody(bodyOf(reply), &parsed, &charset)) {
      case ParsedBody::kTree: return ExchangeOutcome::kDone;
      case ParsedBody::kNotWhole: return ExchangeOutcome::kRetry;
      case ParsedBody::kForeignCharset: return foreignCharset(c, charset);
      case ParsedBody::kNoMemory: break;
    }
    return noMemory(c);
  };
  ExchangeReply reply;
  ExchangeOutcome outcome = receiveMessageLoop(c, &reply, parse);
  if (outcome != ExchangeOutcome::kDone) {
    if (parsed != nullptr) nodeDestroy(parsed);
    return outcome;
  }
  *document = parsed;
  return outcome;
}

ExchangeOutcome confirmReceipt(SubscriptionContext& c) {
  SyncSession* session = c.session;
  notify(session, MSG_AWAITING_REPLY, messageText(MSG_AWAITING_REPLY), nullptr, LISTEN_STATUS);
  trace(session, T("confirm..."));
  RetryState r = startLoop(c, EXCHANGE_CONFIRM);
  for (;;) {
    ExchangeReply reply;
    int error = httpExchange(c, EXCHANGE_CONFIRM, std::string(), &reply, r.timeout);
    if (error == 0 && usesDigest(c)) storeNonce(c, reply.buffer.view(), reply.nonceOffset, reply.nonceLength);
    ExchangeOutcome outcome = settle(c, r, error);
    if (outcome != ExchangeOutcome::kRetry) return outcome;
  }
}

}  // namespace engine
