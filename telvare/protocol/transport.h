// The socket transport: one HTTP/1.0 exchange with the sync server per
// connection. The engine opens one XptConnection per run (xptOpen), and per
// exchange sends the complete request (xptSend), receives and parses the
// reply (xptRecv) and disconnects (xptDisconnect); xptClose ends the run.
//
// Every call takes an `int* error` that receives an XptError
// (common/exchange.h), 0 at the start of each call. Time-outs are in
// milliseconds (getTicksPerSecond units); retry counts say how many failed
// waits are tried again (0: give up at the first). One thread uses one
// connection. No call throws: running out of memory is an XptError.
//
// The CE flavour takes the address text in UTF-16 and keeps the address
// field in UTF-16; its socket stays blocking and connects with one plain
// connect call (no connect time-out).
#ifndef TELVAR_PROTOCOL_TRANSPORT_H
#define TELVAR_PROTOCOL_TRANSPORT_H

#include "platform/sys/platform_hooks.h"
#include "telvare/protocol/reply.h"
#include "common/tchar.h"

// Field sizes of XptConnection, terminator included.
enum {
  XPT_HOST_CHARS = 45,
  XPT_PORT_CHARS = 6,
  XPT_ADDRESS_CHARS = 52,
};

// The transport's record for one run.
struct XptConnection {
  int socket;                         // the TCP socket, -1 when none is open
  char host[XPT_HOST_CHARS];          // the server as a dotted IPv4 address
  char port[XPT_PORT_CHARS];          // the decimal port text; "80" when none was given
  char version[XPT_VERSION_CHARS];    // first word of the last reply's status line
  int connected;                      // 1 while the next send may use the socket
  tchar address[XPT_ADDRESS_CHARS];   // "host:port" as the engine's default "Host: " value
  int timeout;                        // seconds; 20 after xptOpen, raised by the engine between retries
};

// Splits and resolves the address text (a host, optionally ':' and a port; at
// most 51 characters are read) and connects with a time-out of 20 seconds.
// Returns NULL with XPT_ERROR_RESOLVE (the host name does not resolve) or
// XPT_ERROR_STARTUP (no memory for the record); otherwise the record, also when
// the connect failed (then XPT_ERROR_SOCKET or XPT_ERROR_CONNECT, socket -1,
// connected 0: the next xptSend connects again). REQUIRES: address is
// NUL-terminated; error is not NULL.
XptConnection* xptOpen(const tchar* address, int* error);

// Closes the socket, frees the record and sets *connection to NULL. Returns
// 0. A NULL record is allowed.
int xptClose(XptConnection** connection);

// Sends `length` bytes: connects first when the connection is not marked
// connected (failure: -1 with XPT_ERROR_SOCKET or XPT_ERROR_CONNECT), then
// sends all of them. Positive when everything was sent; 0 or negative otherwise
// (XPT_ERROR_SEND, or error 0 for a length of 0 or less), which clears the
// connected mark.
int xptSend(XptConnection* connection, const char* data, int length, unsigned timeout, int retries, int* error);

// Receives the whole reply, until the server closes, into the caller's heap
// block *buffer of *size bytes, which may grow (and move) by 512 bytes at a
// time; afterwards *size is the number of bytes received and a NUL follows
// them. Then parses it for the exchange kind (xptParseReply in reply.h). *reply
// receives *buffer for get key, pull, get nonce and confirm with digest, and
// for a 401 with digest that carries a nonce; otherwise it is not written. For
// get nonce, *contentLength and *headerLength receive the nonce's length and
// offset. Returns 0 on success, negative on failure (XPT_ERROR_RECEIVE when not
// connected, a receive failure or the reply past its time bound (see
// xptReceiveAll), XPT_ERROR_NO_MEMORY when the buffer cannot grow,
// XPT_ERROR_REPLY_TOO_LARGE when the reply is longer than
// xptReplyLimit(maxMessageSize), or the parse's error). Always clears the
// connected mark. Any output pointer may be NULL. REQUIRES: *buffer is a
// malloc'd block of *size bytes (or NULL and 0); the caller frees *buffer
// afterwards, also after a failure; maxMessageSize is what the request
// advertised as its max_message_size.
int xptRecv(XptConnection* connection, char** buffer, int* size, unsigned timeout, int retries, int* error,
            int kind, char digest, char** reply, int* nonceLength, int* nonceOffset, int* contentLength,
            int* headerLength, int* status, int maxMessageSize);

// The room a reply has beside the message body the client advertised: the
// HTTP header, and the block the encryption pads a body to.
enum {
  XPT_REPLY_HEADER_ROOM = 16384,
  XPT_REPLY_CIPHER_ROOM = 8,
};

// The size the receive buffer may reach when the client advertised
// max_message_size = maxMessageSize (a negative size counts as 0): room for
// a reply of maxMessageSize + XPT_REPLY_CIPHER_ROOM + XPT_REPLY_HEADER_ROOM
// bytes, its terminator, and the byte of room in which the receive sees the
// server close. The buffer never grows past it; a longer reply fails with
// XPT_ERROR_REPLY_TOO_LARGE, also one whose header never ends.
int xptReplyLimit(int maxMessageSize);

// Closes the socket when it is open and no longer marked connected, so the
// next exchange connects anew.
void xptDisconnect(XptConnection* connection);

#endif
