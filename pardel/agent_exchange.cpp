// The agent's HTTP exchange: see agent_exchange.h. The socket library is
// started and stopped around each exchange, and the socket closed, on every
// path.
#include "pardel/agent_exchange.h"

#include <climits>
#include <new>
#include <string>

#include "common/exchange.h"
#include "common/text.h"
#include "pardel/agent_messages.h"
#include "platform/net/http/reply_head.h"
#include "platform/net/http/socket_steps.h"
#include "platform/net/net.h"
#include "platform/sys/platform_hooks.h"

namespace pardel {

namespace {

constexpr int kWaitSeconds = 30;
constexpr int kRetries = 3;
constexpr int kSocketMajorVersion = 2;
constexpr int kSocketMinorVersion = 2;

// One start of the socket library, stopped when it goes.
class SocketLibrary {
 public:
  SocketLibrary() : started_(netStartup(kSocketMajorVersion, kSocketMinorVersion) == 0) {}
  ~SocketLibrary() {
    if (started_) netCleanup();
  }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

// An open socket, closed when it goes.
class OpenSocket {
 public:
  explicit OpenSocket(int socket) : socket_(socket) {}
  ~OpenSocket() { netClose(socket_); }
  OpenSocket(const OpenSocket&) = delete;
  OpenSocket& operator=(const OpenSocket&) = delete;
  int get() const { return socket_; }

 private:
  int socket_;
};

// The request text: the request line, the one header, a blank line, the body
// and a "\r\n" that the Content-length does not count. No "Host:" header,
// and the URL's query is not sent.
std::string requestText(const AgentUrl& url, std::string_view body) {
  std::string length = text::formatInt<char>(static_cast<long long>(body.size()));
  std::string request;
  request.reserve(url.path.size() + length.size() + body.size() + 48);
  request.append("POST ").append(url.path).append(" HTTP/1.0\r\n");
  request.append("Content-length: ").append(length).append("\r\n\r\n");
  request.append(body).append("\r\n");
  return request;
}

}  // namespace

ReceiveBuffer::ReceiveBuffer(int size) : bytes_(static_cast<char*>(std::malloc(static_cast<size_t>(size)))) {
  if (bytes_ != nullptr) size_ = size;
}

int doXpt(const AgentUrl& url, std::string_view body, ReceiveBuffer& buffer, ExchangeReply* reply) {
  unsigned timeout = static_cast<unsigned>(kWaitSeconds * getTicksPerSecond());
  SocketLibrary library;
  if (!library.started()) return -1;
  // The agent does not resolve names: a host that is no dotted address is a
  // connect that fails.
  int error = XPT_OK;
  if (!netIsDottedAddress(url.host.c_str())) return -1;
  OpenSocket socket(xptOpenSocket(url.host.c_str(), url.port.c_str(), timeout, &error));
  if (socket.get() < 0) return -1;
  std::string request;
  try {
    request = requestText(url, body);
  } catch (const std::bad_alloc&) {
    printIfNot(0, kExchangeNoMemory);
    return -1;
  }
  if (request.size() > static_cast<size_t>(INT_MAX)) return XPT_ERROR_SEND;
  if (xptSendAll(socket.get(), request.data(), static_cast<int>(request.size()), timeout, kRetries, &error) <= 0) {
    return error != XPT_OK ? error : XPT_ERROR_SEND;
  }
  int received = xptReceiveAll(socket.get(), buffer.bytes(), buffer.size(), timeout, kRetries, &error,
                               recvWithTimeout, XptBufferGrowth{true, kMaximumReplyBytes});
  if (received <= 0) return error;
  char version[XPT_VERSION_CHARS];
  if (xptParseStatusLine(*buffer.bytes(), received, version, &reply->status) != 0) return XPT_ERROR_RECEIVE;
  int contentLength = 0;
  int headerLength = 0;
  if (xptParseContentLength(*buffer.bytes(), received, &contentLength, &headerLength, &error) != 0) return error;
  if (static_cast<long long>(received) - headerLength < contentLength) return XPT_ERROR_SHORT_REPLY;
  reply->content = std::string_view(*buffer.bytes() + headerLength, static_cast<size_t>(contentLength));
  return XPT_OK;
}

}  // namespace pardel
