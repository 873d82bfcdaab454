// The request head writer: one place that knows the byte layout of the head
// of every exchange with the sync server.
//
// Values arrive as texts of the flavour and leave as 8-bit wire text. The
// desktop flavour's texts already are 8-bit. The CE flavour keeps the low
// byte of each UTF-16 unit for the request line and the Host header, and
// sends the user name and password as UTF-16LE bytes, in the User and
// Password headers and in the Digest hash alike, so that the server sees the
// same bytes in both places.
#include "telvare/request/request.h"

#include <string.h>

#include <array>

#include "telvare/request/base64.h"
#include "telvare/request/md5.h"

namespace request {

using namespace std::string_view_literals;

namespace {

// The byte that a unit of a text goes on the wire as: an 8-bit unit as it
// is, the low byte of a UTF-16 unit (the CE flavour's texts).
template <typename Unit>
unsigned char wireByte(Unit unit) {
  return static_cast<unsigned char>(unit & 0xFF);
}

// The bytes of a user name or password, cut to max characters: 8-bit text
// in the desktop flavour, UTF-16LE in the CE flavour.
std::string credentialBytes(text::tstring_view value, size_t max) {
  text::tstring_view cut = value.substr(0, max);
#if defined(TELVAR_CE) && TELVAR_CE
  std::string bytes;
  bytes.reserve(cut.size() * 2);
  for (char16_t unit : cut) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
#else
  return std::string(cut);
#endif
}

// Appends a header value: the value on the wire up to its first control
// character, so that a value cannot end the header line early or add lines
// of its own.
template <typename Unit>
void appendHeaderValue(std::string& out, std::basic_string_view<Unit> value) {
  size_t end = 0;
  while (end < value.size()) {
    unsigned char c = wireByte(value[end]);
    if (c < 0x20 || c == 0x7F) break;
    ++end;
  }
  if constexpr (sizeof(Unit) == 1) {
    out.append(reinterpret_cast<const char*>(value.data()), end);
  } else {
    for (size_t i = 0; i < end; ++i) out.push_back(static_cast<char>(wireByte(value[i])));
  }
}

// A set of bytes, as a table with an entry for each.
using ByteSet = std::array<bool, 256>;

template <typename Rule>
constexpr ByteSet bytesWhere(Rule rule) {
  ByteSet set{};
  for (size_t c = 0; c < set.size(); ++c) set[c] = rule(static_cast<unsigned char>(c));
  return set;
}

// Bytes that never go into the request line as they are: they would end
// the line or the target early or are not allowed there.
constexpr bool breaksRequestLine(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '#' || c == '?'; }

// Bytes that, in a query value, would also start a new key or change how the
// value decodes.
constexpr bool breaksQueryValue(unsigned char c) {
  return breaksRequestLine(c) || c == '&' || c == '%' || c == '+';
}

constexpr ByteSet kBreaksRequestLine = bytesWhere(breaksRequestLine);
constexpr ByteSet kBreaksQueryValue = bytesWhere(breaksQueryValue);

// Appends the value on the wire, cut to max characters, with every byte in
// mustEncode written as "%" and two upper-case hex digits.
template <typename Unit>
void appendEncoded(std::string& out, std::basic_string_view<Unit> value, size_t max, const ByteSet& mustEncode) {
  static const char kHex[] = "0123456789ABCDEF";
  value = value.substr(0, max);
  if constexpr (sizeof(Unit) == 1) {
    // 8-bit text goes on the wire as it is up to the first byte to encode:
    // most values have none.
    size_t plain = 0;
    while (plain < value.size() && !mustEncode[static_cast<unsigned char>(value[plain])]) ++plain;
    out.append(value.data(), plain);
    value.remove_prefix(plain);
    if (value.empty()) return;
  }
  size_t start = out.size();
  out.resize(start + value.size() * 3);  // room for every byte encoded
  char* p = out.data() + start;
  for (Unit unit : value) {
    unsigned char c = wireByte(unit);
    if (mustEncode[c]) [[unlikely]] {
      *p++ = '%';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0x0F];
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

void appendQueryKey(std::string& out, std::string_view key, text::tstring_view value, size_t max) {
  out += key;
  appendEncoded(out, value, max, kBreaksQueryValue);
}

// A head without credentials, with a path, queue and host of ordinary
// lengths, fits in this many bytes.
constexpr size_t kUsualHeadBytes = 256;

// Bytes of a user name or password on the wire, per character.
constexpr size_t kCredentialBytesPerChar = sizeof(tchar) == 1 ? 1 : 2;

// The most that the headers from "User: " to the end of the head can take.
constexpr size_t kCredentialHeadersMost =
    "User: \r\n"sv.size() + base64Length(MAX_USER_CHARS * kCredentialBytesPerChar) +
    "Password: \r\n"sv.size() + base64Length(MAX_PASSWORD_CHARS * kCredentialBytesPerChar) +
    "MibEnum: \r\n"sv.size() + 11 +  // "-2147483648"
    "Authorization: Digest nonce= \"\", response=\"\"\r\n"sv.size() + MAX_NONCE_CHARS + DIGEST_RESPONSE_CHARS +
    "\r\n"sv.size();

// Clears a copy of a secret before its memory goes back to the heap.
void wipe(std::string& copy) {
  if (!copy.empty()) explicit_bzero(copy.data(), copy.size());
}

// The Digest response: base64 of the MD5 digest of user ":" password ":"
// nonce.
std::string computeDigestResponse(const std::string& user, const std::string& password, std::string_view nonce) {
  std::string input;
  input.reserve(user.size() + password.size() + nonce.size() + 2);
  input += user;
  input += ':';
  input += password;
  input += ':';
  input += nonce;
  Md5Digest digest = md5Digest(input.data(), input.size());
  wipe(input);
  return base64Encode(digest.data(), digest.size());
}

}  // namespace

std::string buildRequest(RequestValues& values) {
  const ExchangeKind kind = values.kind;
  std::string head;
  // Room for the usual head, so that it is built without growing.
  head.reserve(kUsualHeadBytes);
  head += "POST "sv;
  appendEncoded(head, values.cmd, MAX_PATH_CHARS, kBreaksRequestLine);

  head += "?MO="sv;
  text::appendInt(head, kind);
  if (!values.adText.empty()) appendQueryKey(head, "&AD="sv, values.adText, text::tstring_view::npos);
  if (kind == EXCHANGE_PUSH) {
    appendQueryKey(head, "&QN="sv, values.queue, MAX_QUEUE_CHARS);
  } else {
    appendQueryKey(head, "&QN="sv, values.inboundQueue, MAX_INBOUND_QUEUE_CHARS);
  }
  if (kind != EXCHANGE_GET_KEY) {
    head += "&SE="sv;
    text::appendInt(head, values.session);
  }
  if (kind != EXCHANGE_PUSH) {
    head += "&NO="sv;
    text::appendInt(head, values.message);
  }
  appendQueryKey(head, "&DI="sv, values.deviceId, MAX_ID_CHARS);
  appendQueryKey(head, "&DN="sv, values.deviceName, MAX_DEVICE_NAME_CHARS);
  head += "&EN="sv;
  text::appendInt(head, values.encryption);
  if (values.digest == 1) appendQueryKey(head, "&SB="sv, values.entryId, MAX_ID_CHARS);
  head += "&VE="sv;
  text::appendVersionText(head, values.version);
  head += " HTTP/1.0\r\n"sv;

  head += "Host: "sv;
  appendHeaderValue(head, values.dest.substr(0, MAX_HOST_CHARS));
  head += "\r\n"sv;
  if (values.bodyLength != 0) {
    head += "Content-length: "sv;
    text::appendInt(head, static_cast<long long>(values.bodyLength));
    head += "\r\n"sv;
  }

  if (values.encryption != 0 || kind == EXCHANGE_GET_KEY || values.digest != 0) {
    text::tstring_view userText = values.entryUser.empty() ? values.prefsUser : values.entryUser;
    text::tstring_view passwordText = values.entryPassword.empty() ? values.prefsPassword : values.entryPassword;
    std::string user = credentialBytes(userText, MAX_USER_CHARS);
    std::string password = credentialBytes(passwordText, MAX_PASSWORD_CHARS);
    // Room for the rest of the head at once: growing the head after the
    // password is in it would give a copy of the password back to the heap.
    head.reserve(head.size() + kCredentialHeadersMost);

    head += "User: "sv;
    base64Append(head, user.data(), user.size());
    head += "\r\n"sv;
    if (kind == EXCHANGE_GET_KEY) {
      head += "Password: "sv;
      base64Append(head, password.data(), password.size());
      head += "\r\n"sv;
    }
    head += "MibEnum: "sv;
    text::appendInt(head, values.charset);
    head += "\r\n"sv;

    if (values.digest != 0 && kind != EXCHANGE_GET_NONCE) {
      std::string nonce;
      appendHeaderValue(nonce, values.nonce.substr(0, MAX_NONCE_CHARS));
      std::string response = values.digestResponse.substr(0, DIGEST_RESPONSE_CHARS);
      if (response.empty() || kind == EXCHANGE_PUSH) {
        response = computeDigestResponse(user, password, nonce);
        values.digestResponse = response;
      }
      head += "Authorization: Digest nonce= \""sv;
      head += nonce;
      head += "\", response=\""sv;
      appendHeaderValue(head, std::string_view(response));
      head += "\"\r\n"sv;
    }
    wipe(user);
    wipe(password);
  }

  head += "\r\n"sv;
  return head;
}

}  // namespace request
