// Reply parsing for the transport: see reply.h. Everything works on a
// string_view of the bytes received, so a body with NUL bytes or without a
// terminator is read safely.
#include "telvare/protocol/reply.h"

#include <string_view>

namespace {

constexpr std::string_view kNonceHeader = "QORV: n=";

// The HTTP statuses that fail an exchange (reported as XPT_ERROR_HTTP +
// status), and the one among them that may carry a digest nonce.
constexpr int kFirstHttpError = 400;
constexpr int kLastHttpError = 599;
constexpr int kHttpUnauthorized = 401;

std::string_view bytesOf(const char* reply, int length) {
  return std::string_view(reply, length > 0 ? static_cast<size_t>(length) : 0);
}

// The header: the bytes up to and including the first "\r\n\r\n", or all of
// them when there is none.
std::string_view headerOf(const char* reply, int length) {
  int end = xptHeaderLength(reply, length);
  return bytesOf(reply, length).substr(0, end > 0 ? static_cast<size_t>(end) : std::string_view::npos);
}

}  // namespace

bool xptHandsReplyOver(int kind, char digest) {
  return kind == EXCHANGE_GET_KEY || kind == EXCHANGE_PULL || kind == EXCHANGE_GET_NONCE ||
         (kind == EXCHANGE_CONFIRM && digest != 0);
}

int xptFindNonce(const char* reply, int length, int* nonceLength, int* nonceOffset) {
  *nonceLength = 0;
  *nonceOffset = 0;
  std::string_view header = headerOf(reply, length);
  size_t start = header.find(kNonceHeader);
  if (start == std::string_view::npos) return -1;
  start += kNonceHeader.size();
  size_t end = header.find("\r\n", start);
  if (end == std::string_view::npos) return -1;
  *nonceOffset = static_cast<int>(start);
  *nonceLength = static_cast<int>(end - start);
  return 0;
}

int xptParseReply(const char* reply, int length, int kind, char digest, XptReply* out, int* error) {
  *out = XptReply{};
  *error = XPT_OK;
  if (length <= 0) {
    out->status = XPT_STATUS_NO_REPLY;
    *error = XPT_ERROR_RECEIVE;
    return -1;
  }
  if (xptParseStatusLine(reply, length, out->version, &out->status) != 0) {
    *error = XPT_ERROR_RECEIVE;
    return -1;
  }
  // A connection cut inside the header leaves a reply that says nothing
  // for sure, whatever its status line: the exchange failed.
  if (xptHeaderLength(reply, length) == 0) {
    *error = XPT_ERROR_SHORT_REPLY;
    return -1;
  }
  if (out->status >= kFirstHttpError && out->status <= kLastHttpError) {
    *error = XPT_ERROR_HTTP + out->status;
    if (out->status == kHttpUnauthorized && digest != 0 &&
        xptFindNonce(reply, length, &out->nonceLength, &out->nonceOffset) == 0) {
      out->nonceHandedOver = true;
    }
    return -1;
  }
  switch (kind) {
    case EXCHANGE_GET_KEY:
    case EXCHANGE_PULL:
      if (xptParseContentLength(reply, length, &out->contentLength, &out->headerLength, error) != 0) return -1;
      if (length - out->headerLength < out->contentLength) {
        out->status = XPT_STATUS_NO_REPLY;
        *error = XPT_ERROR_SHORT_REPLY;
        return -1;
      }
      return 0;
    case EXCHANGE_CONFIRM:
      // Without digest a confirm is a push: see below.
      if (digest != 0 && xptFindNonce(reply, length, &out->nonceLength, &out->nonceOffset) != 0) {
        *error = XPT_ERROR_NO_NONCE;
        return -1;
      }
      return 0;
    case EXCHANGE_GET_NONCE:
      if (xptFindNonce(reply, length, &out->contentLength, &out->headerLength) != 0) {
        *error = XPT_ERROR_NO_NONCE;
        return -1;
      }
      return 0;
    default:
      // Push (and confirm without digest) hands no body over, so its reply's
      // Content-Length is never looked for: a whole header without one,
      // which would be XPT_ERROR_NO_CONTENT_LENGTH (612) for get key or pull,
      // succeeds here, as does every status outside 400 to 599.
      return 0;
  }
}
