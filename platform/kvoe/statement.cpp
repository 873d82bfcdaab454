// Planning and running one statement on SQLite: see statement.h.
#include "platform/kvoe/statement.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>

#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/kvoe_error.h"

namespace kvoe {

namespace {


// Only the four data statements name a table. For any other statement this returns a static empty
// name, which lives for the whole program, so the returned reference never dangles.
const TableName& tableOf(const Statement& statement) {
  static const TableName none;
  if (auto* s = std::get_if<SelectStatement>(&statement)) return s->table;
  if (auto* s = std::get_if<InsertStatement>(&statement)) return s->table;
  if (auto* s = std::get_if<UpdateStatement>(&statement)) return s->table;
  if (auto* s = std::get_if<DeleteStatement>(&statement)) return s->table;
  return none;
}

// The kinds that read or change one table's rows. Only these get a table resolved when the
// statement is built, and only these are planned on SQLite.
bool isDataStatement(const Statement& statement) {
  return std::holds_alternative<SelectStatement>(statement) || std::holds_alternative<InsertStatement>(statement) ||
         std::holds_alternative<UpdateStatement>(statement) || std::holds_alternative<DeleteStatement>(statement);
}

// Text and number literals both become Text-form input that carries the literal's text unchanged,
// so the column they meet decides the conversion. A parameter, column or NULL operand leaves the
// value as default-constructed.
InputValue literalValue(const Operand& operand) {
  InputValue value;
  if (operand.kind == Operand::Kind::Text || operand.kind == Operand::Kind::Number) {
    value.form = InputValue::Form::Text;
    value.text = operand.text;
  }
  return value;
}

// Every column name of a condition, so that they are checked at prepare.
void collectColumns(const Condition* c, std::vector<std::string>& names) {
  // Leaves have no children, so recursion ends at a null child.
  if (c == nullptr) return;
  // A name may be pushed more than once. That does no harm, because the names are only looked up.
  if (c->left.kind == Operand::Kind::Column) names.push_back(c->left.text);
  if (c->right.kind == Operand::Kind::Column) names.push_back(c->right.text);
  collectColumns(c->first.get(), names);
  collectColumns(c->second.get(), names);
}


// The aggregate kvoe_marks("$dirty", ?) gathers the distinct marks of the
// rows it reads into the MarkSet bound as its second argument, inside
// SQLite: no row comes out of the read.
constexpr const char* kMarkSetType = "kvoe-mark-set";
constexpr const char* kMarksFunction = "kvoe_marks";

// The marks found, in order.
struct MarkSet {
  // Kept in ascending order, so lower_bound finds where a new mark goes and the walk later visits
  // the marks from smallest to largest.
  std::vector<int64_t> marks;
  int64_t last = 0;  // the mark of the last row read, when marks is not empty
};

// The aggregate's step, run once per row read. arguments[0] is the row's $dirty value and
// arguments[1] is the pointer bound under kMarkSetType. A pointer bound under any other type name
// reads back as null here and is refused.
void gatherMark(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* set = static_cast<MarkSet*>(sqlite3_value_pointer(arguments[1], kMarkSetType));
  if (set == nullptr) {
    sqlite3_result_error(context, "kvoe_marks needs its mark set", -1);
    return;
  }
  int64_t mark = sqlite3_value_int64(arguments[0]);
  // Rows of one mark mostly follow each other, and there are few marks.
  if (!set->marks.empty() && mark == set->last) return;
  // last is updated even when the mark is already known, so the next row of the same mark takes
  // the early return.
  set->last = mark;
  // With marks {0,2} and a row of mark 1, place points at 2 and the set becomes {0,1,2}. A later
  // row of mark 2 finds itself at place and returns.
  auto place = std::lower_bound(set->marks.begin(), set->marks.end(), mark);
  if (place != set->marks.end() && *place == mark) return;
  // Out of memory is turned into SQLite's own error, so no C++ exception passes through SQLite's C
  // frames.
  try {
    set->marks.insert(place, mark);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

// The single row the aggregate returns carries only NULL. The marks themselves are left in the
// MarkSet.
void endMarks(sqlite3_context* context) { sqlite3_result_null(context); }

// kvoe_compare_numbers(x, scale of x, y, scale of y) compares the stored
// values of two numeric columns whose storage or scale differ: -1, 0 or 1
// as the numbers compare, NULL when either is NULL.
constexpr const char* kCompareFunction = "kvoe_compare_numbers";

// Each side is loaded as a ScaledDecimal, from an integer or from a blob of exactly its size,
// together with its scale. compareScaled then decides the order.
void compareNumbers(sqlite3_context* context, int, sqlite3_value** arguments) {
  ScaledDecimal numbers[2] = {0, 0};
  int scales[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    sqlite3_value* stored = arguments[2 * i];
    scales[i] = sqlite3_value_int(arguments[2 * i + 1]);
    switch (sqlite3_value_type(stored)) {
      // A NULL on either side makes the result NULL, so the generated "(... op 0)" is NULL and the
      // row does not match.
      case SQLITE_NULL: sqlite3_result_null(context); return;
      case SQLITE_INTEGER: numbers[i] = sqlite3_value_int64(stored); break;
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(stored);
        std::string_view view(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_value_bytes(stored)));
        // A blob of any other length cannot be read as a ScaledDecimal, so it is refused before
        // wideDecimalValue sees it.
        if (view.size() != sizeof(ScaledDecimal)) {
          sqlite3_result_error(context, "A stored DECIMAL value is damaged", -1);
          return;
        }
        numbers[i] = wideDecimalValue(view);
        break;
      }
      default: sqlite3_result_error(context, "A stored value is no number", -1); return;
    }
    // The scale is checked only after its value has been read, so a NULL value still gives NULL
    // even with a bad scale.
    if (scales[i] < 0 || scales[i] > static_cast<int>(kMostDecimalDigits)) {
      sqlite3_result_error(context, "kvoe_compare_numbers needs scales of 0 to 31", -1);
      return;
    }
  }
  // The -1, 0 or 1 result is compared with 0 by the SQL that conditionText builds.
  sqlite3_result_int(context, compareScaled(numbers[0], scales[0], numbers[1], scales[1]));
}

// Makes kvoe_marks and kvoe_compare_numbers known to the table's
// connection, once.
void addEngineFunctions(Table& table) {
  // The flag lives on the table, so every statement of that table shares a single registration.
  if (table.hasEngineFunctions) return;
  // An aggregate of two arguments (gatherMark as step, endMarks as final). SQLITE_DIRECTONLY keeps
  // it out of triggers and views.
  int rc = sqlite3_create_function_v2(table.db, kMarksFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                      nullptr, gatherMark, endMarks, nullptr);
  if (rc == SQLITE_OK) {
    // A deterministic scalar of four arguments, also direct-only.
    rc = sqlite3_create_function_v2(table.db, kCompareFunction, 4,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, compareNumbers,
                                    nullptr, nullptr, nullptr);
  }
  // If either registration fails, this throws before the flag is set, so a later call tries again.
  if (rc != SQLITE_OK) failSqlite(table.db, rc, "preparing");
  table.hasEngineFunctions = true;
}

// Refuses (42818) a comparison of a numeric column with a column of text,
// dates, times or bytes: its stored values mean no number.
void checkComparedColumns(const Condition* c, const Table& table) {
  if (c == nullptr) return;
  // Only a column compared with a column is checked here. A value meeting a column is converted,
  // and refused if need be, when it is bound.
  if (c->kind == Condition::Kind::Compare && c->left.kind == Operand::Kind::Column &&
      c->right.kind == Operand::Kind::Column) {
    const Column& left = table.column(table.columnIndex(c->left.text));
    const Column& right = table.column(table.columnIndex(c->right.text));
    // Refused when exactly one of the two column types passes isIntegerKind.
    if (isIntegerKind(left.type.kind) != isIntegerKind(right.type.kind)) {
      fail("42818", "The columns " + left.name + " (" + typeName(left.type) + ") and " + right.name + " (" +
                        typeName(right.type) + ") cannot be compared");
    }
  }
  checkComparedColumns(c->first.get(), table);
  checkComparedColumns(c->second.get(), table);
}

}  // namespace

// Parsing happens once, here, and a syntax error leaves the constructor as an exception. DDL
// statements keep no table.
EngineStatement::EngineStatement(Database& database, std::string_view utf8Text)
    : database_(database), parsed_(parseStatement(utf8Text)) {
  if (isDataStatement(parsed_.statement)) resolveTable();
}

// Looks up the table, records the catalog generation it was resolved at, rebuilds the result
// columns and checks every name and comparison. makePlan calls it again when the generation has
// moved.
void EngineStatement::resolveTable() {
  const Statement& statement = parsed_.statement;
  table_ = database_.table(tableOf(statement));
  planGeneration_ = database_.generation();
  resultIndexes_.clear();
  resultColumns_.clear();
  // Every data statement except SELECT writes, and writes to a catalog table are refused (42832).
  bool writes = !std::holds_alternative<SelectStatement>(statement);
  if (writes && table_->isCatalog) fail("42832", "The catalog table " + table_->name + " cannot be changed");

  std::vector<std::string> names;
  if (auto* select = std::get_if<SelectStatement>(&statement)) {
    if (select->allColumns) {
      for (size_t i = 0; i < table_->columns.size(); ++i) resultIndexes_.push_back(static_cast<int>(i));
    } else {
      // A listed column's position comes from columnIndex. Result columns may repeat.
      for (const std::string& name : select->columns) resultIndexes_.push_back(table_->columnIndex(name));
    }
    for (int index : resultIndexes_) resultColumns_.push_back(table_->column(index));
    collectColumns(select->where.get(), names);
    for (const OrderItem& item : select->orderBy) names.push_back(item.column);
  } else if (auto* insert = std::get_if<InsertStatement>(&statement)) {
    // An empty column list stands for every column. With three columns, INSERT INTO T VALUES (1,2)
    // gives a count of 3 against 2 values, which fails with 42802.
    size_t count = insert->columns.empty() ? table_->columns.size() : insert->columns.size();
    if (insert->values.size() != count) fail("42802", "The number of values does not match the number of columns");
    // Only listed names are checked; an empty list checks none.
    names = insert->columns;
  } else if (auto* update = std::get_if<UpdateStatement>(&statement)) {
    for (const Assignment& a : update->assignments) names.push_back(a.column);
    collectColumns(update->where.get(), names);
  } else if (auto* del = std::get_if<DeleteStatement>(&statement)) {
    collectColumns(del->where.get(), names);
  }
  // Calling columnIndex is the check itself; its result is dropped.
  for (const std::string& name : names) table_->columnIndex(name);
  // The type checks come after the name checks, so an unknown name is reported before a mismatch
  // of types.
  if (auto* select = std::get_if<SelectStatement>(&statement)) checkComparedColumns(select->where.get(), *table_);
  if (auto* update = std::get_if<UpdateStatement>(&statement)) checkComparedColumns(update->where.get(), *table_);
  if (auto* del = std::get_if<DeleteStatement>(&statement)) checkComparedColumns(del->where.get(), *table_);

  // Keys come from nameKey, so INSERT INTO T(a, A) names one column twice and fails with 42701.
  std::set<std::string> assigned;
  auto checkTwice = [&](const std::string& name) {
    if (!assigned.insert(nameKey(name)).second) fail("42701", "The column " + name + " is named twice");
  };
  if (auto* insert = std::get_if<InsertStatement>(&statement)) {
    for (const std::string& name : insert->columns) checkTwice(name);
  }
  if (auto* update = std::get_if<UpdateStatement>(&statement)) {
    for (const Assignment& a : update->assignments) checkTwice(a.column);
  }
}

// The prepared SQLite statements belong to this object and are finalized with it.
EngineStatement::~EngineStatement() { finalizePlan(); }

bool EngineStatement::isQuery() const { return std::holds_alternative<SelectStatement>(parsed_.statement); }

// sqlite3_finalize does nothing for a null pointer, so this also runs before any plan exists. The
// slots are cleared because they are rebuilt together with the SQL text.
void EngineStatement::finalizePlan() {
  sqlite3_finalize(sqlite_);
  sqlite3_finalize(marks_);
  sqlite3_finalize(revive_);
  sqlite_ = nullptr;
  marks_ = nullptr;
  revive_ = nullptr;
  markValues_.clear();
  slots_.clear();
  reviveSlots_.clear();
  planned_ = false;
  cursorOpen_ = false;
  hasRow_ = false;
  readToEnd_ = false;
}

// A column becomes its quoted stored name and NULL becomes the keyword, neither pushing a slot.
// Any other operand becomes "?" plus one slot, pushed in text order, so slot i binds parameter i
// plus the first index.
std::string EngineStatement::operandText(const Operand& operand, int otherColumn, Purpose purpose,
                                         std::vector<ValueSlot>& slots, Comparison comparison) {
  switch (operand.kind) {
    case Operand::Kind::Column: return quotedName(table_->column(table_->columnIndex(operand.text)).name);
    case Operand::Kind::Null: return "NULL";
    default: break;
  }
  ValueSlot slot;
  // Parameter 0 marks a literal, whose value is kept in the slot.
  slot.parameter = operand.kind == Operand::Kind::Parameter ? operand.parameter : 0;
  slot.literal = literalValue(operand);
  // The column the value meets decides how it is converted.
  slot.column = otherColumn;
  slot.purpose = purpose;
  slot.comparison = comparison;
  slots.push_back(std::move(slot));
  return "?";
}

// Builds the SQL text of a condition and appends its slots. AND and OR nest in parentheses, so the
// parser's tree keeps its grouping.
std::string EngineStatement::conditionText(const Condition& c, std::vector<ValueSlot>& slots) {
  // Slots are pushed in text order, so each part is built before the next.
  if (c.kind == Condition::Kind::And || c.kind == Condition::Kind::Or) {
    std::string first = conditionText(*c.first, slots);
    std::string second = conditionText(*c.second, slots);
    return "(" + first + (c.kind == Condition::Kind::And ? " AND " : " OR ") + second + ")";
  }
  switch (c.kind) {
    case Condition::Kind::And:
    case Condition::Kind::Or: break;  // above
    case Condition::Kind::Not: {
      std::string text = "(NOT ";
      text += conditionText(*c.first, slots);
      text += ")";
      return text;
    }
    case Condition::Kind::IsNull:
    case Condition::Kind::IsNotNull: {
      std::string text = "(";
      text += operandText(c.left, 0, Purpose::Compare, slots);
      text += c.kind == Condition::Kind::IsNull ? " IS NULL)" : " IS NOT NULL)";
      return text;
    }
    case Condition::Kind::Compare: break;
  }
  // Index 0 is a placeholder for a side that is not a column.
  int leftColumn = c.left.kind == Operand::Kind::Column ? table_->columnIndex(c.left.text) : 0;
  int rightColumn = c.right.kind == Operand::Kind::Column ? table_->columnIndex(c.right.text) : 0;
  // A value is converted for its comparison as seen from the column it
  // meets, so that numbers compare exactly.
  Comparison comparison = comparisonOf(c.op);
  // The left value is seen from the right column, so its comparison is mirrored. In "? < C", the
  // "?" is converted as C > ?.
  std::string left = operandText(c.left, rightColumn, Purpose::Compare, slots, mirrored(comparison));
  std::string right = operandText(c.right, leftColumn, Purpose::Compare, slots, comparison);
  // This must follow both operandText calls: markTableNameSlot takes the last slot pushed as the
  // value's slot.
  markTableNameSlot(c, slots);
  // Two numeric columns stored alike compare directly; others as the
  // numbers their stored values are.
  if (c.left.kind == Operand::Kind::Column && c.right.kind == Operand::Kind::Column) {
    const ColumnType& leftType = table_->column(leftColumn).type;
    const ColumnType& rightType = table_->column(rightColumn).type;
    // For integer-kind columns stored differently, "A < B" becomes
    // "(kvoe_compare_numbers(\"A\",sa,\"B\",sb)<0)". Here sa and sb are the storedScale numbers
    // written into the text.
    if (isIntegerKind(leftType.kind) && isIntegerKind(rightType.kind) && !storedAlike(leftType, rightType)) {
      addEngineFunctions(*table_);
      return std::string("(") + kCompareFunction + "(" + left + "," + std::to_string(storedScale(leftType)) + "," +
             right + "," + std::to_string(storedScale(rightType)) + ")" + c.op + "0)";
    }
  }
  // Otherwise the operator is placed between the two sides as it is.
  return "(" + left + c.op + right + ")";
}

// Only on a catalog table, and only for = or <> between the tname column and a value. The flagged
// slot is later mapped through storedTableName.
void EngineStatement::markTableNameSlot(const Condition& c, std::vector<ValueSlot>& slots) const {
  if (!table_->isCatalog || (c.op != "=" && c.op != "<>")) return;
  // Columns and NULL push no slot, so they do not count as values here.
  bool leftValue = c.left.kind != Operand::Kind::Column && c.left.kind != Operand::Kind::Null;
  bool rightValue = c.right.kind != Operand::Kind::Column && c.right.kind != Operand::Kind::Null;
  const Operand& column = leftValue ? c.right : c.left;
  // The value's slot is the last one pushed: a column pushes none.
  if (leftValue != rightValue && column.kind == Operand::Kind::Column && sameName(column.text, "tname")) {
    slots.back().namesTable = true;
  }
}

// Unless deleted rows are asked for, rows marked 1 are hidden. A condition "(\"A\"=?)" gives "
// WHERE (\"A\"=?) AND \"$dirty\"<>1". No condition with showDeleted gives "".
std::string EngineStatement::condition(const Condition* where, bool showDeleted, std::vector<ValueSlot>& slots) {
  std::string text = where != nullptr ? conditionText(*where, slots) : "";
  if (!showDeleted) text += std::string(text.empty() ? "" : " AND ") + "\"$dirty\"<>1";
  return text.empty() ? "" : " WHERE " + text;
}

// Builds the UPDATE that takes over a row marked deleted that has the same key. It returns "" when
// the table has no primary key or the insert leaves a key column out, and then the insert gets no
// revive.
std::string EngineStatement::reviveText(const InsertStatement& insert, const std::vector<int>& targets,
                                        std::vector<ValueSlot>& slots) {
  bool keysGiven = table_->hasPrimaryKey();
  for (const Column& column : table_->columns) {
    bool listed = false;
    // Columns are matched by address. Negative targets stand for $dirty and match none.
    for (int t : targets) listed = listed || (t >= 0 && &table_->columns[t] == &column);
    if (column.keySequence > 0 && !listed) keysGiven = false;
  }
  if (!keysGiven) return "";
  std::string sets, keys;
  // Every column is set, and one not listed becomes NULL, so the revived row keeps none of its old
  // values.
  for (size_t c = 0; c < table_->columns.size(); ++c) {
    const Column& column = table_->columns[c];
    std::string valueText = "NULL";
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i] == static_cast<int>(c)) {
        valueText = operandText(insert.values[i], targets[i], Purpose::Store, slots);
      }
    }
    if (c > 0) sets += ",";
    sets += quotedName(column.name);
    sets += "=";
    sets += valueText;
  }
  // The revived row is marked 3, unless the insert gives $dirty itself.
  std::string dirtyText = "3";
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i] < 0) dirtyText = operandText(insert.values[i], -1, Purpose::Store, slots);
  }
  // The key values are bound again, so reviveSlots_ holds them after the SET values and $dirty,
  // matching the text's order.
  for (size_t c = 0; c < table_->columns.size(); ++c) {
    if (table_->columns[c].keySequence == 0) continue;
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i] == static_cast<int>(c)) {
        keys += quotedName(table_->columns[c].name) + "=" +
                operandText(insert.values[i], targets[i], Purpose::Store, slots) + " AND ";
      }
    }
  }
  // The trailing " AND " is closed by "\"$dirty\"=1", so only a row marked deleted is taken over.
  return "UPDATE rows SET " + sets + ",\"$dirty\"=" + dirtyText + " WHERE " + keys + "\"$dirty\"=1";
}

