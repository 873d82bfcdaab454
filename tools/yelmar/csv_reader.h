// Reads the records of a table's CSV file, one row at a time, split into one
// field per column.
//
// A record is one line. Outside quoted text a line ends with LF, CR LF or a
// CR alone (a file written with any of the three conventions reads alike);
// an empty line is skipped, and a last line without its end counts. Lines
// are counted by the same rule inside quoted text, which keeps its CR and LF
// bytes as they are (countLineEnds). At the start of a field
// blanks are skipped. A field of a text column (CHAR, VARCHAR, GRAPHIC,
// VARGRAPHIC) that begins with a double quote is quoted: it runs to its
// closing double quote, two double quotes inside stand for one, and commas,
// CR and LF inside are part of the text. After the closing quote only blanks
// may stand before the comma or the line end. Every other field runs to the
// next comma or the end of the line, its double quotes ordinary characters.
// The comma is consumed with its field, so "7," and "7" are the same record;
// a line with fewer fields than columns leaves the rest empty.
//
// Since a quoted text may hold line ends, a quote that is never closed shows
// in one of two ways: the quoted text runs to the end of the file, or a later
// double quote takes its place as the closing one and is followed by
// something other than blanks, a comma or the line end. Either is a bad
// record (kQuoteNotClosed, kTextAfterQuote), reported at the line where the
// record began.
#ifndef TELVAR_TOOLS_YELMAR_CSV_READER_H
#define TELVAR_TOOLS_YELMAR_CSV_READER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yelmar {

struct CsvField {
  // A quoted field: the text inside the quotes, each doubled quote read as
  // one. Any other field: its bytes from the first that is not a blank up to
  // its comma or the line end.
  std::string text;
  bool quoted = false;
};

// The number of line ends in text, counted as the reader counts them: LF,
// CR LF and a CR alone each count one. The export uses it to name the line
// of a row.
uint64_t countLineEnds(std::string_view text);

class CsvRecordReader {
 public:
  enum class Result {
    kRecord,       // the fields hold the next record
    kEnd,          // no record left
    kLineTooLong,  // the record reached the line size
    kExtraField,      // a field beyond the last column
    kQuoteNotClosed,  // a quoted text runs to the end of the file
    kTextAfterQuote,  // something other than blanks between a closing quote and the comma
    kReadFailed,      // the file could not be read
  };

  // Reads from the open file descriptor (the caller closes it).
  // quotable[i] tells whether column i takes quoted text; a record may hold
  // at most lineSize - 1 bytes, its line end not counted.
  CsvRecordReader(int file, std::vector<bool> quotable, uint64_t lineSize);

  // Reads the next record into fields (resized to the column count).
  Result read(std::vector<CsvField>& fields);

  // The number (from 1) of the line where the record last read began, for
  // messages about it.
  uint64_t recordLine() const { return recordLine_; }

 private:
  static constexpr int kEndOfFile = -1;
  static constexpr int kReadError = -2;

  int next();
  int peek();
  bool fill();

  int file_;
  std::vector<bool> quotable_;
  uint64_t lineSize_;
  std::vector<unsigned char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
  bool ended_ = false;
  uint64_t linesDone_ = 0;  // line ends read so far
  uint64_t recordLine_ = 0;
};

}  // namespace yelmar

#endif
