// Request parsing of the sync server: see peer_request.h.
#include "tests/peer/peer_request.h"

#include <cstdlib>

#include "common/codepages.h"
#include "common/text.h"

namespace {

// Maps one hex digit of either case to 0 to 15; -1 marks any other character, so percentDecode can
// reject the escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips only spaces and tabs at both ends, so a header value "  text/plain\t" becomes
// "text/plain".
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits on '&' and then on the first '='. "a=1&&b" gives ("a","1") and ("b",""): empty pairs are
// skipped, and a key without '=' gets an empty value. Keys and values are both percent-decoded.
void parseQuery(std::string_view query, PeerPairs* out) {
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (!pair.empty()) out->emplace_back(percentDecode(key), percentDecode(value));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters after '%', so "%4" at the end or "%zz" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool parseRequest(const std::string& raw, PeerRequest* out) {
  *out = PeerRequest();
  out->raw = raw;
  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  // The head keeps the CRLF of its last line, so every header line, the last one too, ends with
  // "\r\n" and the loop below always finds a line end.
  std::string_view head(raw.data(), headEnd + 2);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t first = line.find(' ');
  size_t last = line.rfind(' ');
  // The request line needs two separate spaces: the method runs up to the first space and the
  // version starts after the last, so "POST /s?MO=3 HTTP/1.0" yields path "/s" and query MO=3.
  if (first == std::string_view::npos || last == first) return false;
  out->method = std::string(line.substr(0, first));
  out->version = std::string(line.substr(last + 1));
  std::string_view target = line.substr(first + 1, last - first - 1);
  size_t question = target.find('?');
  out->path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) parseQuery(target.substr(question + 1), &out->query);

  for (size_t at = lineEnd + 2; at < head.size();) {
    size_t end = head.find("\r\n", at);
    std::string_view header = head.substr(at, end - at);
    size_t colon = header.find(':');
    // A line without ':' is skipped rather than failing the whole request.
    if (colon != std::string_view::npos) {
      out->headers.emplace_back(std::string(header.substr(0, colon)), std::string(trimBlanks(header.substr(colon + 1))));
    }
    at = end + 2;
  }
  out->body = raw.substr(headEnd + 4);

  std::string mode = out->queryValue("MO");
  char* stop = nullptr;
  // strtol must consume all of "MO" for the kind to be set, so "12x" or an absent key leaves kind
  // at -1.
  long kind = std::strtol(mode.c_str(), &stop, 10);
  if (!mode.empty() && *stop == '\0') out->kind = static_cast<int>(kind);
  // Only a non-empty body gets a charset and a decoded tree, so a bodiless request keeps charset 0
  // and an empty document.
  if (!out->body.empty()) {
    out->charset = wbxmlCharset(out->body);
    out->document = decodeWbxml(out->body);
  }
  return true;
}

// With a repeated key, the first occurrence wins.
std::string PeerRequest::queryValue(std::string_view key) const {
  for (const auto& [name, value] : query) {
    if (name == key) return value;
  }
  return std::string();
}

bool PeerRequest::hasQuery(std::string_view key) const {
  for (const auto& item : query) {
    if (item.first == key) return true;
  }
  return false;
}

std::string PeerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equalsNoCaseAscii<char>(key, name)) return value;
  }
  return std::string();
}

bool PeerRequest::hasHeader(std::string_view name) const {
  for (const auto& item : headers) {
    if (text::equalsNoCaseAscii<char>(item.first, name)) return true;
  }
  return false;
}

const PeerNode* PeerRequest::message() const {
  for (const PeerNode& node : document) {
    if (node.kind == PeerNode::kElement && node.tag == TAG_ZANT_MESSAGE) return &node;
  }
  return nullptr;
}

std::string PeerRequest::subscription() const {
  if (hasQuery("SB")) return queryValue("SB");
  // "SB" wins even when its value is empty; otherwise QN "in.sub7" gives "sub7", and a QN without
  // a dot gives "".
  std::string queue = queryValue("QN");
  size_t dot = queue.rfind('.');
  return dot == std::string::npos ? std::string() : queue.substr(dot + 1);
}
