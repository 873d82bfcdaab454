// Parsing of one sync server reply: the status line, the Content-Length and
// the end of the header, and the nonce header "QORV: n=". The transport runs
// it on the bytes it received (xptRecv). The status line, header end and
// Content-Length steps, which the remote query agent uses as well, are in
// platform/net/http/reply_head.h. Works on bytes and their count, so it can
// be fed any bytes without a socket; a body may hold NUL bytes.
//
// The Content-Length and nonce headers are looked for only within the header,
// the bytes up to and including the first "\r\n\r\n" (the whole reply when it
// has none).
#ifndef TELVAR_PROTOCOL_REPLY_H
#define TELVAR_PROTOCOL_REPLY_H

#include "common/exchange.h"
#include "platform/net/http/reply_head.h"

// What one reply says, for the exchange kind it answers.
struct XptReply {
  char version[XPT_VERSION_CHARS];  // first word of the status line ("HTTP/1.0"), cut to 20
  int status;         // the HTTP status; XPT_STATUS_NO_REPLY for an empty or short reply
  int contentLength;  // body length (get key, pull); the nonce's length for get nonce
  int headerLength;   // offset of the body (get key, pull); the nonce's offset for get nonce
  int nonceLength;    // the nonce of a 401 with digest, or of a confirm with digest
  int nonceOffset;
  bool nonceHandedOver;  // a 401 with digest carried a nonce: the caller gets the reply
};

// Whether an exchange of this kind hands its reply to the caller whatever the
// outcome: get key, pull, get nonce, and confirm with digest.
bool xptHandsReplyOver(int kind, char digest);

// Parses a reply of `length` bytes for the exchange kind: fills *out (all
// zero first) and returns 0 on success, or -1 with *error set:
// - empty reply: XPT_ERROR_RECEIVE, status XPT_STATUS_NO_REPLY;
// - status line without two blanks, or whose status is not a number:
//   XPT_ERROR_RECEIVE;
// - a header that never reached its end "\r\n\r\n" (the connection was cut
//   inside it): XPT_ERROR_SHORT_REPLY for every kind and status, since
//   nothing in such a reply can be trusted;
// - status 400 to 599: XPT_ERROR_HTTP + status (for 401 with digest, the
//   nonce when present, nonceHandedOver set);
// - get key and pull: XPT_ERROR_NO_CONTENT_LENGTH without Content-Length;
//   XPT_ERROR_SHORT_REPLY when the length is not plain digits, does not
//   fit, or runs past the reply (then status XPT_STATUS_NO_REPLY);
// - confirm with digest: XPT_ERROR_NO_NONCE without nonce; get nonce:
//   XPT_ERROR_NO_NONCE without nonce, else its length and offset in
//   contentLength and headerLength.
// Push and confirm without digest succeed on any other status once their
// header is whole: their Content-Length is never looked for, so a reply
// without one succeeds.
// REQUIRES: reply holds length bytes; out and error are not NULL.
int xptParseReply(const char* reply, int length, int kind, char digest, XptReply* out, int* error);

// Finds the header "QORV: n=" (exact case): the value's offset and its length
// up to the next "\r\n". Both outputs are 0 first. 0, or -1 when the header
// or the line end is missing.
int xptFindNonce(const char* reply, int length, int* nonceLength, int* nonceOffset);

#endif