// A plan is reused while the attributes and the catalog generation are unchanged. Otherwise it is
// rebuilt, and the table is resolved again first if the generation moved.
void EngineStatement::makePlan(const StatementAttributes& attributes) {
  if (planned_ && planAttributes_ == attributes && planGeneration_ == database_.generation()) return;
  finalizePlan();
  if (planGeneration_ != database_.generation()) resolveTable();
  bool showDeleted = attributes.readMode == SQL_READ_INCLUDE_DELETED;
  bool marking = attributes.dirtyMode != SQL_DIRTY_NOT_MARKED;
  // Without marking, a DELETE always removes rows.
  bool physicalDelete = attributes.deleteMode == SQL_DELETE_PHYSICAL || !marking;
  const Statement& statement = parsed_.statement;
  // The values of the statement's "?" go to slots_, those of the revive
  // statement to reviveSlots_, each in the order of its text.
  std::string sql;
  std::string reviveSql;

  if (auto* select = std::get_if<SelectStatement>(&statement)) {
    sql = "SELECT ";
    for (size_t i = 0; i < resultColumns_.size(); ++i) {
      if (i > 0) sql += ",";
      sql += quotedName(resultColumns_[i].name);
    }
    // With no result column the text stays valid SQL.
    if (resultColumns_.empty()) sql += "NULL";
    std::string where = condition(select->where.get(), showDeleted, slots_);
    // A single ascending ORDER BY on a name for which columnIndex gives a negative index. Rows are
    // then read mark by mark instead of sorted.
    bool byMark = select->orderBy.size() == 1 && !select->orderBy[0].descending &&
                  table_->columnIndex(select->orderBy[0].column) < 0;
    if (byMark) {
      const std::string prefix = " WHERE ";
      // For " WHERE (\"A\"=?) AND \"$dirty\"<>1", walk is " WHERE ((\"A\"=?) AND \"$dirty\"<>1)
      // AND ", which then ends in "\"$dirty\"=?".
      std::string walk = where.empty() ? prefix : prefix + "(" + where.substr(prefix.size()) + ") AND ";
      // Its first parameter is the mark set, the condition's follow.
      std::string marksSql = std::string("SELECT ") + kMarksFunction + "(\"$dirty\",?) FROM rows" + where;
      addEngineFunctions(*table_);
      // The marks read uses the unchanged condition; its condition values bind from index 2.
      int rc = sqlite3_prepare_v3(table_->db, marksSql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &marks_, nullptr);
      if (rc != SQLITE_OK) failSqlite(table_->db, rc, "preparing");
      where = walk + "\"$dirty\"=?";
    }
    // The mark's "?" comes last, at index slots_.size()+1.
    sql += " FROM rows" + where;
    // A read by mark keeps no ORDER BY: the walk gives the order.
    for (size_t i = 0; i < select->orderBy.size() && !byMark; ++i) {
      const OrderItem& item = select->orderBy[i];
      sql += (i ? "," : " ORDER BY ") + quotedName(table_->column(table_->columnIndex(item.column)).name) +
             (item.descending ? " DESC" : " ASC");
    }
  } else if (auto* insert = std::get_if<InsertStatement>(&statement)) {
    // Targets follow the order of the values, so targets[i] receives values[i].
    std::vector<int> targets;
    if (insert->columns.empty()) {
      for (size_t i = 0; i < table_->columns.size(); ++i) targets.push_back(static_cast<int>(i));
    } else {
      for (const std::string& name : insert->columns) targets.push_back(table_->columnIndex(name));
    }
    bool explicitDirty = false;
    std::string names, values;
    for (size_t i = 0; i < targets.size(); ++i) {
      // A negative target means the insert sets $dirty itself.
      explicitDirty = explicitDirty || targets[i] < 0;
      if (i > 0) {
        names += ",";
        values += ",";
      }
      names += quotedName(table_->column(targets[i]).name);
      values += operandText(insert->values[i], targets[i], Purpose::Store, slots_);
    }
    if (!explicitDirty) {
      names += ",\"$dirty\"";
      // A new row is marked 2 when changes are marked, else 0.
      values += marking ? ",2" : ",0";
    }
    sql = "INSERT INTO rows(" + names + ") VALUES(" + values + ")";

    // A local insert over a row marked deleted takes the row over.
    if (marking) reviveSql = reviveText(*insert, targets, reviveSlots_);
  } else if (auto* update = std::get_if<UpdateStatement>(&statement)) {
    sql = "UPDATE rows SET ";
    bool explicitDirty = false;
    for (size_t i = 0; i < update->assignments.size(); ++i) {
      const Assignment& a = update->assignments[i];
      int column = table_->columnIndex(a.column);
      explicitDirty = explicitDirty || column < 0;
      if (i > 0) sql += ",";
      sql += quotedName(table_->column(column).name);
      sql += "=";
      sql += operandText(a.value, column, Purpose::Store, slots_);
    }
    // A row marked 1 or 2 keeps its mark; any other becomes 3. A row inserted locally (2) stays 2,
    // and a row marked 0 becomes 3.
    if (marking && !explicitDirty) sql += ",\"$dirty\"=CASE WHEN \"$dirty\" IN (1,2) THEN \"$dirty\" ELSE 3 END";
    sql += condition(update->where.get(), showDeleted, slots_);
  } else if (auto* del = std::get_if<DeleteStatement>(&statement)) {
    // A logical delete marks rows 1, which condition() then hides.
    sql = physicalDelete ? "DELETE FROM rows" : "UPDATE rows SET \"$dirty\"=1";
    sql += condition(del->where.get(), showDeleted, slots_);
  }

  int rc = sqlite3_prepare_v3(table_->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &sqlite_, nullptr);
  if (rc != SQLITE_OK) failSqlite(table_->db, rc, "preparing");
  // A revive statement exists only for a marking insert whose key columns are all given.
  if (!reviveSql.empty()) {
    rc = sqlite3_prepare_v3(table_->db, reviveSql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &revive_, nullptr);
    if (rc != SQLITE_OK) failSqlite(table_->db, rc, "preparing");
  }
  planned_ = true;
  planAttributes_ = attributes;
}

