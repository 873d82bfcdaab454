// The head of every HTTP request that the engine sends to the sync server.
//
// Each exchange is one HTTP/1.0 POST. Its request line carries the server
// path and a query of short keys (the exchange kind, the queue, the exchange
// series, the message number, the device, the encryption type, the engine
// version); its headers carry the host, the body length and, when the
// subscription authenticates or encrypts, the user name and password in
// base64, the charset number and a Digest authorization.
//
// buildRequest is a pure function over RequestValues, which the exchange
// fills from the running subscription and the preferences. The head is 8-bit
// text in both flavours: in the CE flavour each UTF-16 value is narrowed by
// keeping the low byte of each unit, while the user name and password go out
// (and into the Digest) as their UTF-16LE bytes.
#ifndef TELVAR_REQUEST_REQUEST_H
#define TELVAR_REQUEST_REQUEST_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/exchange.h"
#include "common/version.h"
#include "common/text.h"

namespace request {

// The longest value, in characters, that the head takes from each field; a
// longer value is cut to this length.
enum : size_t {
  MAX_PATH_CHARS = 100,
  MAX_QUEUE_CHARS = 30,
  MAX_INBOUND_QUEUE_CHARS = 80,
  MAX_HOST_CHARS = 50,
  MAX_ID_CHARS = 29,            // the entry id and the device ID
  MAX_DEVICE_NAME_CHARS = 19,
  MAX_USER_CHARS = 255,
  MAX_PASSWORD_CHARS = 55,
  MAX_NONCE_CHARS = 33,
  DIGEST_RESPONSE_CHARS = 24,   // base64 of a 16-byte MD5 digest
};

// Everything the head of one exchange shows. Texts are of the flavour but
// the nonce and the Digest response, which are 8-bit in both flavours. The
// texts are views: what they show must outlive the call to buildRequest.
struct RequestValues {
  // The exchange.
  ExchangeKind kind = EXCHANGE_PUSH;
  text::tstring_view adText;    // "CONFIG" for the configuration and file subscriptions, else empty
  size_t bodyLength = 0;        // bytes of body sent after the head

  // The subscription.
  text::tstring_view cmd;           // server path
  text::tstring_view queue;         // q, sent with pushes
  text::tstring_view inboundQueue;  // iq, sent with every other kind
  text::tstring_view dest;          // the "Host: " value
  int session = 0;                  // number of the exchange series
  int message = 0;                  // message number
  text::tstring_view entryId;
  text::tstring_view entryUser;      // used when not empty, else the preferences' user name
  text::tstring_view entryPassword;  // used when not empty, else the preferences' password
  int encryption = 0;                // EncryptionType, 0 none
  int digest = 0;                    // 1: Digest authorization
  std::string_view nonce;            // the server's nonce
  std::string digestResponse;        // cached Digest response, empty when none; updated by buildRequest

  // The preferences and the platform.
  text::tstring_view deviceId;
  text::tstring_view deviceName;
  text::tstring_view prefsUser;
  text::tstring_view prefsPassword;
  int charset = 0;                   // getNativeCharset()
  int version = TELVAR_VERSION;
};

// Returns the head of the request, from "POST " to the empty line that ends
// it. Query keys, in order: MO, AD (when not empty), QN (q for a push, iq
// otherwise), SE (all but get key), NO (all but push), DI, DN, EN, SB (with
// Digest), VE. Headers: Host; Content-length when there is a body; then, when
// encrypting, fetching a key or using Digest: User, Password (get key only),
// MibEnum and, with Digest except for get nonce, Authorization.
//
// The Digest response is MD5 over user ":" password ":" nonce, in base64. A
// push always computes it anew; other kinds use values.digestResponse when it
// is not empty. A computed response is stored in values.digestResponse,
// which is the only member changed.
//
// Values are cut to their fields (above). Query values are percent-encoded
// where a byte would break the request line or the query: control
// characters, blank, '&', '#', '%', '+', '?' and bytes of 0x80 and above;
// the path where it would break the request line (the same but '&', '%' and
// '+'); header values end at their first control character.
std::string buildRequest(RequestValues& values);

}  // namespace request

#endif
