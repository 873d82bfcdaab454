// What a caller of the engine needs to know about its SQL type numbers
// (as SQLDescribeCol gives them), kept beside the interface so that every
// caller judges a column the same way.
#ifndef TELVAR_PLATFORM_KVOE_SQL_TYPES_H
#define TELVAR_PLATFORM_KVOE_SQL_TYPES_H

#include "platform/kvoe/kvoe.h"

namespace kvoe {

// Whether the column's values are read and written as character text
// (SQL_C_CHAR): CHAR, VARCHAR, DECIMAL, DATE, TIME and TIMESTAMP. INTEGER and
// SMALLINT go as integers, BLOB as bytes; other types are not exchanged.
inline bool isTextValueType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_DECIMAL:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

}  // namespace kvoe

#endif