// Converts each slot's value for its column and binds it at i + firstIndex. The converted values
// go to a member vector, which keeps them until the next bind.
void EngineStatement::bindSlots(sqlite3_stmt* statement, const std::vector<ValueSlot>& slots,
                                const std::vector<InputValue>& parameters, std::vector<StoredValue>& converted,
                                int firstIndex) {
  converted.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const ValueSlot& slot = slots[i];
    // Marker numbers start at 1. The parameters must cover every marker the statement has.
    const InputValue& input = slot.parameter > 0 ? parameters[slot.parameter - 1] : slot.literal;
    const Column& column = table_->column(slot.column);
    converted[i] = slot.purpose == Purpose::Compare ? toCompared(column.type, input, slot.comparison, column.name)
                                                    : toStored(column.type, input, slot.purpose, column.name);
    // The table name's value is replaced with its stored name; a name with no stored form stays as
    // given.
    if (slot.namesTable && converted[i].form == StoredValue::Form::Text) {
      if (std::optional<std::string> stored = database_.storedTableName(converted[i].text)) converted[i].text = *stored;
    }
    // firstIndex is 1 for the main statement and 2 for the marks read, whose parameter 1 is the
    // mark set.
    int rc = bindStored(statement, static_cast<int>(i) + firstIndex, converted[i]);
    if (rc != SQLITE_OK) failSqlite(table_->db, rc, "binding");
  }
}

