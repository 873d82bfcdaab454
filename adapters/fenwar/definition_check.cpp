// The check of a record's definition: see definition_check.h.
#include "adapters/fenwar/definition_check.h"

#include <vector>

#include "common/table_name.h"

namespace fenwar {

namespace {

struct Token {
  enum class Kind { kWord, kQuotedWord, kString, kSymbol } kind = Kind::kSymbol;
  text::tstring text;  // a word, a quoted name without its quotes, or the symbol
};

bool isBlank(tchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isWordStart(tchar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '#' || c == '@';
}

bool isWordCharacter(tchar c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

// The text between the quote at s[at] and its closing quote, a doubled
// quote standing for one; `at` ends past the closing quote. Nothing when the
// quote is not closed.
std::optional<text::tstring> quoted(text::tstring_view s, size_t& at) {
  const tchar quote = s[at++];
  text::tstring inside;
  while (at < s.size()) {
    if (s[at] != quote) {
      inside.push_back(s[at++]);
    } else if (at + 1 < s.size() && s[at + 1] == quote) {
      inside.push_back(quote);
      at += 2;
    } else {
      ++at;
      return inside;
    }
  }
  return std::nullopt;
}

// The tokens of a definition; nothing when it holds a comment ("--" or
// "/*": the engine takes neither, and another reader might hide a
// statement behind one) or an unclosed quote.
std::optional<std::vector<Token>> tokenize(text::tstring_view s) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (true) {
    while (at < s.size() && isBlank(s[at])) ++at;
    if (at == s.size()) return tokens;
    Token token;
    const tchar c = s[at];
    if (isWordStart(c)) {
      size_t start = at;
      while (at < s.size() && isWordCharacter(s[at])) ++at;
      token.kind = Token::Kind::kWord;
      token.text = s.substr(start, at - start);
    } else if (c == '"' || c == '\'') {
      std::optional<text::tstring> inside = quoted(s, at);
      if (!inside) return std::nullopt;
      token.kind = c == '"' ? Token::Kind::kQuotedWord : Token::Kind::kString;
      token.text = std::move(*inside);
    } else {
      const tchar after = at + 1 < s.size() ? s[at + 1] : 0;
      if ((c == '-' && after == '-') || (c == '/' && after == '*')) return std::nullopt;
      token.text = text::tstring(1, c);
      ++at;
    }
    tokens.push_back(std::move(token));
  }
}

// The tokens of one statement: a ';' only as the last token, which is
// dropped. Nothing when the text is not one statement.
std::optional<std::vector<Token>> oneStatement(text::tstring_view createText) {
  std::optional<std::vector<Token>> tokens = tokenize(createText);
  if (!tokens) return std::nullopt;
  auto isSemicolon = [](const Token& t) { return t.kind == Token::Kind::kSymbol && t.text == T(";"); };
  if (!tokens->empty() && isSemicolon(tokens->back())) tokens->pop_back();
  for (const Token& token : *tokens) {
    if (isSemicolon(token)) return std::nullopt;
  }
  return tokens;
}

// A cursor over the tokens of one statement.
class Reader {
 public:
  explicit Reader(const std::vector<Token>& tokens) : tokens_(tokens) {}

  // Takes the next token when it is this keyword (any case).
  bool keyword(text::tstring_view word) {
    if (at_ >= tokens_.size() || tokens_[at_].kind != Token::Kind::kWord) return false;
    if (!text::equalsNoCaseAscii(text::tstring_view(tokens_[at_].text), word)) return false;
    ++at_;
    return true;
  }

  // Takes the next token when it is a name: a word, or a quoted name that
  // the engine takes (a plain identifier's characters).
  std::optional<WrittenTableName> name() {
    if (at_ >= tokens_.size()) return std::nullopt;
    const Token& token = tokens_[at_];
    bool quotedName = token.kind == Token::Kind::kQuotedWord;
    if (token.kind != Token::Kind::kWord && !quotedName) return std::nullopt;
    if (quotedName && !table_name::isPlainIdentifier(text::tstring_view(token.text))) return std::nullopt;
    ++at_;
    return WrittenTableName{token.text, quotedName};
  }

  // Takes the next token when it is this symbol.
  bool symbol(tchar c) {
    if (at_ >= tokens_.size() || tokens_[at_].kind != Token::Kind::kSymbol || tokens_[at_].text[0] != c) return false;
    ++at_;
    return true;
  }

 private:
  const std::vector<Token>& tokens_;
  size_t at_ = 0;
};

}  // namespace

bool isBlankDefinition(text::tstring_view createText) {
  for (tchar c : createText) {
    if (!isBlank(c)) return false;
  }
  return true;
}

bool isOwnTableDefinition(text::tstring_view table, text::tstring_view createText) {
  std::optional<std::vector<Token>> tokens = oneStatement(createText);
  if (!tokens) return false;
  Reader reader(*tokens);
  if (!reader.keyword(T("create")) || !reader.keyword(T("table"))) return false;
  std::optional<WrittenTableName> written = reader.name();
  return written && table_name::names(text::tstring_view(written->name), written->quoted, table) &&
         reader.symbol('(');
}

std::optional<WrittenTableName> indexDefinitionTable(text::tstring_view createText) {
  std::optional<std::vector<Token>> tokens = oneStatement(createText);
  if (!tokens) return std::nullopt;
  Reader reader(*tokens);
  if (!reader.keyword(T("create"))) return std::nullopt;
  reader.keyword(T("unique"));
  if (!reader.keyword(T("index")) || !reader.name() || !reader.keyword(T("on"))) return std::nullopt;
  std::optional<WrittenTableName> table = reader.name();
  if (!table || !reader.symbol('(')) return std::nullopt;
  return table;
}

}  // namespace fenwar
