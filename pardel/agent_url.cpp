// The agent URL taken apart: see agent_url.h. The separators are each found
// after the one before, so a ':' in the path or a '/' in the query changes
// nothing.
#include "pardel/agent_url.h"

#include <charconv>
#include <string_view>

#include "common/text.h"

namespace pardel {

namespace {

constexpr std::string_view kScheme = "http://";

// Whether the text is a decimal port number from 1 to 65535 (digits only).
bool isPortNumber(std::string_view text) {
  unsigned number = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && failure == std::errc() && end == text.data() + text.size() && number >= 1 &&
         number <= 65535;
}

}  // namespace

int parseAgentUrl(const char* url, bool withValue, AgentUrl* out) {
  std::string_view text(url);
  if (text.size() < kScheme.size() || !text::equalsNoCaseAscii(text.substr(0, kScheme.size()), kScheme)) return -1;
  size_t colon = text.find(':', kScheme.size());
  if (colon == std::string_view::npos) return -1;
  size_t slash = text.find('/', colon + 1);
  if (slash == std::string_view::npos) return -1;
  size_t question = text.find('?', slash + 1);
  if (question == std::string_view::npos) return -1;
  std::string_view port = text.substr(colon + 1, slash - colon - 1);
  if (!isPortNumber(port)) return -1;
  if (withValue) {
    size_t equals = text.find('=', question + 1);
    if (equals == std::string_view::npos) return -1;
    out->value = text.substr(equals + 1);
  }
  out->host = text.substr(kScheme.size(), colon - kScheme.size());
  out->port = port;
  out->path = text.substr(slash, question - slash);
  return 0;
}

}  // namespace pardel