// Runs DDL straight on the database. A data statement is planned, reset and bound, then either
// opens a cursor or writes.
int EngineStatement::execute(const StatementAttributes& attributes, const std::vector<InputValue>& parameters) {
  closeCursor();
  const Statement& statement = parsed_.statement;
  // The comma operator runs the call and then yields SQL_SUCCESS.
  if (auto* s = std::get_if<CreateTableStatement>(&statement)) return database_.createTable(*s), SQL_SUCCESS;
  if (auto* s = std::get_if<CreateIndexStatement>(&statement)) return database_.createIndex(*s), SQL_SUCCESS;
  if (auto* s = std::get_if<DropTableStatement>(&statement)) return database_.dropTable(*s), SQL_SUCCESS;
  if (auto* s = std::get_if<ReorgTableStatement>(&statement)) return database_.reorgTable(*s), SQL_SUCCESS;

  database_.noticeReplaced(*table_);
  makePlan(attributes);
  // Reset and cleared bindings drop every value of the previous run before the new bind.
  sqlite3_reset(sqlite_);
  sqlite3_clear_bindings(sqlite_);
  bindSlots(sqlite_, slots_, parameters, converted_);
  if (isQuery()) {
    // The marks are gathered before the cursor opens, so the first fetch already has the first
    // mark bound.
    if (marks_ != nullptr) startMarkWalks(parameters);
    cursorOpen_ = true;
    return SQL_SUCCESS;
  }
  return runWrite(parameters);
}

