// A statement of the engine: its parsed text, the SQLite statement it runs
// as, and its open cursor.
//
// The plan (the SQLite text and where each value comes from) is made at
// execute time from the statement attributes then in effect, and made again
// when the attributes or the schema changed. Values never enter SQL text:
// parameters and literals alike are bound, after conversion to the stored
// form of the column they meet.
//
// Change tracking: an INSERT marks its row 2, an UPDATE marks 3 (a row marked
// 2 or 1 keeps its mark), a DELETE marks 1 and hides the row. With attribute
// 202 = 4 writes leave the mark alone (a new row gets 0) and DELETE removes
// rows; an explicit "$dirty" value is written as given. Attribute 201 = 2
// shows rows marked deleted; 200 = 1 makes DELETE remove rows for good. A
// local INSERT over a row marked deleted replaces it and marks it 3; an
// INSERT under 202 = 4 over such a row is a duplicate key (23505) and leaves
// the row and its mark alone.
#ifndef TELVAR_PLATFORM_KVOE_STATEMENT_H
#define TELVAR_PLATFORM_KVOE_STATEMENT_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kvoe/bound_values.h"
#include "platform/kvoe/database.h"
#include "platform/kvoe/sql_parser.h"

namespace kvoe {

struct StatementAttributes {
  intptr_t deleteMode = 0;  // 200
  intptr_t readMode = 0;    // 201
  intptr_t dirtyMode = 0;   // 202
  bool operator==(const StatementAttributes&) const = default;
};

// Where the value of one SQLite parameter comes from.
struct ValueSlot {
  int parameter = 0;    // 1-based caller parameter, 0 for a literal
  InputValue literal;
  int column = 0;       // the table column it meets (-1 "$dirty")
  Purpose purpose = Purpose::Store;
  // Compared with a catalog table's tname: the value names a table, and is
  // compared as the stored name of the table it refers to.
  bool namesTable = false;
  Comparison comparison = Comparison::Equal;  // as seen from the column, when compared
};

class EngineStatement {
 public:
  // Parses the text and, for a query or a write, finds its table and checks
  // its columns. Throws KvoeError.
  EngineStatement(Database& database, std::string_view utf8Text);
  ~EngineStatement();
  EngineStatement(const EngineStatement&) = delete;
  EngineStatement& operator=(const EngineStatement&) = delete;

  int parameterCount() const { return parsed_.parameterCount; }
  bool isQuery() const;
  // The result columns of a query (empty for other statements).
  const std::vector<Column>& resultColumns() const { return resultColumns_; }

  // Runs the statement with the caller's parameter values (one per marker).
  // Answers SQL_SUCCESS, or SQL_NO_DATA for an UPDATE or DELETE that touched
  // no row. A query is left open for fetch. Throws KvoeError.
  int execute(const StatementAttributes& attributes, const std::vector<InputValue>& parameters);

  // Steps the open cursor: true with a row, false at the end (the cursor is
  // closed, and further fetches stay at the end until the statement runs
  // again or its cursor is closed). Throws KvoeError 24000 when no cursor
  // is open.
  bool fetch();
  bool hasRow() const { return hasRow_; }
  RowValue value(int resultColumn) const;
  void closeCursor();

 private:
  // Finds the table and checks the statement's columns against it; again
  // whenever the schema changed since.
  void resolveTable();
  // Makes the SQLite statement (and the revive statement of an INSERT) for
  // the attributes, filling slots_ (and reviveSlots_).
  void makePlan(const StatementAttributes& attributes);
  // The SQL text of a WHERE clause, a condition or an operand. A value (a
  // parameter or a literal) becomes "?" and a ValueSlot appended to slots,
  // so the slots follow the order of the markers in the text.
  std::string condition(const Condition* where, bool showDeleted, std::vector<ValueSlot>& slots);
  std::string conditionText(const Condition& c, std::vector<ValueSlot>& slots);
  // Marks the value slot of a comparison with a catalog table's tname.
  void markTableNameSlot(const Condition& c, std::vector<ValueSlot>& slots) const;
  std::string operandText(const Operand& operand, int otherColumn, Purpose purpose, std::vector<ValueSlot>& slots,
                          Comparison comparison = Comparison::Equal);
  // The UPDATE with which a local INSERT takes over a row marked deleted:
  // every column set from the insert's values (NULL when not listed), the
  // mark 3 (or the given "$dirty"), matched on the primary key; its values'
  // slots go to slots. Empty when the table has no primary key or the insert
  // does not give all of it. targets: the table column of each value (-1
  // "$dirty").
  std::string reviveText(const InsertStatement& insert, const std::vector<int>& targets,
                         std::vector<ValueSlot>& slots);
  // Binds the slots' values from parameter `firstIndex` on.
  void bindSlots(sqlite3_stmt* statement, const std::vector<ValueSlot>& slots,
                 const std::vector<InputValue>& parameters, std::vector<StoredValue>& converted,
                 int firstIndex = 1);
  int runWrite(const std::vector<InputValue>& parameters);
  // Starts the walks of a query ordered by the mark. Throws KvoeError.
  void startMarkWalks(const std::vector<InputValue>& parameters);
  void finalizePlan();

  Database& database_;
  ParsedStatement parsed_;
  std::shared_ptr<Table> table_;
  std::vector<Column> resultColumns_;
  std::vector<int> resultIndexes_;  // table column per result column (-1 "$dirty")

  // The plan, valid for planAttributes_ at planGeneration_.
  bool planned_ = false;
  StatementAttributes planAttributes_;
  uint64_t planGeneration_ = 0;
  sqlite3_stmt* sqlite_ = nullptr;
  std::vector<ValueSlot> slots_;
  std::vector<StoredValue> converted_;
  // A query ordered by "$dirty" alone walks the rows of one mark after the
  // other, each walk in the table's order (the order a sort by the mark
  // gives too), instead of sorting every row: marks_ finds the marks
  // present, in order (an aggregate that gathers them inside SQLite), and
  // sqlite_ reads the rows of the mark bound to its last parameter.
  sqlite3_stmt* marks_ = nullptr;
  std::vector<StoredValue> marksConverted_;
  std::vector<int64_t> markValues_;
  size_t nextMark_ = 0;
  sqlite3_stmt* revive_ = nullptr;  // replaces a row marked deleted on INSERT
  std::vector<ValueSlot> reviveSlots_;
  std::vector<StoredValue> reviveConverted_;

  bool cursorOpen_ = false;
  bool hasRow_ = false;
  bool readToEnd_ = false;  // the last fetch ran past the last row
};

}  // namespace kvoe

#endif
