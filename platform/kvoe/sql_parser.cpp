// Tokenizer and recursive-descent parser of the engine's SQL: see
// sql_parser.h. Errors are thrown as KvoeError with the position of the
// offending token in the message.
#include "platform/kvoe/sql_parser.h"

#include "platform/kvoe/kvoe_error.h"
#include "common/text.h"

namespace kvoe {

namespace {

// One lexical unit of the statement text; position is the zero-based offset of its first
// character, which syntaxError reports one-based, and an End token at the text's length closes
// every token list.
struct Token {
  enum class Kind { Word, QuotedWord, Number, String, Symbol, End } kind = Kind::End;
  std::string text;
  size_t position = 0;
};

// Besides letters, the characters _ $ # @ may start a name, so $dirty scans as an ordinary Word
// and the dollar rule is enforced later by identifier.
bool isWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '#' || c == '@';
}
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every grammar error uses SQLSTATE 42601; the offset is shown one-based, so a bad first character
// is reported as position 1.
[[noreturn]] void syntaxError(const std::string& what, size_t position) {
  fail("42601", "Syntax error at position " + std::to_string(position + 1) + ": " + what);
}

// Reads the text between the quote at s[i] and its closing quote; a doubled
// quote inside stands for one. Leaves i past the closing quote.
std::string quotedText(std::string_view s, size_t& i, const char* what) {
  // Works for both quote kinds: for the input 'it''s' the result is it's, with i left just past
  // the final quote; an unterminated run reports the opening quote's position.
  char quote = s[i];
  size_t start = i++;
  std::string text;
  while (true) {
    if (i == s.size()) syntaxError(std::string("unterminated ") + what, start);
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        text.push_back(quote);
        i += 2;
        continue;
      }
      ++i;
      return text;
    }
    text.push_back(s[i++]);
  }
}

// Scans left to right, skipping spaces, tabs and line breaks between tokens, and returns only once
// an End token at s.size() has been added, so the parser can always peek without running off the
// list.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    Token token;
    token.position = i;
    if (i == s.size()) {
      tokens.push_back(token);
      return tokens;
    }
    char c = s[i];
    if (isWordStart(c)) {
      size_t start = i;
      while (i < s.size() && isWordChar(s[i])) ++i;
      token.kind = Token::Kind::Word;
      token.text = std::string(s.substr(start, i - start));
    } else if (c == '"') {
      // A quoted name must still be a well-formed plain name: "abc1" passes, while "", "1a" or "a
      // b" are rejected; it keeps its own kind so tableName can record that it was quoted.
      token.text = quotedText(s, i, "quoted name");
      if (token.text.empty() || !isWordStart(token.text[0])) syntaxError("bad quoted name", token.position);
      for (char k : token.text) {
        if (!isWordChar(k)) syntaxError("bad quoted name", token.position);
      }
      token.kind = Token::Kind::QuotedWord;
    } else if (c == '\'') {
      token.text = quotedText(s, i, "string");
      token.kind = Token::Kind::String;
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      size_t start = i;
      while (i < s.size() && isDigit(s[i])) ++i;
      // At most one fractional part is read, so 1.2.3 scans as 1.2 followed by .3, and a letter
      // ends the number, so 10K scans as the Number 10 and the Word K.
      if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
      }
      token.kind = Token::Kind::Number;
      token.text = std::string(s.substr(start, i - start));
    } else {
      // Two-character operators are tried first so that <= is not split into < and =; near the end
      // of the input substr yields a shorter view that matches none of them.
      static const char* const kTwoCharacter[] = {"<>", "<=", ">=", "!="};
      token.kind = Token::Kind::Symbol;
      for (const char* symbol : kTwoCharacter) {
        if (s.substr(i, 2) == symbol) token.text = symbol;
      }
      if (token.text.empty()) {
        // Any character outside this set and outside the other branches fails here, pointing at
        // that character.
        if (std::string_view("(),;*?=<>-+").find(c) == std::string_view::npos) {
          syntaxError("unexpected character", i);
        }
        token.text = std::string(1, c);
      }
      // Advances by one or two characters, whichever symbol matched.
      i += token.text.size();
    }
    tokens.push_back(std::move(token));
  }
}

class Parser {
 public:
  // The whole text is tokenized up front, so lexical errors are thrown while the Parser is
  // constructed, before any grammar is checked.
  explicit Parser(std::string_view text) : tokens_(tokenize(text)) {}

