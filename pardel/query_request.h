// The request of a remote call: a ZANT_MESSAGE document with an "info"
// element (code page, command, the SQL text, the database name, the user and
// the password) and a "params" element with one DATA element per input and
// input/output parameter, serialized as WBXML in charset 2252.
#ifndef TELVAR_PARDEL_QUERY_REQUEST_H
#define TELVAR_PARDEL_QUERY_REQUEST_H

#include <cstdint>
#include <string>
#include <string_view>

#include "common/remote_query.h"

namespace pardel {

// A serialized body: a block of the tree library's heap, released with
// bulkFree when it goes.
class RequestBody {
 public:
  RequestBody() = default;
  ~RequestBody();
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  std::string_view bytes() const;

 private:
  friend bool buildQueryRequest(RemoteQuery& query, const std::string& databaseName, RequestBody* body);
  uint8_t* bytes_ = nullptr;
  int length_ = 0;
};

// Builds and serializes the request of the record's call into *body. A
// parameter flagged input or input/output is sent as a DATA element named by
// its index from 0: NULL as an element without a child that carries its index
// in the mark attribute, a binary value as opaque data, any other as text;
// an output-only parameter is not sent. Afterwards the value of every
// input/output parameter has moved to paramSaved and its paramValues slot is
// NULL. False when the tree library had no memory (the values have moved all
// the same). REQUIRES: the record's texts are NUL-terminated and its arrays
// hold paramCount entries.
bool buildQueryRequest(RemoteQuery& query, const std::string& databaseName, RequestBody* body);

}  // namespace pardel

#endif
