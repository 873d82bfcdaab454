// The exchange loops: every step of a subscription that talks to the sync
// server runs single HTTP exchanges until one succeeds, the failure is
// final, the user gives up or the run is canceled. Each loop reports to the
// listener and the log and sets the run state itself; callers test only
// whether the outcome is ExchangeOutcome::kDone.
#ifndef TELVAR_ENGINE_EXCHANGE_H
#define TELVAR_ENGINE_EXCHANGE_H

#include <string>
#include <string_view>

#include "common/exchange.h"
#include "telvare/protocol/reply.h"
#include "telvare/engine/subscription.h"

namespace engine {

// The received bytes of one exchange, in the session's transfer block that
// the transport received them into: valid until the next exchange of the
// session, which reuses the block.
class ReplyBuffer {
 public:
  ReplyBuffer() = default;
  ReplyBuffer(char* data, size_t size) : data_(data), size_(size) {}
  std::string_view view() const { return std::string_view(data_ != nullptr ? data_ : "", size_); }
  // Lets go of the bytes; with wipe, they are cleared first (key replies).
  void reset(bool wipe = false);

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// The result of one exchange: the reply (when the kind hands it over) and
// where its body or nonce lies.
struct ExchangeReply {
  ReplyBuffer buffer;   // the received bytes when handed over
  bool handedOver = false;
  int bodyLength = 0;   // body (get key, pull), or the nonce of get nonce
  int bodyOffset = 0;
  int nonceLength = 0;  // the nonce of a 401 with Digest, or of a Digest confirm
  int nonceOffset = 0;
};

// How an exchange, a step of a loop or a whole loop ended.
enum class ExchangeOutcome {
  kDone,    // the exchange succeeded
  kRetry,   // a failure worth another try (inside a loop only)
  kFailed,  // a final failure, the user gave up or the run was canceled:
            // the loop has reported it and set the run state
};

// Errors of one exchange that the engine raises itself, beside the
// transport's XptError: the key store could not be had (ERR_NO_ENCRYPTION,
// ERR_ENCRYPTION_LIBRARY, reported as they are) and:
enum EngineExchangeError {
  EXCHANGE_ERROR_CRYPT = 901,  // a body could not be encrypted or decrypted
};

// One HTTP exchange: encrypts the body when asked, builds the request head,
// sends, receives, decrypts, disconnects. Returns the error: 0, an XptError
// (XPT_ERROR_HTTP + status for a refusing status) or an engine error above.
int httpExchange(SubscriptionContext& context, ExchangeKind kind, const std::string& body, ExchangeReply* reply,
                 int timeoutSeconds);

// What an exchange's error means to the loop of a kind: its outcome and the
// message code to report (0 when done).
struct MappedError {
  ExchangeOutcome outcome;
  int code;
};
MappedError mapTransportError(const SubscriptionContext& context, ExchangeKind kind, int error);

// Reports a final failure of the step: the code's text (or `detail`, a text
// that begins with it and says more) to the listener (as an engine error)
// and to the log, the set failed. kFailed.
ExchangeOutcome finalFailure(SubscriptionContext& context, int code, const tchar* detail = nullptr);

// The push loop for the outgoing message element's document.
ExchangeOutcome pushMessage(SubscriptionContext& context, Node* document, int message, bool last);
// The get-nonce and get-key steps of a new series.
ExchangeOutcome fetchNonce(SubscriptionContext& context);
ExchangeOutcome fetchKey(SubscriptionContext& context);
// The pull loop and the parse of its body; *document is the parsed tree
// (NULL when the reply had no body) which the caller destroys.
ExchangeOutcome receiveAndParse(SubscriptionContext& context, Node** document);
// The confirm loop.
ExchangeOutcome confirmReceipt(SubscriptionContext& context);

// The alternative server paths that the configuration subscription walks.
extern const tchar* const kServerPaths[5];

}  // namespace engine

#endif
