// The agent URL: "http://" (any case), host, ':', port, '/', path, '?', key,
// '=' and value (the database name), taken apart for one exchange.
#ifndef TELVAR_PARDEL_AGENT_URL_H
#define TELVAR_PARDEL_AGENT_URL_H

#include <string>

namespace pardel {

struct AgentUrl {
  std::string host;   // the text between "http://" and the first ':' after it
  std::string port;   // decimal, 1 to 65535
  std::string path;   // '/' and the text up to the first '?'
  std::string value;  // after the first '=' past the '?', to the end (when asked for)
};

// Takes the URL apart. The scheme must be "http://" in any case; a ':' after
// the host, a '/' after the port and a '?' after the path must be there, and
// with withValue a '=' after the '?'. A port that is not a number from 1 to
// 65535 does not parse either. 0, or -1 (*out then undefined). Throws
// std::bad_alloc when memory runs out. REQUIRES: url is NUL-terminated.
int parseAgentUrl(const char* url, bool withValue, AgentUrl* out);

}  // namespace pardel

#endif
