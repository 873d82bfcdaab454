// The head of an HTTP reply: see reply_head.h. Everything works on a
// string_view of the bytes received, so a body with NUL bytes or without a
// terminator is read safely.
#include "platform/net/http/reply_head.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/text.h"

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// The spellings of the Content-Length name that are looked for, the first
// one found in this order winning; they differ in their first letter and the
// one after the '-' only.
constexpr std::string_view kContentLength = "content-length";
constexpr std::string_view kContentLengthSpellings[] = {kContentLength, "Content-length", "Content-Length"};
constexpr size_t kContentLengthDash = kContentLength.find('-');
static_assert(std::all_of(std::begin(kContentLengthSpellings), std::end(kContentLengthSpellings),
                             [](std::string_view s) {
                               return s.size() == kContentLength.size() && s.find('-') == kContentLengthDash;
                             }),
              "findContentLength checks every spelling at each '-' of the header");
constexpr std::string_view kLineEnd = "\r\n";

std::string_view bytesOf(const char* reply, int length) {
  return std::string_view(reply, length > 0 ? static_cast<size_t>(length) : 0);
}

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
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  size_t end = text.size();
  while (end > first && isBlank(text[end - 1])) --end;
  text = text.substr(first, end - first);
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return leadingNumber(text, value);
}

// Where the first spelling that header holds first occurs in it (npos when
// it holds none), found in one pass over its '-' characters rather than one
// search for each spelling.
size_t findContentLength(std::string_view header) {
  constexpr size_t kSpellings = std::size(kContentLengthSpellings);
  size_t first[kSpellings];
  std::fill(std::begin(first), std::end(first), std::string_view::npos);
  const size_t after = kContentLength.size() - kContentLengthDash;  // the '-' and what follows it
  size_t dash = kContentLengthDash;
  while (dash + after <= header.size()) {
    const void* found = std::memchr(header.data() + dash, '-', header.size() - after + 1 - dash);
    if (found == nullptr) break;
    dash = static_cast<size_t>(static_cast<const char*>(found) - header.data());
    size_t start = dash - kContentLengthDash;
    std::string_view candidate = header.substr(start, kContentLength.size());
    for (size_t i = 0; i < kSpellings; ++i) {
      if (first[i] == std::string_view::npos && candidate == kContentLengthSpellings[i]) {
        // The first spelling cannot be beaten once found.
        if (i == 0) return start;
        first[i] = start;
      }
    }
    ++dash;
  }
  for (size_t place : first) {
    if (place != std::string_view::npos) return place;
  }
  return std::string_view::npos;
}

}  // namespace

int xptHeaderLength(const char* reply, int length) {
  size_t end = bytesOf(reply, length).find(kHeaderEnd);
  return end == std::string_view::npos ? 0 : static_cast<int>(end + kHeaderEnd.size());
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
  std::string_view bytes = bytesOf(reply, length);
  int headerEnd = xptHeaderLength(reply, length);
  // The header: up to and including its end, or all of it when it has none.
  std::string_view header = headerEnd > 0 ? bytes.substr(0, static_cast<size_t>(headerEnd)) : bytes;
  size_t name = findContentLength(header);
  if (name == std::string_view::npos) {
    *error = XPT_ERROR_NO_CONTENT_LENGTH;
    return -1;
  }
  // With the header end present, the line of the value always ends in it.
  size_t value = header.find(':', name + kContentLength.size());
  value = value == std::string_view::npos ? header.size() : value + 1;
  std::string_view line = header.substr(value, header.find(kLineEnd, value) - value);
  int number = 0;
  if (headerEnd == 0 || !plainNumber(line, &number)) {
    *error = XPT_ERROR_SHORT_REPLY;
    return -1;
  }
  *contentLength = number;
  *headerLength = headerEnd;
  return 0;
}
