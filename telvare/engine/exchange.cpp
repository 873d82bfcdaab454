// The exchange loops: single HTTP exchanges (httpExchange) run by the push,
// pull and confirm loops with their retries, questions, time-out doubling,
// Digest challenges and the configuration subscription's server path walk.
#include "telvare/engine/exchange.h"

#include <cstdlib>
#include <functional>
#include <cstring>
#include <vector>

#include "common/byte_fields.h"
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
constexpr int kMaxTimeoutSeconds = 1800;
constexpr size_t kKeyBytes = 256;

text::tstring number(long long value) { return text::formatInt<tchar>(value); }

// A time-out preference: below -1 counts as -1 (never).
int timeoutPreference(int value) { return value < -1 ? -1 : value; }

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
  v.nonce = std::string(c.entry.nonce, text::boundedLength(c.entry.nonce, sizeof c.entry.nonce));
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
    logLine(c.session, 1, line.c_str());
  }
}

// State of one loop's retries.
struct RetryState {
  ExchangeKind loopKind;     // the kind the loop maps errors with (1, 2 or 3)
  int preference;            // push or receive time-out preference, seconds; -1 never ask
  int suffix;                // 396 or 397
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
  if (r.timeout <= 0) r.timeout = 20;
  r.since = tickCount();
  r.statusText = messageText(MSG_AWAITING_REPLY);
  c.workText.clear();
  return r;
}

// Reports a final failure: the code's text to the listener, the code to the
// log, the set failed. Returns nonzero for the loop to end with.
int finalFailure(SubscriptionContext& c, int code) {
  c.workText = messageText(code);
  notify(c.session, code, c.workText.c_str(), nullptr, LISTEN_ENGINE_ERROR);
  logLine(c.session, code, nullptr);
  setRunState(c.session, RUN_SET_FAILED);
  return -1;
}

// Prepares the next try after a retryable failure: cancel poll, time-out
// doubling, the question once the time-out preference has passed. 0 to try
// again, nonzero when the loop ends with failure.
int retry(SubscriptionContext& c, RetryState& r, int code) {
  SyncSession* session = c.session;
  if (pollCancel(session, 2 * getTicksPerSecond())) return -1;
  uint64_t now = tickCount();
  if (r.preference != -1 && now - r.since > static_cast<uint64_t>(r.preference) * 1000u) {
    c.workText = messageText(code);
    c.workText.push_back(' ');
    c.workText += messageText(r.suffix);
  }
  long long doubled = 2LL * r.timeout;
  long long limit = r.preference != -1 ? r.preference : kMaxTimeoutSeconds;
  if (doubled > limit) doubled = limit;
  r.timeout = doubled > 0 ? static_cast<int>(doubled) : 20;
  session->connection->timeout = r.timeout;
  if (!c.workText.empty()) {
    int values[2] = {kQuestionValue, r.loopKind == EXCHANGE_CONFIRM ? 0 : r.retries};
    int answer = notify(session, code, c.workText.c_str(), values, LISTEN_QUESTION);
    if (answer == 3) answer = 1;
    r.since = tickCount();
    if (answer != 1) {
      c.workText = messageText(code);
      logLine(session, code, nullptr);
      setRunState(session, answer == 0 ? RUN_CANCELED : RUN_SET_FAILED);
      return -1;
    }
    if (r.loopKind != EXCHANGE_CONFIRM) r.retries += 1;
    c.workText.clear();
  }
  if (r.loopKind == EXCHANGE_PULL) {
    if (r.statusText.size() < 32) r.statusText.push_back('.');
    else r.statusText = messageText(MSG_AWAITING_REPLY);
    notify(session, MSG_AWAITING_REPLY, r.statusText.c_str(), nullptr, LISTEN_STATUS);
  }
  return 0;
}

// Maps the error and acts on it: 0 success, 1 try again, -1 failed.
int settle(SubscriptionContext& c, RetryState& r, int error) {
  int code = 0;
  int mapped = mapTransportError(c, r.loopKind, error, &code);
  if (mapped == 0) return 0;
  if (mapped < 0) return finalFailure(c, code);
  return retry(c, r, code) == 0 ? 1 : -1;
}

