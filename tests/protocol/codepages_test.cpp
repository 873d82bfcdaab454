// The protocol vocabulary: every name and token of the three code pages both
// ways, in both flavours, and the lookups' edge cases.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "telvare/protocol/codepages.h"
#include "common/text.h"

namespace {

// The three tables in token order from their first token, written out
// independently of the library's own tables.
struct Table {
  // The code page passed to the lookups as their kind.
  int kind;
  // Token of the first name; the name at index n, counted from 0, has first + n.
  uint16_t first;
  // Names separated by blanks, in token order.
  const char* names;
};

const Table kTables[] = {
    {CODEPAGE_TAG, 0x0A,
     "ADD ALERT ATOMIC COPY DATA DATA_COL DESCRIPTION DATA_ELEM DATA_ID ERROR ERROR_LIST EXECUTE GET "
     "GET_RESULT MAP MAP_ELEM MAP_OP ZANT_MESSAGE OPERATIONS PROPERTY PROPERTY_MAP REFRESH REFRESH_RESULT "
     "REMOVE SEARCH SEARCH_RESULT STAUS STRUCTURED_DATA SYNCHRONIZE UPDATE VECTOR VERSION "
     "RELATION_DATA_BLOCK SUBSET"},
    {CODEPAGE_ATTRIBUTE, 0x0A,
     "archive count data dimensions error format id map mark message message_id name operation "
     "operation_id reply replace return_address size source target type version version_format ID "
     "password unique_id session last_message xml_lang verb data_after data_before max_message_size "
     "sequence client_version"},
    {CODEPAGE_VALUE, 0x8C,
     "user device cumulative unitary zant.operation_not_supported zant.format_not_supported "
     "zant.not_found zant.not_authorized zant.update_conflict zant.already_exists zant.atomic_failed "
     "zant.ok zant.in_progress zant.string zant.short zant.integer zant.real zant.double zant.decimal "
     "zant.date zant.time xml.zant xml.kelvo xml.sorn char int base64 null true false"},
};

// Splits on whitespace; an empty list gives no words.
std::vector<std::string> words(const char* list) {
  std::istringstream in(list);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Converts to the build's tchar flavour, so the token lookups see the text a caller of that build
// would pass.
text::tstring flavoured(const std::string& name) { return text::fromNarrow(name); }

// A null name becomes "(null)", so a missing entry fails the comparison instead of being
// dereferenced.
std::string narrow(const tchar* name) {
  return name == nullptr ? "(null)" : text::toNarrow(text::tstring_view(name));
}

TEST(CodePages, EveryNameAndTokenBothWays) {
  // Checking the counts guards the lists themselves: a dropped or joined word would shift every
  // later token.
  const size_t expectedCounts[] = {34, 35, 30};
  for (size_t t = 0; t < 3; ++t) {
    const Table& table = kTables[t];
    std::vector<std::string> names = words(table.names);
    ASSERT_EQ(names.size(), expectedCounts[t]);
    for (size_t i = 0; i < names.size(); ++i) {
      // For example, SUBSET, the 34th tag, has 0x0A + 33 = 0x2B.
      uint16_t token = static_cast<uint16_t>(table.first + i);
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(narrow(codePageName(table.kind, token)), names[i]);
      // "verb" is the 30th attribute, so token 0x27 names it, but looking that name up gives 0;
      // only "max_verb" finds 0x27.
      uint16_t expectedToken = names[i] == "verb" ? 0 : token;  // written as "max_verb"
      EXPECT_EQ(codePageToken(table.kind, flavoured(names[i]).c_str()), expectedToken);
    }
    // One below the first token and one past the last both give null, so no neighbouring token
    // leaks into a table.
    EXPECT_EQ(codePageName(table.kind, static_cast<uint16_t>(table.first - 1)), nullptr);
    EXPECT_EQ(codePageName(table.kind, static_cast<uint16_t>(table.first + names.size())), nullptr);
  }
}

TEST(CodePages, PerTableLookupsMatchTheKindLookups) {
  EXPECT_EQ(narrow(tagName(TAG_ZANT_MESSAGE)), "ZANT_MESSAGE");
  EXPECT_EQ(narrow(attributeName(ATTR_LAST_MESSAGE)), "last_message");
  EXPECT_EQ(narrow(valueName(VALUE_TRUE)), "true");
  EXPECT_EQ(tagToken(T("RELATION_DATA_BLOCK")), TAG_RELATION_DATA_BLOCK);
  EXPECT_EQ(attributeToken(T("max_verb")), ATTR_VERB);
  EXPECT_EQ(valueToken(T("zant.ok")), VALUE_ZANT_OK);
  // 0x8C is the value table's first token, which lies past the last tag.
  EXPECT_EQ(tagName(0x8C), nullptr);  // a value token is no tag
}

TEST(CodePages, EdgeCases) {
  // The tag table ends at 0x2B. The attribute table has one name more and ends at 0x2C. The value
  // table spans 0x8C to 0xA9.
  EXPECT_EQ(narrow(codePageName(CODEPAGE_TAG, 0x2B)), "SUBSET");
  EXPECT_EQ(codePageName(CODEPAGE_TAG, 0x2C), nullptr);
  EXPECT_EQ(narrow(codePageName(CODEPAGE_ATTRIBUTE, 0x2C)), "client_version");
  EXPECT_EQ(codePageName(CODEPAGE_VALUE, 0x8B), nullptr);
  EXPECT_EQ(codePageName(CODEPAGE_VALUE, 0xAA), nullptr);
  // Kinds outside the three tables, negative ones included, give null.
  EXPECT_EQ(codePageName(3, 0x0A), nullptr);
  EXPECT_EQ(codePageName(-1, 0x0A), nullptr);
  EXPECT_EQ(codePageName(CODEPAGE_TAG, 0), nullptr);

  // Only the low 16 bits of a wider token take part.
  unsigned wide = 0x1000A;
  // 0x1000A becomes 0x000A, the first tag's token.
  EXPECT_EQ(narrow(codePageName(CODEPAGE_TAG, static_cast<uint16_t>(wide))), "ADD");

  EXPECT_EQ(narrow(codePageName(CODEPAGE_ATTRIBUTE, 0x27)), "verb");
  EXPECT_EQ(codePageToken(CODEPAGE_ATTRIBUTE, T("verb")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_ATTRIBUTE, T("max_verb")), 0x27);

  // Token lookups match exactly: another case, a trailing blank or a prefix all give 0, the result
  // for no match.
  EXPECT_EQ(codePageToken(CODEPAGE_TAG, T("add")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_TAG, T("STATUS")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_TAG, T("STAUS")), 0x24);
  // Both spellings are separate attributes: "ID" is the 24th (0x0A + 23 = 0x21) and "id" the 7th
  // (0x0A + 6 = 0x10).
  EXPECT_EQ(codePageToken(CODEPAGE_ATTRIBUTE, T("ID")), 0x21);
  EXPECT_EQ(codePageToken(CODEPAGE_ATTRIBUTE, T("id")), 0x10);
  // "true" is the 29th value, 0x8C + 28 = 0xA8; "zant.ok" is the 12th, 0x8C + 11 = 0x97.
  EXPECT_EQ(codePageToken(CODEPAGE_VALUE, T("true")), 0xA8);
  EXPECT_EQ(codePageToken(CODEPAGE_VALUE, T("True")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_VALUE, T("true ")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_VALUE, T("tru")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_VALUE, T("zant.ok")), 0x97);
  EXPECT_EQ(codePageToken(3, T("ADD")), 0);
  EXPECT_EQ(codePageToken(CODEPAGE_TAG, T("")), 0);
  // An empty string and a null pointer alike give 0.
  EXPECT_EQ(codePageToken(CODEPAGE_TAG, nullptr), 0);
}

TEST(CodePages, LookupsHaveTheTreeLibrarysSignatures) {
  // These assignments compile only while the lookups keep the signatures of the tree library's
  // lookup types.
  CodePageNameLookup name = codePageName;
  CodePageTokenLookup token = codePageToken;
  EXPECT_EQ(token(CODEPAGE_VALUE, name(CODEPAGE_VALUE, VALUE_BASE64)), VALUE_BASE64);
}

}  // namespace
