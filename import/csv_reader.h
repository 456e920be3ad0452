// A reader of comma-separated values (RFC 4180): fields separated by commas, optionally
// enclosed in double quotes, a doubled quote standing for one quote inside them, quoted fields
// spanning lines, records ending in LF or CRLF. A leading UTF-8 byte-order mark is skipped, and
// empty lines are skipped.
//
// Threads: one reader per stream, used by one thread.
#ifndef TRELM_IMPORT_CSV_READER_H
#define TRELM_IMPORT_CSV_READER_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace trelm::payroll {

class CsvReader {
  public:
    // The most bytes one record's fields may hold together. No record of a payroll table
    // comes near it; a file that does (a binary file, /dev/zero) is refused before it fills
    // the memory.
    static constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

    // REQUIRES: in outlives the reader.
    explicit CsvReader(std::istream& in) : in_(*in.rdbuf()) {}

    // Reads the next record into fields (replacing them): true when there was one, false at
    // the end of the input. A malformed record (an unterminated quote, text after a closing
    // quote, more than kMaxRecordBytes) throws a bad-input error "line L, column C: ..." naming where it
    // went wrong.
    bool next(std::vector<std::string>& fields);

    // The line (1-based) on which the last record began.
    std::size_t line() const { return record_line_; }
    // The line on which a field (0-based) of the last record began.
    std::size_t field_line(std::size_t field) const { return field < field_lines_.size() ? field_lines_[field] : record_line_; }

  private:
    int get();
    int peek() { return in_.sgetc(); }
    // Counts one more byte of the record against kMaxRecordBytes; throws a bad-input error past it.
    void count_byte(std::size_t column);
    // Appends c to the field, counting it.
    void take(std::string& field, char c, std::size_t column);

    std::streambuf& in_;
    std::size_t current_line_ = 1;
    std::size_t record_line_ = 0;
    std::vector<std::size_t> field_lines_;
    bool started_ = false;
    std::size_t record_bytes_ = 0;
};

} // namespace trelm::payroll

#endif // TRELM_IMPORT_CSV_READER_H
