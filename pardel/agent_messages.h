// The texts of the remote query agent: what it prints (printIfNot) when
// something goes wrong that its results cannot carry, and the SQLSTATE it
// reports for a failed exchange. No text ever holds the password.
#ifndef TELVAR_PARDEL_AGENT_MESSAGES_H
#define TELVAR_PARDEL_AGENT_MESSAGES_H

namespace pardel {

// A failed exchange, and a result set refused as malformed.
inline constexpr char kCommunicationFailure[] = "08S01";

inline constexpr char kExchangeNoMemory[] = "doXpt: Memory allocation failure";
inline constexpr char kOutputNoMemory[] = "pardel: no memory for an output parameter";
inline constexpr char kTableNameNoMemory[] = "pardel: no memory for a result table name";
inline constexpr char kSetRefusedPrefix[] = "pardel: result set refused: ";
inline constexpr char kColumnsNotAList[] = "its column definitions are not one parenthesised column list";
inline constexpr char kNoColumns[] = "its table has no columns";
inline constexpr char kUnknownColumnType[] = "a column has an SQL type the agent cannot store";
inline constexpr char kValuePastBlock[] = "its rows are not whole rows of the table's columns";
inline constexpr char kRowsWithoutTable[] = "its rows come before its column definitions";

}  // namespace pardel

#endif
