// libFuzzer entry point for the CSV reader of `trelm import` (import/csv_reader.h): every
// input is a file's bytes. The reader must end (true records, then false, or a bad-input error
// naming the line and column), never crash, leak or fall into undefined behaviour, keep its
// line numbers in order, and give back what it read when its records are written again with
// every field quoted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "import/csv_reader.h"

namespace {

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "csv_reader_fuzz: %s\n", what.c_str());
    std::abort();
}

// Reads every record of text; false when the reader refused it as bad input.
bool read_all(const std::string& text, std::vector<std::vector<std::string>>& records) {
    std::istringstream in(text);
    trelm::payroll::CsvReader reader(in);
    std::vector<std::string> fields;
    std::size_t last_line = 0;
    try {
        while (reader.next(fields)) {
            if (fields.empty()) violation("a record without fields");
            if (reader.line() < last_line) violation("the record lines go backwards");
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (reader.field_line(i) < reader.line()) violation("a field begins before its record");
            std::size_t bytes = 0;
            for (const std::string& field : fields) bytes += field.size();
            if (bytes + fields.size() - 1 > trelm::payroll::CsvReader::kMaxRecordBytes) violation("a record longer than the reader's limit");
            last_line = reader.line();
            records.push_back(fields);
        }
    } catch (const trelm::base::Error& e) {
        if (e.kind() != trelm::base::ErrorKind::bad_input) violation(std::string("a refusal that is not bad input: ") + e.what());
        if (std::string(e.what()).rfind("line ", 0) != 0) violation(std::string("a refusal that names no line: ") + e.what());
        return false;
    }
    return true;
}

// The records as CSV with every field quoted, quotes doubled.
std::string quoted_csv(const std::vector<std::vector<std::string>>& records) {
    std::string out;
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            out += i ? ",\"" : "\"";
            for (char c : record[i]) out += c == '"' ? "\"\"" : std::string(1, c);
            out += '"';
        }
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::string>> records;
    if (!read_all(text, records)) return 0;
    // An empty record reads back as an empty line, which the reader skips; a record of one
    // empty field is written as "" and reads back as itself.
    std::vector<std::vector<std::string>> again;
    const std::string rewritten = quoted_csv(records);
    if (!read_all(rewritten, again)) violation("the reader refuses what it read, written again");
    if (again != records) violation("the records written again read back otherwise");
    return 0;
}
