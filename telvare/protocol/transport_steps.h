// The steps of the transport, for tests: address splitting and resolution
// here, and the socket steps it shares with the remote query agent (the
// connect, and sending and receiving all bytes with retries) from
// platform/net/http. The address steps build strings and throw
// std::bad_alloc when memory runs out (xptOpen reports it as
// XPT_ERROR_STARTUP).
#ifndef TELVAR_PROTOCOL_TRANSPORT_STEPS_H
#define TELVAR_PROTOCOL_TRANSPORT_STEPS_H

#include "platform/net/http/socket_steps.h"
#include "telvare/protocol/transport.h"

// Splits the address text at its first ':' into host (cut to 44 characters)
// and port (cut to 5); without ':', or with nothing after it, the port is
// "80". REQUIRES: host and port hold XPT_HOST_CHARS and XPT_PORT_CHARS.
void xptSplitAddress(const char* address, char* host, char* port);

// Resolves a host name to the dotted form of its first IPv4 address, written
// over host. 0, or -1 when it does not resolve.
// REQUIRES: host holds XPT_HOST_CHARS characters.
int xptResolveHost(char* host);

// Fills the connection's host, port and address from the address text (at
// most 51 characters are read). A dotted host keeps the address text as
// given; a host name is resolved and the address becomes "dotted:port".
// 0, or -1 with XPT_ERROR_RESOLVE.
int xptSetAddress(XptConnection* connection, const tchar* address, int* error);

#endif
