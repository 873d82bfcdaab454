// Reply parsing for the transport and the remote query agent: see reply.h.
// Everything works on a string_view of the bytes received, so a body with
// NUL bytes or without a terminator is read safely.
#include "telvare/protocol/reply.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "common/text.h"

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kNonceHeader = "QORV: n=";
constexpr std::string_view kContentLengthSpellings[] = {"content-length", "Content-length", "Content-Length"};
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kDigits = "0123456789";

// The HTTP statuses that fail an exchange (reported as XPT_ERROR_HTTP +
// status), and the one among them that may carry a digest nonce.
constexpr int kFirstHttpError = 400;
constexpr int kLastHttpError = 599;
constexpr int kHttpUnauthorized = 401;

std::string_view bytesOf(const char* reply, int length) {
  return std::string_view(reply, length > 0 ? static_cast<size_t>(length) : 0);
}

// The offset just past the first "\r\n\r\n"; npos when there is none.
size_t headerEnd(std::string_view reply) {
  size_t end = reply.find(kHeaderEnd);
  return end == std::string_view::npos ? end : end + kHeaderEnd.size();
}

// The header: the bytes up to and including the first "\r\n\r\n", or all of
// them when there is none.
std::string_view headerOf(std::string_view reply) { return reply.substr(0, headerEnd(reply)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the leading decimal digits of text; false when there is no
// digit or the value does not fit in an int.
bool leadingNumber(std::string_view text, int* value) {
  if (text.empty() || !isDigit(text[0])) return false;
  long long number = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    number = number * 10 + (c - '0');
    if (number > INT_MAX) return false;
  }
  *value = static_cast<int>(number);
  return true;
}

// The value of a header value that is decimal digits and nothing else,
// blanks around them aside; false for anything else (no digits, a sign,
// trailing text) and for a value that does not fit in an int.
bool plainNumber(std::string_view text, int* value) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  return text.find_first_not_of(kDigits) == std::string_view::npos && leadingNumber(text, value);
}

}  // namespace

bool xptHandsReplyOver(int kind, char digest) {
  return kind == EXCHANGE_GET_KEY || kind == EXCHANGE_PULL || kind == EXCHANGE_GET_NONCE ||
         (kind == EXCHANGE_CONFIRM && digest != 0);
}

int xptParseStatusLine(const char* reply, int length, char* version, int* status) {
  std::string_view bytes = bytesOf(reply, length);
  version[0] = '\0';
  size_t first = bytes.find(' ');
  if (first == std::string_view::npos) return -1;
  size_t next = bytes.find(' ', first + 1);
  if (next == std::string_view::npos) return -1;
  text::copyBounded(version, XPT_VERSION_CHARS, bytes.substr(0, first));
  return leadingNumber(bytes.substr(first + 1, next - first - 1), status) ? 0 : -1;
}

int xptParseContentLength(const char* reply, int length, int* contentLength, int* headerLength, int* error) {
  *contentLength = 0;
  *headerLength = 0;
  std::string_view header = headerOf(bytesOf(reply, length));
  size_t name = std::string_view::npos;
  size_t nameLength = 0;
  for (std::string_view spelling : kContentLengthSpellings) {
    name = header.find(spelling);
    if (name != std::string_view::npos) {
      nameLength = spelling.size();
      break;
    }
  }
  if (name == std::string_view::npos) {
    *error = XPT_ERROR_NO_CONTENT_LENGTH;
    return -1;
  }
  // With the header end present, the line of the value always ends in it.
  size_t value = header.find(':', name + nameLength);
  value = value == std::string_view::npos ? header.size() : value + 1;
  std::string_view line = header.substr(value, header.find(kLineEnd, value) - value);
  int number = 0;
  if (!header.ends_with(kHeaderEnd) || !plainNumber(line, &number)) {
    *error = XPT_ERROR_SHORT_REPLY;
    return -1;
  }
  *contentLength = number;
  *headerLength = static_cast<int>(header.size());
  return 0;
}

int xptFindNonce(const char* reply, int length, int* nonceLength, int* nonceOffset) {
  *nonceLength = 0;
  *nonceOffset = 0;
  std::string_view header = headerOf(bytesOf(reply, length));
  size_t start = header.find(kNonceHeader);
  if (start == std::string_view::npos) return -1;
  start += kNonceHeader.size();
  size_t end = header.find("\r\n", start);
  if (end == std::string_view::npos) return -1;
  *nonceOffset = static_cast<int>(start);
  *nonceLength = static_cast<int>(end - start);
  return 0;
}

int xptHeaderLength(const char* reply, int length) {
  size_t end = headerEnd(bytesOf(reply, length));
  return end == std::string_view::npos ? 0 : static_cast<int>(end);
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