  // Dispatches on the leading keyword, accepts one optional semicolon and rejects anything else
  // before End; parameterCount is the number of ? markers seen, numbered from 1 in text order.
  ParsedStatement parse() {
    ParsedStatement parsed;
    if (acceptWord("SELECT")) parsed.statement = parseSelect();
    else if (acceptWord("INSERT")) parsed.statement = parseInsert();
    else if (acceptWord("UPDATE")) parsed.statement = parseUpdate();
    else if (acceptWord("DELETE")) parsed.statement = parseDelete();
    else if (acceptWord("CREATE")) parsed.statement = parseCreate();
    else if (acceptWord("DROP")) {
      expectWord("TABLE");
      parsed.statement = DropTableStatement{tableName()};
    } else if (acceptWord("REORG")) {
      expectWord("TABLE");
      ReorgTableStatement reorg{tableName()};
      // Both REORG thresholds are optional from the end: REORG TABLE t 20 sets only
      // minimumFreePercent, and REORG TABLE t 20 4096 also sets minimumFreeBytes to 4096.
      if (peek().kind == Token::Kind::Number) reorg.minimumFreePercent = threshold();
      if (peek().kind == Token::Kind::Number) reorg.minimumFreeBytes = threshold();
      parsed.statement = std::move(reorg);
    } else {
      syntaxError("unknown statement", peek().position);
    }
    acceptSymbol(";");
    if (peek().kind != Token::Kind::End) syntaxError("text after the end of the statement", peek().position);
    parsed.parameterCount = parameterCount_;
    return parsed;
  }

