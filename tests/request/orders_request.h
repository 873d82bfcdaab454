// The request values that the request tests start from: a subscription of
// the table "orders" on device "222" named "7", with the native charset of
// the flavour and a nonce from the server.
#ifndef TELVAR_TESTS_REQUEST_ORDERS_REQUEST_H
#define TELVAR_TESTS_REQUEST_ORDERS_REQUEST_H

#include <string>

#include "telvare/request/request.h"

#if defined(TELVAR_CE) && TELVAR_CE
inline const int kCharset = 1014;
#else
inline const int kCharset = 2252;
#endif

inline const std::string kNonce = "4f2a9c01d7e3b5a8";

inline request::RequestValues orders(ExchangeKind kind) {
  request::RequestValues v;
  v.kind = kind;
  v.cmd = T("/kvoe/kvoerdb");
  v.queue = T("CONFIGSYNC");
  v.inboundQueue = T("CONFIGSYNC.OUT.7_222.orders");
  v.dest = T("127.0.0.1:8080");
  v.session = 12;
  v.message = 3;
  v.entryId = T("orders");
  v.entryUser = T("alice");
  v.entryPassword = T("s3cret");
  v.nonce = kNonce;
  v.deviceId = T("222");
  v.deviceName = T("7");
  v.prefsUser = T("prefsuser");
  v.prefsPassword = T("prefspassword");
  v.charset = kCharset;
  return v;
}

#endif
