// The socket transport: see transport.h and transport_steps.h. One
// connection per exchange; the reply is read until the server closes, within
// a time bound on the whole transfer (the socket steps of platform/net/http),
// and then parsed by reply.cpp.
#include "telvare/protocol/transport.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/net/net.h"
#include "platform/sys/sys.h"
#include "common/text.h"
#include "telvare/protocol/transport_steps.h"
#if TELVAR_CE
#include "platform/wince/wince.h"
#endif

namespace {

// The address text is read up to this many characters.
constexpr size_t kAddressLimit = XPT_ADDRESS_CHARS - 1;
constexpr int kOpenTimeoutSeconds = 20;

// The address text as 8-bit text: the CE flavour keeps the low byte of each
// UTF-16 unit.
std::string narrowAddress(const tchar* address) {
#if TELVAR_CE
  char narrow[NARROW_BUFFER_BYTES];
  narrowFromUnicode(address, narrow);
  return std::string(narrow, text::boundedLength(narrow, kAddressLimit));
#else
  return std::string(address, text::boundedLength(address, kAddressLimit));
#endif
}

void store(int* output, int value) {
  if (output != nullptr) *output = value;
}

}  // namespace

void xptSplitAddress(const char* address, char* host, char* port) {
  std::string_view text(address, text::boundedLength(address, kAddressLimit));
  size_t colon = text.find(':');
  std::string_view hostText = colon == std::string_view::npos ? text : text.substr(0, colon);
  std::string_view portText = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  text::copyBounded(host, XPT_HOST_CHARS, hostText);
  text::copyBounded(port, XPT_PORT_CHARS, portText.empty() ? std::string_view("80") : portText);
}

int xptResolveHost(char* host) {
  std::string dotted;
  if (netResolveHost(host, &dotted) != 0) return -1;
  text::copyBounded(host, XPT_HOST_CHARS, std::string_view(dotted));
  return 0;
}

int xptSetAddress(XptConnection* connection, const tchar* address, int* error) {
  std::string narrow = narrowAddress(address);
  xptSplitAddress(narrow.c_str(), connection->host, connection->port);
  if (netIsDottedAddress(connection->host)) {
    text::copyBounded(connection->address, XPT_ADDRESS_CHARS,
                      text::tstring_view(address, text::boundedLength(address, kAddressLimit)));
    return 0;
  }
  if (xptResolveHost(connection->host) != 0) {
    *error = XPT_ERROR_RESOLVE;
    return -1;
  }
  std::string resolved = std::string(connection->host) + ":" + connection->port;
  text::copyBounded(connection->address, XPT_ADDRESS_CHARS, text::tstring_view(text::fromNarrow(resolved)));
  return 0;
}

XptConnection* xptOpen(const tchar* address, int* error) {
  *error = XPT_OK;
  XptConnection* connection = new (std::nothrow) XptConnection{};
  if (connection == nullptr) {
    *error = XPT_ERROR_STARTUP;
    return nullptr;
  }
  connection->socket = -1;
  // The address texts are built as strings: no memory for them fails the
  // open like no memory for the record.
  int addressSet = -1;
  try {
    addressSet = xptSetAddress(connection, address, error);
  } catch (const std::bad_alloc&) {
    *error = XPT_ERROR_STARTUP;
  }
  if (addressSet != 0) {
    delete connection;
    return nullptr;
  }
  connection->timeout = kOpenTimeoutSeconds;
  unsigned wait = static_cast<unsigned>(kOpenTimeoutSeconds * getTicksPerSecond());
  connection->socket = xptOpenSocket(connection->host, connection->port, wait, error);
  connection->connected = connection->socket >= 0 ? 1 : 0;
  return connection;
}

int xptClose(XptConnection** connection) {
  if (connection == nullptr || *connection == nullptr) return 0;
  netClose((*connection)->socket);
  delete *connection;
  *connection = nullptr;
  return 0;
}

int xptSend(XptConnection* connection, const char* data, int length, unsigned timeout, int retries, int* error) {
  *error = XPT_OK;
  if (connection->connected == 0) {
    netClose(connection->socket);  // a socket left over from an exchange without disconnect
    connection->socket = xptOpenSocket(connection->host, connection->port, timeout, error);
    if (connection->socket < 0) return -1;
    connection->connected = 1;
  }
  int result = xptSendAll(connection->socket, data, length, timeout, retries, error);
  if (result <= 0) connection->connected = 0;
  return result;
}

int xptReplyLimit(int maxMessageSize) {
  // The reply's bytes, and the terminator and one more byte of room that
  // the receive keeps in the block to see the server close.
  long long limit = std::max(maxMessageSize, 0) + static_cast<long long>(XPT_REPLY_CIPHER_ROOM) +
                    XPT_REPLY_HEADER_ROOM + 2;
  return static_cast<int>(std::min<long long>(limit, INT_MAX));
}

int xptRecv(XptConnection* connection, char** buffer, int* size, unsigned timeout, int retries, int* error,
            int kind, char digest, char** reply, int* nonceLength, int* nonceOffset, int* contentLength,
            int* headerLength, int* status, int maxMessageSize) {
  *error = XPT_OK;
  XptReply parsed{};
  store(nonceLength, 0);
  store(nonceOffset, 0);
  store(contentLength, 0);
  store(headerLength, 0);
  store(status, 0);
  if (connection->connected == 0) {
    *error = XPT_ERROR_RECEIVE;
    return -1;
  }
  // The block grows in steps, never past what the client said it takes.
  XptBufferGrowth growth{false, xptReplyLimit(maxMessageSize), XPT_ERROR_REPLY_TOO_LARGE};
  int received = xptReceiveAll(connection->socket, buffer, size, timeout, retries, error, recvWithTimeout, growth);
  connection->connected = 0;
  if (reply != nullptr && xptHandsReplyOver(kind, digest)) *reply = *buffer;
  if (received < 0) return received;
  int result = xptParseReply(*buffer, received, kind, digest, &parsed, error);
  text::copyBounded(connection->version, XPT_VERSION_CHARS, parsed.version);
  if (reply != nullptr && parsed.nonceHandedOver) *reply = *buffer;
  store(nonceLength, parsed.nonceLength);
  store(nonceOffset, parsed.nonceOffset);
  store(contentLength, parsed.contentLength);
  store(headerLength, parsed.headerLength);
  store(status, parsed.status);
  return result;
}

void xptDisconnect(XptConnection* connection) {
  if (connection != nullptr && connection->connected == 0 && connection->socket >= 0) {
    netClose(connection->socket);
    connection->socket = -1;
  }
}