 private:
  // Looking past the end yields the End token, which is always last.
  const Token& peek(size_t ahead = 0) const {
    size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& next() {
    const Token& token = peek();
    // The index never moves past End, so calling next repeatedly at the end keeps returning End.
    if (index_ < tokens_.size() - 1) ++index_;
    return token;
  }
  bool isWord(const Token& token, std::string_view word) const {
    // Keywords match only unquoted words, ignoring ASCII case; a quoted "SELECT" is a QuotedWord
    // and is never taken as a keyword.
    return token.kind == Token::Kind::Word && text::equalsNoCaseAscii<char>(token.text, word);
  }
  bool acceptWord(std::string_view word) {
    if (!isWord(peek(), word)) return false;
    next();
    return true;
  }
  void expectWord(std::string_view word) {
    if (!acceptWord(word)) syntaxError("expected " + std::string(word), peek().position);
  }
  bool acceptSymbol(std::string_view symbol) {
    if (peek().kind != Token::Kind::Symbol || peek().text != symbol) return false;
    next();
    return true;
  }
  void expectSymbol(std::string_view symbol) {
    if (!acceptSymbol(symbol)) syntaxError("expected '" + std::string(symbol) + "'", peek().position);
  }

  // The length limit is checked before the dollar rule; an overlong name fails with SQLSTATE
  // 42622, quoting at most its first 40 characters, and a name starting with $ is accepted only if
  // it equals kDirtyColumn ignoring case.
  std::string identifier(size_t maxLength) {
    const Token& token = peek();
    if (token.kind != Token::Kind::Word && token.kind != Token::Kind::QuotedWord) {
      syntaxError("expected a name", token.position);
    }
    if (token.text.size() > maxLength) {
      fail("42622", "The name " + token.text.substr(0, 40) + " is too long");
    }
    if (token.text[0] == '$' && !sameName(token.text, kDirtyColumn)) {
      syntaxError("unknown name " + token.text, token.position);
    }
    return next().text;
  }
  TableName tableName() {
    // The quoted flag is read before identifier consumes the token.
    bool quoted = peek().kind == Token::Kind::QuotedWord;
    std::string name = identifier(kMaxTableNameLength);
    // Tables may not start with $, which excludes the one dollar name identifier lets through.
    if (name[0] == '$') syntaxError("bad table name", peek().position);
    return TableName{std::move(name), quoted};
  }
  std::string columnName() { return identifier(kMaxIdentifierLength); }

  std::vector<std::string> nameList() {
    std::vector<std::string> names;
    expectSymbol("(");
    do names.push_back(columnName());
    while (acceptSymbol(","));
    expectSymbol(")");
    return names;
  }

  // A value: '?', a string, a number (with an optional sign) or NULL.
  bool tryValue(Operand& operand) {
    const Token& token = peek();
    if (token.kind == Token::Kind::Symbol && token.text == "?") {
      next();
      operand.kind = Operand::Kind::Parameter;
      // Numbering is shared across the whole statement: in UPDATE t SET a = ? WHERE b = ? the
      // markers get 1 and 2.
      operand.parameter = ++parameterCount_;
      return true;
    }
    if (token.kind == Token::Kind::String) {
      operand.kind = Operand::Kind::Text;
      operand.text = next().text;
      return true;
    }
    if (token.kind == Token::Kind::Symbol && (token.text == "-" || token.text == "+") &&
        peek(1).kind == Token::Kind::Number) {
      // The sign arrives as its own Symbol token and is merged with the number: - 5 gives the text
      // -5, + 5 gives 5; a sign not followed by a Number is not a value.
      std::string sign = next().text == "-" ? "-" : "";
      operand.kind = Operand::Kind::Number;
      operand.text = sign + next().text;
      return true;
    }
    if (token.kind == Token::Kind::Number) {
      operand.kind = Operand::Kind::Number;
      operand.text = next().text;
      return true;
    }
    if (isWord(token, "NULL")) {
      next();
      operand.kind = Operand::Kind::Null;
      return true;
    }
    return false;
  }
  Operand value() {
    Operand operand;
    if (!tryValue(operand)) syntaxError("expected a value", peek().position);
    return operand;
  }
  // Values are tried first, so an unquoted NULL becomes a Null operand rather than a column named
  // NULL.
  Operand operand() {
    Operand result;
    if (tryValue(result)) return result;
    result.kind = Operand::Kind::Column;
    result.text = columnName();
    return result;
  }

  // Precedence runs OR, then AND, then NOT and comparisons; depth grows with each parenthesis and
  // NOT, and nesting beyond 64 fails with SQLSTATE 54001, which bounds the recursion.
  std::unique_ptr<Condition> condition(int depth = 0) {
    if (depth > 64) fail("54001", "The statement is too complex");
    return chain(Condition::Kind::Or, "OR", [&] { return conjunction(depth); });
  }
  std::unique_ptr<Condition> conjunction(int depth) {
    return chain(Condition::Kind::And, "AND", [&] { return negation(depth); });
  }
  // Operands joined by the word, grouped from the left.
  template <typename Next>
  std::unique_ptr<Condition> chain(Condition::Kind kind, std::string_view word, Next parseOperand) {
    auto left = parseOperand();
    while (acceptWord(word)) {
      auto node = std::make_unique<Condition>();
      node->kind = kind;
      node->first = std::move(left);
      node->second = parseOperand();
      left = std::move(node);
    }
    return left;
  }
  std::unique_ptr<Condition> negation(int depth) {
    if (acceptWord("NOT")) {
      auto node = std::make_unique<Condition>();
      node->kind = Condition::Kind::Not;
      // NOT applies to the next negation only, so NOT a = 1 AND b = 2 negates just a = 1, and NOT
      // NOT nests two Not nodes.
      node->first = negation(depth + 1);
      return node;
    }
    if (acceptSymbol("(")) {
      auto inner = condition(depth + 1);
      expectSymbol(")");
      return inner;
    }
    auto node = std::make_unique<Condition>();
    node->left = operand();
    if (acceptWord("IS")) {
      node->kind = acceptWord("NOT") ? Condition::Kind::IsNotNull : Condition::Kind::IsNull;
      expectWord("NULL");
      // The whole IS [NOT] NULL clause is read before the left side is checked, so ? IS NULL fails
      // here.
      if (node->left.kind != Operand::Kind::Column) syntaxError("IS NULL needs a column", peek().position);
      return node;
    }
    const Token& op = peek();
    static const char* const kOperators[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
    bool known = false;
    // Each candidate is compared against the whole token, which the tokenizer has already formed
    // from any two-character operator.
    for (const char* candidate : kOperators) known = known || (op.kind == Token::Kind::Symbol && op.text == candidate);
    if (!known) syntaxError("expected a comparison", op.position);
    // != is stored as <> so later stages see a single spelling of inequality.
    node->op = next().text == "!=" ? "<>" : op.text;
    node->right = operand();
    // At least one side must name a column: 1 = 1 is rejected, while ? = price is accepted.
    if (node->left.kind != Operand::Kind::Column && node->right.kind != Operand::Kind::Column) {
      syntaxError("a comparison needs a column", op.position);
    }
    return node;
  }

  SelectStatement parseSelect() {
    SelectStatement select;
    // A star replaces the column list; the two cannot be mixed.
    if (acceptSymbol("*")) {
      select.allColumns = true;
    } else {
      do select.columns.push_back(columnName());
      while (acceptSymbol(","));
    }
    expectWord("FROM");
    select.table = tableName();
    if (acceptWord("WHERE")) select.where = condition();
    if (acceptWord("ORDER")) {
      expectWord("BY");
      do select.orderBy.push_back(orderItem());
      while (acceptSymbol(","));
    }
    return select;
  }
  OrderItem orderItem() {
    OrderItem item;
    item.column = columnName();
    // ASC is optional and leaves descending false.
    if (acceptWord("DESC")) item.descending = true;
    else acceptWord("ASC");
    return item;
  }

  InsertStatement parseInsert() {
    InsertStatement insert;
    expectWord("INTO");
    insert.table = tableName();
    // Without a parenthesised list, insert.columns stays empty.
    if (peek().kind == Token::Kind::Symbol && peek().text == "(") insert.columns = nameList();
    expectWord("VALUES");
    expectSymbol("(");
    // INSERT accepts only values and parameters here, not column references.
    do insert.values.push_back(value());
    while (acceptSymbol(","));
    expectSymbol(")");
    return insert;
  }

  UpdateStatement parseUpdate() {
    UpdateStatement update;
    update.table = tableName();
    expectWord("SET");
    do {
      Assignment assignment;
      assignment.column = columnName();
      expectSymbol("=");
      assignment.value = value();
      update.assignments.push_back(std::move(assignment));
    } while (acceptSymbol(","));
    if (acceptWord("WHERE")) update.where = condition();
    return update;
  }

  DeleteStatement parseDelete() {
    DeleteStatement del;
    expectWord("FROM");
    del.table = tableName();
    if (acceptWord("WHERE")) del.where = condition();
    return del;
  }

  Statement parseCreate() {
    bool unique = acceptWord("UNIQUE");
    // UNIQUE forces the index path, so CREATE UNIQUE TABLE fails with "expected INDEX".
    if (unique || isWord(peek(), "INDEX")) {
      expectWord("INDEX");
      CreateIndexStatement index;
      index.unique = unique;
      index.index = identifier(kMaxIdentifierLength);
      expectWord("ON");
      index.table = tableName();
      expectSymbol("(");
      do index.columns.push_back(orderItem());
      while (acceptSymbol(","));
      expectSymbol(")");
      return index;
    }
    expectWord("TABLE");
    CreateTableStatement create;
    create.table = tableName();
    expectSymbol("(");
    do {
      // A primary key may be declared once, either as a PRIMARY KEY (list) element or on a single
      // column; any second declaration in either form fails.
      if (acceptWord("PRIMARY")) {
        expectWord("KEY");
        if (!create.primaryKey.empty()) syntaxError("a second primary key", peek().position);
        create.primaryKey = nameList();
      } else {
        create.columns.push_back(columnDefinition());
        if (create.columns.back().primaryKey) {
          if (!create.primaryKey.empty()) syntaxError("a second primary key", peek().position);
          create.primaryKey.push_back(create.columns.back().name);
        }
      }
    } while (acceptSymbol(","));
    expectSymbol(")");
    return create;
  }

  // Without parentheses the default is used, unless a length is required, as it is for VARCHAR and
  // VARGRAPHIC; number rejects zero and values above maxLength with SQLSTATE 42611.
  uint32_t lengthArgument(uint32_t defaultLength, uint32_t maxLength, bool required) {
    if (!acceptSymbol("(")) {
      if (required) syntaxError("expected a length", peek().position);
      return defaultLength;
    }
    uint32_t length = number(maxLength);
    expectSymbol(")");
    return length;
  }
  // A whole number of REORG TABLE, at most 18 digits.
  uint64_t threshold() {
    // Reached only when the next token is a Number; eighteen digits is at most 999999999999999999,
    // which stoull reads into a 64-bit value.
    const Token& token = peek();
    if (token.text.size() > 18 || token.text.find('.') != std::string::npos) {
      syntaxError("expected a whole number", token.position);
    }
    return std::stoull(next().text);
  }

  uint32_t number(uint32_t maxValue) {
    const Token& token = peek();
    if (token.kind != Token::Kind::Number || token.text.find('.') != std::string::npos) {
      syntaxError("expected a number", token.position);
    }
    // The ten-digit limit comes first, so stoull only ever parses values that fit in 64 bits; then
    // zero and anything above maxValue fail with 42611.
    if (token.text.size() > 10 || std::stoull(token.text) > maxValue || std::stoull(token.text) == 0) {
      fail("42611", "The length " + token.text.substr(0, 12) + " is not valid");
    }
    // Because the value is at most maxValue, it fits in uint32_t.
    return static_cast<uint32_t>(std::stoul(next().text));
  }

  ColumnDefinition columnDefinition() {
    ColumnDefinition column;
    column.name = columnName();
    // identifier lets $dirty through, so a column definition must refuse it here.
    if (sameName(column.name, kDirtyColumn)) syntaxError("the name $dirty is reserved", peek().position);
    ColumnType& type = column.type;
    // The token is captured before the alternatives consume it, so an unknown type is reported at
    // its own position.
    const Token& word = peek();
    if (acceptWord("CHAR") || acceptWord("CHARACTER")) {
      type.kind = TypeKind::Char;
      type.length = lengthArgument(1, 254, false);
    } else if (acceptWord("VARCHAR")) {
      type.kind = TypeKind::Varchar;
      type.length = lengthArgument(0, 32672, true);
    } else if (acceptWord("GRAPHIC")) {
      type.kind = TypeKind::Graphic;
      type.length = lengthArgument(1, 127, false);
    } else if (acceptWord("VARGRAPHIC")) {
      type.kind = TypeKind::Vargraphic;
      type.length = lengthArgument(0, 16336, true);
    } else if (acceptWord("DECIMAL") || acceptWord("DEC") || acceptWord("NUMERIC")) {
      type.kind = TypeKind::Decimal;
      // Without parentheses the precision is 5; DECIMAL(7,2) gives length 7 and scale 2, and the
      // scale must have at most two digits and must not exceed the precision.
      type.length = 5;
      if (acceptSymbol("(")) {
        type.length = number(31);
        if (acceptSymbol(",")) {
          const Token& scale = peek();
          if (scale.kind != Token::Kind::Number || scale.text.size() > 2 || scale.text.find('.') != std::string::npos ||
              std::stoul(scale.text) > type.length) {
            fail("42611", "The scale is not valid");
          }
          type.scale = static_cast<int16_t>(std::stoul(next().text));
        }
        expectSymbol(")");
      }
    } else if (acceptWord("INTEGER") || acceptWord("INT")) {
      type.kind = TypeKind::Integer;
    } else if (acceptWord("SMALLINT")) {
      type.kind = TypeKind::Smallint;
    } else if (acceptWord("DATE")) {
      type.kind = TypeKind::Date;
    } else if (acceptWord("TIME")) {
      type.kind = TypeKind::Time;
    } else if (acceptWord("TIMESTAMP")) {
      type.kind = TypeKind::Timestamp;
    } else if (acceptWord("BLOB")) {
      type.kind = TypeKind::Blob;
      // The default length is 1 << 20, that is 1048576 bytes.
      type.length = 1 << 20;
      if (acceptSymbol("(")) {
        uint32_t n = number(1u << 30);
        uint64_t length = n;
        // A K or M suffix scans as a name right after the number.
        if (peek().kind == Token::Kind::Word && (isWord(peek(), "K") || isWord(peek(), "M"))) {
          // BLOB(2M) gives 2 × 1048576 = 2097152, as does BLOB(2048K); the product is formed in 64
          // bits, so 2048M, which is 2^31, is caught by the limit below rather than wrapping.
          length *= isWord(next(), "K") ? 1024 : 1024 * 1024;
        }
        if (length > (1u << 30)) fail("42611", "The length is not valid");
        type.length = static_cast<uint32_t>(length);
        expectSymbol(")");
      }
    } else {
      syntaxError("unknown data type", word.position);
    }
    // NOT NULL and PRIMARY KEY may follow the type in either order.
    while (true) {
      if (acceptWord("NOT")) {
        expectWord("NULL");
        column.notNull = true;
      } else if (acceptWord("PRIMARY")) {
        expectWord("KEY");
        column.primaryKey = true;
      } else {
        break;
      }
    }
    return column;
  }

  // Every token of the statement, always ending with End.
  std::vector<Token> tokens_;
  // Position of the next unread token, never past End.
  size_t index_ = 0;
  // Last parameter number handed out; it becomes ParsedStatement::parameterCount.
  int parameterCount_ = 0;
};

}  // namespace

// Compares names ignoring ASCII case only.
bool sameName(std::string_view a, std::string_view b) { return text::equalsNoCaseAscii<char>(a, b); }

// Upper-cases only the ASCII letters a to z, so Abc_1 becomes ABC_1 and every other byte is kept.
std::string nameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return key;
}

// Wraps the name in double quotes and leaves its characters unchanged.
std::string quotedName(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  quoted.append(name);
  quoted.push_back('"');
  return quoted;
}

// Each call builds a fresh Parser, so no parameter count or position carries over between
// statements.
ParsedStatement parseStatement(std::string_view text) { return Parser(text).parse(); }

}  // namespace kvoe
