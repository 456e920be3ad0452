/*
 * Turns a character stream into records, one per call of next(), by looking one byte ahead and
 * consuming it once its role is known. The bytes of a record go through get(), which keeps the
 * line number, while count_byte() keeps the record's size and throws when it grows too large. Both
 * counters live in the reader, so next() resets the size and notes the starting line before it
 * reads the first field.
 */
#include "import/csv_reader.h"

#include "base/error.h"

namespace trelm::payroll {
namespace {

constexpr int kEof = std::char_traits<char>::eof();

} // namespace

int CsvReader::get() {
    int c = in_.sbumpc();
    if (c == '\n') ++current_line_;
    return c;
}

void CsvReader::count_byte(std::size_t column) {
    // Separating commas are counted as well as field bytes, so a line of nothing but commas meets
    // the limit too instead of growing fields without end. Enclosing quotes and line ends are not
    // counted.
    if (++record_bytes_ > kMaxRecordBytes)
        throw base::Error(base::ErrorKind::bad_input, "line " + std::to_string(record_line_) + ", column " + std::to_string(column) +
                                                          ": the record is longer than " + std::to_string(kMaxRecordBytes >> 20) +
                                                          " MiB; no record of a payroll table is (is this a CSV file?)");
}

void CsvReader::take(std::string& field, char c, std::size_t column) {
    count_byte(column);
    field += c;
}

bool CsvReader::next(std::vector<std::string>& fields) {
    if (!started_) {
        started_ = true;
        // A UTF-8 byte-order mark, as spreadsheet programs write it.
        if (peek() == 0xEF) {
            in_.sbumpc();
            if (in_.sbumpc() != 0xBB || in_.sbumpc() != 0xBF)
                throw base::Error(base::ErrorKind::bad_input,
                                  "line 1, column 1: the file does not start with text (a broken byte-order mark)");
        }
    }
    // Skip empty lines.
    for (;;) {
        int c = peek();
        if (c == '\r') {
            get();
            continue;
        }
        if (c == '\n') {
            get();
            continue;
        }
        // Returns before fields is cleared, so at the end of the input the caller still holds the
        // last record.
        if (c == kEof) return false;
        break;
    }
    fields.clear();
    field_lines_.clear();
    record_line_ = current_line_;
    record_bytes_ = 0;
    std::string field;
    for (;;) {
        field_lines_.push_back(current_line_);
        field.clear();
        int c = peek();
        if (c == '"') {
            get();
            // Newlines inside the quotes move current_line_ on, so the opening line is kept for
            // the error.
            std::size_t quote_line = current_line_;
            for (;;) {
                c = get();
                if (c == kEof)
                    throw base::Error(base::ErrorKind::bad_input, "line " + std::to_string(quote_line) + ", column " +
                                                                      std::to_string(fields.size() + 1) +
                                                                      ": the quoted field is never closed");
                if (c == '"') {
                    if (peek() == '"') {
                        get();
                        take(field, '"', fields.size() + 1);
                        continue;
                    }
                    break;
                }
                take(field, static_cast<char>(c), fields.size() + 1);
            }
            c = peek();
            if (c == '\r') {
                get();
                c = peek();
            }
            if (c != ',' && c != '\n' && c != kEof)
                throw base::Error(base::ErrorKind::bad_input, "line " + std::to_string(current_line_) + ", column " +
                                                                  std::to_string(fields.size() + 1) +
                                                                  ": text after the closing quote of a field");
        } else {
            while (c != ',' && c != '\n' && c != kEof) {
                if (c == '"')
                    throw base::Error(base::ErrorKind::bad_input,
                                      "line " + std::to_string(current_line_) + ", column " + std::to_string(fields.size() + 1) +
                                          ": a quote inside an unquoted field (enclose the field in quotes and double the quote)");
                get();
                // A CR ends the field just before LF or the end of the input: 1\r\n gives 1, but
                // a\rb stays whole. c still holds the CR then, hence the fresh peek() below the
                // loop.
                if (c == '\r' && (peek() == '\n' || peek() == kEof)) break;
                take(field, static_cast<char>(c), fields.size() + 1);
                c = peek();
            }
            c = peek();
        }
        fields.push_back(field);
        if (c == ',') {
            count_byte(fields.size());
            get();
            // A comma promises another field, even an empty one: "a," before a line end gives a
            // and an empty field.
            continue;
        }
        if (c == '\n') get();
        return true;
    }
}

} // namespace trelm::payroll