// Steps the write once.
int EngineStatement::runWrite(const std::vector<InputValue>& parameters) {
  database_.beginWrite(*table_);
  int rc = sqlite3_step(sqlite_);
  sqlite3_reset(sqlite_);
  // On a key clash, an insert with a revive tries to take over a row marked deleted. If that
  // changes no row, the key belongs to a live row and the original constraint error is reported.
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY && revive_ != nullptr) {
    sqlite3_reset(revive_);
    bindSlots(revive_, reviveSlots_, parameters, reviveConverted_);
    int reviveRc = sqlite3_step(revive_);
    sqlite3_reset(revive_);
    if (reviveRc != SQLITE_DONE) failSqlite(table_->db, reviveRc, "writing to " + table_->name);
    if (sqlite3_changes(table_->db) == 1) return SQL_SUCCESS;
  }
  if (rc != SQLITE_DONE) failSqlite(table_->db, rc, "writing to " + table_->name);
  // An insert always succeeds here. An UPDATE or DELETE that touched no row gives SQL_NO_DATA.
  bool counts = !std::holds_alternative<InsertStatement>(parsed_.statement);
  if (counts && sqlite3_changes(table_->db) == 0) return SQL_NO_DATA;
  return SQL_SUCCESS;
}

// Gathers the distinct marks of the matching rows into a MarkSet on the stack, then binds the
// smallest to the main statement.
void EngineStatement::startMarkWalks(const std::vector<InputValue>& parameters) {
  sqlite3_reset(marks_);
  sqlite3_clear_bindings(marks_);
  bindSlots(marks_, slots_, parameters, marksConverted_, 2);
  // The marks present, gathered in one read of the column, without a sort.
  MarkSet found;
  // The pointer is to a local. The reset and clear below drop it before this function returns.
  int rc = sqlite3_bind_pointer(marks_, 1, &found, kMarkSetType, nullptr);
  if (rc != SQLITE_OK) failSqlite(table_->db, rc, "binding");
  rc = sqlite3_step(marks_);
  sqlite3_reset(marks_);
  sqlite3_clear_bindings(marks_);
  // An aggregate read yields one row, so anything else is a failure.
  if (rc != SQLITE_ROW) failSqlite(table_->db, rc, "reading " + table_->name);
  markValues_ = std::move(found.marks);
  // Without a mark the walk's parameter stays NULL and matches no row.
  nextMark_ = 0;
  if (!markValues_.empty()) sqlite3_bind_int64(sqlite_, static_cast<int>(slots_.size() + 1), markValues_[nextMark_++]);
}

