// The CSV record reader: see csv_reader.h.
#include "tools/yelmar/csv_reader.h"

#include <unistd.h>

#include <cerrno>

namespace yelmar {

namespace {

// Each read asks for up to 64 KiB.
constexpr size_t kReadBlock = 1 << 16;

enum class FieldState { kStart, kUnquoted, kQuoted, kAfterQuote };

}  // namespace

uint64_t countLineEnds(std::string_view text) {
  uint64_t ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR counts only when no LF follows it, so "a\r\nb\rc\n" has 3 line ends.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++ends;
  }
  return ends;
}

CsvRecordReader::CsvRecordReader(int file, std::vector<bool> quotable, uint64_t lineSize)
    : file_(file), quotable_(std::move(quotable)), lineSize_(lineSize), buffer_(kReadBlock) {}

bool CsvRecordReader::fill() {
  if (failed_ || ended_) return false;
  for (;;) {
    // One successful read refills the whole buffer; a read interrupted by a signal is retried.
    ssize_t n = ::read(file_, buffer_.data(), buffer_.size());
    if (n > 0) {
      at_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    (n < 0 ? failed_ : ended_) = true;
    return false;
  }
}

int CsvRecordReader::next() {
  if (at_ == end_ && !fill()) return failed_ ? kReadError : kEndOfFile;
  // Bytes come from an unsigned char buffer, so they are 0 to 255 and never equal the negative end
  // or error marks.
  return buffer_[at_++];
}

int CsvRecordReader::peek() {
  if (at_ == end_ && !fill()) return failed_ ? kReadError : kEndOfFile;
  return buffer_[at_];
}

CsvRecordReader::Result CsvRecordReader::read(std::vector<CsvField>& fields) {
  // Every call resets all fields, so columns the line never reaches come back empty.
  fields.resize(quotable_.size());
  for (CsvField& field : fields) {
    field.text.clear();
    field.quoted = false;
  }
  uint64_t lineBytes = 0;
  size_t column = 0;
  FieldState state = FieldState::kStart;
  recordLine_ = linesDone_ + 1;
  for (;;) {
    int c = next();
    if (c == kReadError) return Result::kReadFailed;
    if (c == kEndOfFile) {
      if (state == FieldState::kQuoted) return Result::kQuoteNotClosed;
      // A last line without a line end is still a record. Blanks count in lineBytes, so a last
      // line of blanks only is a record of empty fields.
      return lineBytes == 0 ? Result::kEnd : Result::kRecord;
    }
    if (state != FieldState::kQuoted && (c == '\r' || c == '\n')) {
      // LF, CR LF and a CR alone each end a line: of CR LF the LF does.
      if (c == '\r' && peek() == '\n') continue;
      ++linesDone_;
      if (lineBytes == 0) {  // an empty line: the record begins on a later one
        recordLine_ = linesDone_ + 1;
        continue;
      }
      return Result::kRecord;
    }
    // Every byte of the record counts, including blanks and quoted CR and LF: with lineSize 100,
    // the 100th byte gives kLineTooLong.
    if (++lineBytes >= lineSize_) return Result::kLineTooLong;
    if (c == ',' && state != FieldState::kQuoted) {
      // The comma ends its field; one after the last column starts a field too many.
      if (column >= fields.size()) return Result::kExtraField;
      ++column;
      state = FieldState::kStart;
      continue;
    }
    switch (state) {
      case FieldState::kStart:
        if (c == ' ') break;
        if (column >= fields.size()) return Result::kExtraField;
        // In a column that takes no quoted text, a leading double quote is an ordinary character.
        if (c == '"' && quotable_[column]) {
          fields[column].quoted = true;
          state = FieldState::kQuoted;
        } else {
          fields[column].text.push_back(static_cast<char>(c));
          state = FieldState::kUnquoted;
        }
        break;
      case FieldState::kUnquoted:
        fields[column].text.push_back(static_cast<char>(c));
        break;
      case FieldState::kQuoted:
        if (c != '"') {
          // CR and LF inside quotes are counted by the same rule as countLineEnds, so recordLine
          // stays correct for later records.
          if (c == '\n' || (c == '\r' && peek() != '\n')) ++linesDone_;
          fields[column].text.push_back(static_cast<char>(c));
        } else if (peek() == '"') {
          next();
          // The second quote of a doubled pair also counts toward the line size.
          if (++lineBytes >= lineSize_) return Result::kLineTooLong;
          fields[column].text.push_back('"');
        } else {
          state = FieldState::kAfterQuote;
        }
        break;
      case FieldState::kAfterQuote:
        // After the closing quote only blanks are allowed; a comma or line end was already handled
        // before the switch.
        if (c != ' ') return Result::kTextAfterQuote;
        break;
    }
  }
}

}  // namespace yelmar