bool isConfigurationSubscription(const SubscriptionContext& c) {
  return fieldView(c.entry.signature) == kConfigEntryId || c.entry.mode == 0;
}

// One step of the server path walk after a refused path; true when another
// path is to be tried.
bool walkServerPath(SubscriptionContext& c, int& walkCount) {
  walkCount += 1;
  PreferencesBlock& prefs = c.session->prefs;
  if (walkCount == 1 && c.params.cmd != kServerPaths[0]) {
    c.params.cmd = kServerPaths[0];
    setField(prefs.serverPath, c.params.cmd);
    trace(c.session, c.params.cmd);
    return true;
  }
  if (fieldView(prefs.serverPath) == kServerPaths[4] && walkCount > 1) return false;
  for (size_t i = 0; i + 1 < 5; ++i) {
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

enum class PushMode { kPush, kNonce, kKey };

// The push loop in one of its three modes; for key mode the reply body goes
// into *key.
int sendMessageLoop(SubscriptionContext& c, PushMode mode, Node* document, int message, bool last,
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
    Node* element = nodeFindChildByTag(document, nullptr, TAG_ZANT_MESSAGE);
    if (element != nullptr) nodeSetAttributeSZ(element, ATTR_LAST_MESSAGE, last ? T("true") : T("false"));
    Serializer* serializer = serializerCreate(document, codePageToken);
#if defined(TELVAR_CE) && TELVAR_CE
    serializerFlattenEx(serializer, getNativeCharset());
#else
    serializerFlattenEx(serializer, MIBENUM_WINDOWS_1252);
#endif
    int length = 0;
    uint8_t* flat = serializerDetachResult(serializer, &length);
    serializerDestroy(serializer);
    if (flat != nullptr && length > 0) body.assign(reinterpret_cast<const char*>(flat), static_cast<size_t>(length));
    bulkFree(flat);
    notify(session, MSG_SENDING, messageText(MSG_SENDING), nullptr, LISTEN_STATUS);
    trace(session, T("push..."));
  }

  RetryState r = startLoop(c, EXCHANGE_PUSH);
  int challenges = 0;
  int walks = 0;
  int outcome;
  const text::tstring pathBefore(fieldView(session->prefs.serverPath));
  for (;;) {
    ExchangeReply reply;
    int error = 0;
    httpExchange(c, kind, body, &reply, r.timeout, &error);
    if (mode == PushMode::kKey && error == 0 && reply.handedOver) {
      size_t length = std::min<size_t>(static_cast<size_t>(reply.bodyLength), kKeyBytes);
      key->assign(bodyOf(reply).substr(0, length));
    } else if (mode == PushMode::kNonce && error == 0 && c.entry.digest == 1) {
      storeNonce(c, reply.buffer.view(), reply.bodyOffset, reply.bodyLength);
    } else if (mode == PushMode::kPush && error == XPT_ERROR_HTTP + 401 && c.entry.digest == 1) {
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
    bool refused = error == XPT_ERROR_HTTP + 403 || error == XPT_ERROR_HTTP + 404 || error == XPT_ERROR_HTTP + 500;
    if (refused && isConfigurationSubscription(c) && walkServerPath(c, walks)) continue;
    outcome = settle(c, r, error);
    if (outcome == 1) continue;
    if (outcome == 0 && walks > 0 && fieldView(c.entry.signature) == kConfigEntryId) {
      setField(session->prefs.serverPath, c.params.cmd);
      writePrefsFile(session);
    }
    // A walk that ends without success keeps the path preference it found.
    if (outcome != 0 && walks > 0) setField(session->prefs.serverPath, pathBefore);
    break;
  }
  wipe(body);
  if (outcome != 0) return -1;
  c.vost.onMessageSent(c.adapter, mode == PushMode::kPush ? message : 0, mode == PushMode::kPush && last ? 1 : 0);
  return 0;
}

// The pull loop. accept looks at a successful reply's body; a body it
// refuses counts as a failed receive (-603) and is asked for again.
int receiveMessageLoop(SubscriptionContext& c, ExchangeReply* reply,
                       const std::function<bool(ExchangeReply&)>& accept) {
  SyncSession* session = c.session;
  RetryState r = startLoop(c, EXCHANGE_PULL);
  notify(session, MSG_AWAITING_REPLY, r.statusText.c_str(), nullptr, LISTEN_STATUS);
  trace(session, T("pull:begin"));
  int challenges = 0;
  int outcome;
  for (;;) {
    *reply = ExchangeReply{};
    int error = 0;
    httpExchange(c, EXCHANGE_PULL, std::string(), reply, r.timeout, &error);
    if (error == XPT_ERROR_HTTP + 401 && c.entry.digest == 1) {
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
    } else if (!accept(*reply)) {
      reply->buffer.reset();
      if (retry(c, r, -603) != 0) {
        outcome = -1;
        break;
      }
      continue;
    }
    outcome = settle(c, r, error);
    if (outcome == 1) continue;
    break;
  }
  trace(session, T("pull:end"));
  return outcome == 0 ? 0 : -1;
}

// Reads the header of a WBXML document (version, public id, charset, string
// table) and returns the offset of its body, or -1 when the header is cut
// short or the version is not one of WBXML's.
long wbxmlBodyOffset(const uint8_t* data, size_t length) {
  if (length == 0 || data[0] < 1 || data[0] > 3) return -1;
  size_t at = 1;
  auto multibyte = [&](uint64_t& value) {
    value = 0;
    for (int i = 0; i < 5; ++i) {
      if (at >= length) return false;
      uint8_t b = data[at++];
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  uint64_t value = 0;
  if (at < length && data[at] == 0) ++at;  // a public id given as a string-table reference
  if (!multibyte(value) || !multibyte(value) || !multibyte(value)) return -1;
  if (value > length - at) return -1;
  return static_cast<long>(at + value);
}

}  // namespace

void ReplyBuffer::reset(bool wipe) {
  if (data_ != nullptr && wipe) explicit_bzero(data_, size_);
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

int httpExchange(SubscriptionContext& c, ExchangeKind kind, const std::string& body, ExchangeReply* reply,
                 int timeoutSeconds, int* error) {
  SyncSession* session = c.session;
  *error = 0;
  if (reply != nullptr) *reply = ExchangeReply{};
  unsigned timeout = static_cast<unsigned>(timeoutSeconds) * static_cast<unsigned>(getTicksPerSecond());
  int encryption = c.entry.encryption;
  bool encrypts = encryption != 0;

  if (kind == EXCHANGE_GET_KEY || encrypts) {
    if (!kEncryptionAvailable) {
      *error = -308;
      return -1;
    }
    if (session->keyStore == nullptr) {
      int opened = openCrypto(&session->keyStore, dataFilePath(session, kKeyStoreFileName));
      if (opened != CRYPT_OK) {
        *error = opened == CRYPT_NOT_AVAILABLE ? -308 : -309;
        return -1;
      }
    }
  }

  // The body as sent: encrypted for a push of an encrypting subscription;
  // nothing for pulls, confirms and nonce requests.
  std::vector<uint8_t> sent;
  if (kind == EXCHANGE_PUSH || kind == EXCHANGE_GET_KEY) sent.assign(body.begin(), body.end());
  if (kind == EXCHANGE_PUSH && !sent.empty() && encrypts) {
    std::vector<uint8_t> encrypted((sent.size() / 8) * 8 + 8);
    size_t encryptedLength = 0;
    text::tstring password(fieldView(session->prefs.password));
    int result = cryptBody(session->keyStore, true, password, std::span<const uint8_t>(sent),
                           std::span<uint8_t>(encrypted), &encryptedLength, encryption, fieldView(c.entry.target));
    explicit_bzero(password.data(), password.size() * sizeof(tchar));
    if (!sent.empty()) explicit_bzero(sent.data(), sent.size());
    if (result != CRYPT_OK) {
      *error = 901;
      return -1;
    }
    encrypted.resize(encryptedLength);
    sent.swap(encrypted);
  }

  request::RequestValues values = requestValues(c, kind, sent.size());
  std::string head = request::buildRequest(values);
  // buildRequest may have computed the Digest response: the entry keeps it.
  std::memset(c.entry.digestResponse, 0, sizeof c.entry.digestResponse);
  std::memcpy(c.entry.digestResponse, values.digestResponse.data(),
              std::min(values.digestResponse.size(), sizeof c.entry.digestResponse - 1));
  wipe(values.entryPassword);
  wipe(values.prefsPassword);

  // One heap block holds the request and then receives the reply.
  size_t capacity = std::max<size_t>((sent.size() / 8) * 8 + kRequestSlack, head.size() + sent.size() + 1);
  char* buffer = static_cast<char*>(std::calloc(capacity, 1));
  if (buffer == nullptr) {
    wipe(head);
    *error = 609;
    return -1;
  }
  std::memcpy(buffer, head.data(), head.size());
  if (!sent.empty()) std::memcpy(buffer + head.size(), sent.data(), sent.size());
  int requestLength = static_cast<int>(head.size() + sent.size());
  wipe(head);
  if (!sent.empty()) explicit_bzero(sent.data(), sent.size());

  int sendResult = xptSend(session->connection, buffer, requestLength, timeout, 0, error);
  trace(session, T("xptSend()=") + number(sendResult) + T(",") + number(*error));
  explicit_bzero(buffer, static_cast<size_t>(requestLength));
  if (sendResult >= 0) {
    int size = static_cast<int>(capacity);
    char* handed = nullptr;
    int nonceLength = 0, nonceOffset = 0, contentLength = 0, headerLength = 0, status = 0;
    int received = xptRecv(session->connection, &buffer, &size, timeout, 0, error, kind,
                           static_cast<char>(c.entry.digest), &handed, &nonceLength, &nonceOffset, &contentLength,
                           &headerLength, &status);
    trace(session, T("xptRecv(") + number(headerLength) + T("[") + number(contentLength) + T("/") +
                       number(size - headerLength) + T("])=") + number(received) + T(",") + number(*error) +
                       T(",") + number(status));
    if (received >= 0 && kind == EXCHANGE_PULL && encrypts && contentLength > 0) {
      trace(session, T("contentLen=") + number(contentLength) + T(";offset=") + number(headerLength));
      auto* bodyBytes = reinterpret_cast<uint8_t*>(buffer + headerLength);
      size_t decryptedLength = 0;
      text::tstring password(fieldView(session->prefs.password));
      int result = cryptBody(session->keyStore, false, password,
                             std::span<const uint8_t>(bodyBytes, static_cast<size_t>(contentLength)),
                             std::span<uint8_t>(bodyBytes, static_cast<size_t>(contentLength)), &decryptedLength,
                             encryption, fieldView(c.entry.target));
      explicit_bzero(password.data(), password.size() * sizeof(tchar));
      if (result != CRYPT_OK) *error = 901;
      else contentLength = static_cast<int>(decryptedLength);
    }
    if (reply != nullptr && handed != nullptr && size >= 0) {
      reply->handedOver = true;
      reply->buffer = ReplyBuffer(buffer, static_cast<size_t>(size));
      buffer = nullptr;
      reply->bodyLength = contentLength;
      reply->bodyOffset = headerLength;
      reply->nonceLength = nonceLength;
      reply->nonceOffset = nonceOffset;
    }
  }
  xptDisconnect(session->connection);
  std::free(buffer);
  return *error == 0 ? 0 : -1;
}

int mapTransportError(const SubscriptionContext& c, int kind, int error, int* code) {
  const int retryable = 1, final = -1;
  auto result = [&](int mapped, int outcome) {
    *code = mapped;
    return outcome;
  };
  bool push = kind == EXCHANGE_PUSH, pull = kind == EXCHANGE_PULL;
  switch (error) {
    case 600: return result(-600, retryable);
    case 601: return result(-601, retryable);
    case 602:
    case 603:
    case 610:
    case 611: return result(push ? -602 : pull ? -603 : -605, retryable);
    case 604: return result(push ? -602 : pull ? -604 : -605, retryable);
    case 605: return result(-606, final);
    case 606: return result(-607, final);
    case 607: return result(-608, final);
    case 608: return result(-609, final);
    case 609: return result(-610, final);
    case 699: return result(-699, final);
    case 901: return result(-307, final);
    case -308:
    case -309: return result(error, final);
    case XPT_ERROR_HTTP + 401: return result(-304, push ? final : retryable);
    case XPT_ERROR_HTTP + 403:
    case XPT_ERROR_HTTP + 404:
    case XPT_ERROR_HTTP + 500: return result(-601, retryable);
    case XPT_ERROR_HTTP + 498: return result(-310, final);
    case XPT_ERROR_HTTP + 499:
      if (c.entry.encryption != 0) return result(-306, final);
      return result(-699, retryable);
    default:
      if (error >= XPT_ERROR_HTTP + 400 && error <= XPT_ERROR_HTTP + 599) return result(-699, retryable);
      return result(0, 0);
  }
}

int pushMessage(SubscriptionContext& c, Node* document, int message, bool last) {
  return sendMessageLoop(c, PushMode::kPush, document, message, last, nullptr);
}

int fetchNonce(SubscriptionContext& c) {
  return sendMessageLoop(c, PushMode::kNonce, nullptr, 0, false, nullptr);
}

int fetchKey(SubscriptionContext& c) {
  if (!kEncryptionAvailable) return 0;
  std::string key;
  int result = sendMessageLoop(c, PushMode::kKey, nullptr, 0, false, &key);
  if (result != 0) return result;
  // A key shorter than the type's, or one that cannot be saved, fails the
  // step and stays needed.
  size_t needed = keyLengthOfType(c.entry.encryption);
  int saved = CRYPT_FAILED;
  if (needed > 0 && key.size() >= needed) {
    saved = saveRawKey(c.session->keyStore, c.entry.encryption, fieldView(c.entry.target),
                       reinterpret_cast<const uint8_t*>(key.data()));
  }
  wipe(key);
  if (saved != CRYPT_OK) return finalFailure(c, -307);
  c.entry.keyNeeded = 0;
  saveEntry(c);
  return 0;
}

int receiveAndParse(SubscriptionContext& c, Node** document) {
  *document = nullptr;
  Node* parsed = nullptr;
  // A body that is no WBXML document, or whose content gave no element, is
  // a failed pull: it is neither applied nor confirmed, but asked again.
  auto parse = [&](ExchangeReply& reply) {
    if (!reply.handedOver || reply.bodyLength <= 0) return true;
    std::string_view bytes = bodyOf(reply);
    auto* body = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t length = bytes.size();
    parsed = nodeCreate(nullptr, NODE_DOCUMENT, 0);
    DocumentHandler* handler = dhandCreateEx(parsed, 0);
    Parser* parser = parserCreate();
    parserSetDataPtr(parser, body, static_cast<int>(length), codePageName);
    parserParse(parser, dhandGetHandler(), handler);
    parserDestroy(parser);
    dhandDestroy(handler);
    long bodyStart = wbxmlBodyOffset(body, length);
    if (bodyStart < 0 || (static_cast<size_t>(bodyStart) < length && nodeFirstChild(parsed) == nullptr)) {
      nodeDestroy(parsed);
      parsed = nullptr;
      return false;
    }
    return true;
  };
  ExchangeReply reply;
  int result = receiveMessageLoop(c, &reply, parse);
  if (result != 0) {
    if (parsed != nullptr) nodeDestroy(parsed);
    return -1;
  }
  *document = parsed;
  return 0;
}

void confirmReceipt(SubscriptionContext& c) {
  SyncSession* session = c.session;
  notify(session, MSG_AWAITING_REPLY, messageText(MSG_AWAITING_REPLY), nullptr, LISTEN_STATUS);
  trace(session, T("confirm..."));
  RetryState r = startLoop(c, EXCHANGE_CONFIRM);
  for (;;) {
    ExchangeReply reply;
    int error = 0;
    int result = httpExchange(c, EXCHANGE_CONFIRM, std::string(), &reply, r.timeout, &error);
    if (result == 0 && c.entry.digest == 1) storeNonce(c, reply.buffer.view(), reply.nonceOffset, reply.nonceLength);
    if (settle(c, r, error) != 1) return;
  }
}

}  // namespace engine