// After the rows run out, fetch keeps returning false. A cursor that was never opened fails with
// 24000.
bool EngineStatement::fetch() {
  if (!cursorOpen_) {
    if (readToEnd_) return false;
    fail("24000", "No cursor is open");
  }
  int rc = sqlite3_step(sqlite_);
  // When one mark's rows are done, the next mark is bound and stepped. With marks {0,2,3}, all
  // rows of 0 come first, then 2, then 3.
  while (rc == SQLITE_DONE && marks_ != nullptr && nextMark_ < markValues_.size()) {
    sqlite3_reset(sqlite_);
    sqlite3_bind_int64(sqlite_, static_cast<int>(slots_.size() + 1), markValues_[nextMark_++]);
    rc = sqlite3_step(sqlite_);
  }
  if (rc == SQLITE_ROW) {
    hasRow_ = true;
    return true;
  }
  // The cursor is closed before a read error is thrown.
  closeCursor();
  if (rc != SQLITE_DONE) failSqlite(table_->db, rc, "reading " + table_->name);
  // Set after closeCursor has cleared it, so the next fetch returns false.
  readToEnd_ = true;
  return false;
}

// Only the cursor state is reset. The plan and bindings stay for the next execute.
void EngineStatement::closeCursor() {
  if (sqlite_ != nullptr) sqlite3_reset(sqlite_);
  cursorOpen_ = false;
  hasRow_ = false;
  readToEnd_ = false;
}

// The returned bytes point into SQLite's memory, valid only until the statement is next stepped,
// reset or finalized.
RowValue EngineStatement::value(int resultColumn) const {
  // The column's value is looked up once and read where it lies: the
  // engine's lock keeps every other call off the connection meanwhile.
  sqlite3_value* stored = sqlite3_column_value(sqlite_, resultColumn);
  RowValue v;
  switch (sqlite3_value_type(stored)) {
    // A NULL value returns the RowValue as constructed.
    case SQLITE_NULL: return v;
    case SQLITE_INTEGER:
      v.isNull = false;
      v.isInteger = true;
      v.integer = sqlite3_value_int64(stored);
      return v;
    case SQLITE_BLOB: {
      v.isNull = false;
      v.isStoredBytes = true;
      const void* data = sqlite3_value_blob(stored);
      int size = sqlite3_value_bytes(stored);
      v.bytes = std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
      return v;
    }
    // Any other stored type is read as its text through sqlite3_value_text.
    default: {
      v.isNull = false;
      const unsigned char* data = sqlite3_value_text(stored);
      int size = sqlite3_value_bytes(stored);
      v.bytes = std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
      return v;
    }
  }
}

}  // namespace kvoe
