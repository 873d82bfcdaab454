// One request to the sync server, taken apart: the request line (method,
// server path, query keys), the headers, the body and, when the body is a
// WBXML document, its decoded message tree.
#ifndef TELVAR_TESTS_PEER_PEER_REQUEST_H
#define TELVAR_TESTS_PEER_PEER_REQUEST_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/peer/message_tree.h"

typedef std::vector<std::pair<std::string, std::string>> PeerPairs;

// What the server found when it checked a Digest authorization.
enum PeerDigest {
  DIGEST_ABSENT,   // no Authorization header
  DIGEST_VALID,    // a nonce the server issued and the response of its user and password
  DIGEST_INVALID,  // anything else
};

struct PeerRequest {
  std::string raw;        // the request byte for byte
  std::string method;     // "POST"
  std::string path;       // the server path, before '?'
  std::string version;    // "HTTP/1.0"
  PeerPairs query;        // keys and percent-decoded values, in order
  PeerPairs headers;      // names and values (blanks after the colon dropped), in order
  std::string body;       // the bytes after the empty line
  std::string plainBody;  // the body decrypted, for a subscription that encrypts; else empty
  int kind = -1;          // the exchange kind from "MO", -1 when missing or not a number
  int charset = 0;        // the WBXML charset of the body, 0 when none
  std::vector<PeerNode> document;  // the decoded body's top-level nodes
  PeerDigest digest = DIGEST_ABSENT;
  int answeredStatus = 0;  // the status the server answered (0: dropped)

  // The value of a query key (exact case), "" when absent.
  std::string queryValue(std::string_view key) const;
  bool hasQuery(std::string_view key) const;
  // The value of a header (name without regard to case), "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The first ZANT_MESSAGE element of the body, or NULL.
  const PeerNode* message() const;
  // The subscription the request belongs to: the value of "SB" when given,
  // else the part of "QN" after its last '.' (the inbound queue ends with the
  // subscription's id); "" when neither says.
  std::string subscription() const;
};

// Takes the request apart; false when it has no request line or no end of
// head. The body is what follows the head (the peer reads as much as its
// Content-length announces). The digest field is left for the server.
bool parseRequest(const std::string& raw, PeerRequest* out);

// Decodes %XX sequences; a '%' without two hex digits stays as it is.
std::string percentDecode(std::string_view text);

#endif
