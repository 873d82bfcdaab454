// The sync server's log of exchanges in words, so that a test can compare
// the requests a run made with a list: "get-nonce configentry", "push
// catalog", "pull catalog 2" (a pull with the message number asked for).
#ifndef TELVAR_TESTS_TELVARCLI_EXCHANGE_NAMES_H
#define TELVAR_TESTS_TELVARCLI_EXCHANGE_NAMES_H

#include <string>

#include "common/exchange.h"
#include "tests/peer/peer_request.h"

// The kind, the subscription and, for pulls, the message number.
inline std::string describeExchange(const PeerRequest& request) {
  const char* kind = "?";
  switch (request.kind) {
    case EXCHANGE_GET_KEY: kind = "get-key"; break;
    case EXCHANGE_PUSH: kind = "push"; break;
    case EXCHANGE_PULL: kind = "pull"; break;
    case EXCHANGE_CONFIRM: kind = "confirm"; break;
    case EXCHANGE_GET_NONCE: kind = "get-nonce"; break;
  }
  std::string text = std::string(kind) + " " + request.subscription();
  if (request.kind == EXCHANGE_PULL) text += " " + request.queryValue("NO");
  return text;
}

#endif
