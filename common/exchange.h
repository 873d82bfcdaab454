// The vocabulary of one HTTP exchange with the sync server, shared by the
// transport, the request builder, the engine and the test server: the kind
// of exchange and the transport's error numbers.
#ifndef TELVAR_COMMON_EXCHANGE_H
#define TELVAR_COMMON_EXCHANGE_H

// The kind of one exchange with the sync server, sent as the query key "MO".
enum ExchangeKind {
  EXCHANGE_GET_KEY = 0,
  EXCHANGE_PUSH = 1,
  EXCHANGE_PULL = 2,
  EXCHANGE_CONFIRM = 3,
  EXCHANGE_GET_NONCE = 5,
};

// The transport's error numbers (XptError), written through the `int* error`
// of every transport call. An HTTP status s from 400 to 599 is reported as
// XPT_ERROR_HTTP + s.
enum XptError {
  XPT_OK = 0,
  XPT_ERROR_SOCKET = 600,           // the TCP socket could not be created
  XPT_ERROR_CONNECT = 601,          // the connect failed or did not complete in time
  XPT_ERROR_SEND = 602,             // a send failed, or its waits failed too often
  XPT_ERROR_RECEIVE = 603,          // nothing to receive from, receive failures, no reply, bad status line
  XPT_ERROR_STARTUP = 605,          // the network layer could not start (or no memory for the record)
  XPT_ERROR_RESOLVE = 608,          // the host name could not be resolved
  XPT_ERROR_NO_MEMORY = 609,        // the receive buffer could not be grown
  XPT_ERROR_NO_NONCE = 610,         // the nonce header or its line end is missing where required
  XPT_ERROR_SHORT_REPLY = 611,      // header cut before its blank line; a Content-Length that is not plain
                                    // digits, does not fit or runs past the reply
  XPT_ERROR_NO_CONTENT_LENGTH = 612, // no Content-Length header in any of its three spellings
  XPT_ERROR_REPLY_TOO_LARGE = 613,  // the reply grew past the bound of what the client said it takes
  XPT_ERROR_HTTP = 4000,
};

// The status reported when the reply was empty or shorter than its header and
// Content-Length: not an HTTP status.
enum { XPT_STATUS_NO_REPLY = 9999 };

#endif
