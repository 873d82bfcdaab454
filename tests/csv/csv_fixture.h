// A scratch folder that is the data source "server" of the table utility
// library, with helpers to run SQL on it, read a table back, write and read
// files, and call the library's export and import with their output
// captured.
#ifndef TELVAR_TESTS_CSV_CSV_FIXTURE_H
#define TELVAR_TESTS_CSV_CSV_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"
#include "tools/yelmar/yelmar.h"

namespace csvtest {

typedef std::optional<std::string> Value;  // nullopt: NULL
typedef std::vector<Value> Row;

// A CSV line as the export should write it, built here field by field: the
// fields joined by ',' and the line ended by CR LF.
inline std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : ",") + fields[i];
  return line + "\r\n";
}

// A text field: in double quotes, every double quote in it written twice.
inline std::string quoted(const std::string& text) {
  std::string field = "\"";
  for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
  return field + "\"";
}

struct Captured {
  int result;
  std::string output;
};

class CsvTest : public ::testing::Test {
 protected:
  CsvTest() {
    ::unsetenv("YELMAR_DATA_SOURCE");
    ::unsetenv("KVOE_DATA_SOURCES");
  }

  // Runs statements on the data source, each with text values bound to its
  // '?' in order (nullopt binds NULL): 8-bit (SQL_C_CHAR), or UTF-16
  // (SQL_C_WCHAR) given here as UTF-8. Fails the test on an engine error.
  void sql(const std::string& text, std::vector<Value> values = {}, SQLSMALLINT cType = SQL_C_CHAR) {
    Connection connection;
    SQLHSTMT statement = connection.statement();
    std::vector<SQLINTEGER> indicators(values.size());
    std::vector<std::u16string> wide(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      void* buffer = values[i] ? values[i]->data() : nullptr;
      indicators[i] = values[i] ? static_cast<SQLINTEGER>(values[i]->size()) : SQL_NULL_DATA;
      if (values[i] && cType == SQL_C_WCHAR) {
        wide[i] = text::utf8ToUtf16(*values[i]);
        buffer = wide[i].data();
        indicators[i] = static_cast<SQLINTEGER>(wide[i].size() * sizeof(char16_t));
      }
      SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, SQL_VARCHAR, 0, 0, buffer,
                       0, &indicators[i]);
    }
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(statement, const_cast<char*>(text.c_str()), KVOE_NTS)) << text;
  }

  // Every row of the table, every value read as text: 8-bit (SQL_C_CHAR),
  // or UTF-16 (SQL_C_WCHAR) given here as UTF-8.
  std::vector<Row> rows(const std::string& table, SQLSMALLINT cType = SQL_C_CHAR) {
    Connection connection;
    SQLHSTMT statement = connection.statement();
    std::string select = "SELECT * FROM " + table;
    std::vector<Row> result;
    if (SQLExecDirect(statement, select.data(), KVOE_NTS) != SQL_SUCCESS) {
      ADD_FAILURE() << "no table " << table;
      return result;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement, &columns);
    while (SQLFetch(statement) == SQL_SUCCESS) {
      Row row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        std::vector<char> buffer(8192);
        SQLINTEGER indicator = 0;
        SQLGetData(statement, c, cType, buffer.data(), static_cast<SQLINTEGER>(buffer.size()), &indicator);
        if (indicator == SQL_NULL_DATA) {
          row.push_back(Value());
        } else if (cType == SQL_C_WCHAR) {
          std::u16string units(static_cast<size_t>(indicator) / 2, u'\0');
          std::memcpy(units.data(), buffer.data(), units.size() * 2);
          row.push_back(Value(text::utf16ToUtf8(units)));
        } else {
          row.push_back(Value(std::string(buffer.data(), indicator)));
        }
      }
      result.push_back(row);
    }
    return result;
  }

  bool tableExists(const std::string& table) {
    Connection connection;
    std::string select = "SELECT * FROM " + table;
    return SQLExecDirect(connection.statement(), select.data(), KVOE_NTS) == SQL_SUCCESS;
  }

  void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Yelmar_Nuvek with a folder text in a buffer of the size the front end
  // gives it.
  Captured exportTable(const std::string& folder, const char* table) {
    std::vector<char> buffer(YELMAR_EXPORT_PATH_SIZE, '\0');
    std::memcpy(buffer.data(), folder.data(), std::min(folder.size(), buffer.size() - 1));
    ::testing::internal::CaptureStdout();
    int result = Yelmar_Nuvek(buffer.data(), table);
    lastFolderText = buffer.data();
    return Captured{result, ::testing::internal::GetCapturedStdout()};
  }

  Captured importTable(const std::string& folder, const char* table) {
    ::testing::internal::CaptureStdout();
    int result = Yelmar_Prisk(folder.c_str(), table);
    return Captured{result, ::testing::internal::GetCapturedStdout()};
  }

  // The folder text as the last export left it.
  std::string lastFolderText;
  ScratchFolder scratch;

 private:
  // A connection to the data source "server" (the scratch folder) with one
  // statement, closed when it goes, so that no test holds a table open.
  class Connection {
   public:
    Connection() {
      SQLAllocEnvVer(&environment_, KVOE_API_VERSION);
      SQLAllocConnectVer(environment_, &connection_, KVOE_API_VERSION);
      char source[] = "server";
      char empty[] = "";
      EXPECT_EQ(SQL_SUCCESS, SQLConnect(connection_, source, KVOE_NTS, empty, KVOE_NTS, empty, KVOE_NTS));
      SQLAllocStmtVer(connection_, &statement_, KVOE_API_VERSION);
    }
    ~Connection() {
      SQLFreeStmt(statement_, SQL_DROP);
      SQLDisconnect(connection_);
      SQLFreeConnect(connection_);
      SQLFreeEnv(environment_);
    }
    SQLHSTMT statement() const { return statement_; }

   private:
    SQLHENV environment_ = 0;
    SQLHDBC connection_ = 0;
    SQLHSTMT statement_ = 0;
  };
};

}  // namespace csvtest

#endif
