// The CSV reader: RFC 4180 records, and where a malformed one goes wrong.
#include "import/csv_reader.h"

#include <sstream>

#include <gtest/gtest.h>

#include "base/error.h"

namespace trelm::payroll {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Drains the reader into one list. lines, when given, gets the starting line of each record, taken
// before the following next() overwrites it. An error of the reader passes through to the caller,
// which the malformed cases rely on.
Records read_all(const std::string& text, std::vector<std::size_t>* lines = nullptr) {
    std::istringstream in(text);
    CsvReader reader(in);
    Records records;
    std::vector<std::string> fields;
    while (reader.next(fields)) {
        records.push_back(fields);
        if (lines) lines->push_back(reader.line());
    }
    return records;
}

TEST(CsvReader, ReadsRecordsAsWritten) {
    struct Case {
        const char* input;
        Records expected;
    };
    // In the byte-order mark case the name can follow the mark directly because N is no hex digit
    // and so ends the \xBF escape; a name starting with A to F would be swallowed by it. A line
    // holding just a pair of quotes is a record with one empty field, unlike an empty line, which
    // gives no record.
    const Case cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},                          // no newline at the end
        {"a,,c\n,\n", {{"a", "", "c"}, {"", ""}}},                        // empty fields
        {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},        // comma and quotes inside quotes
        {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},                    // a quoted field across lines
        {"\xEF\xBB\xBFN_PRESTAMO\nL-1\n", {{"N_PRESTAMO"}, {"L-1"}}},     // byte-order mark
        {"a\n\n\nb\n", {{"a"}, {"b"}}},                                   // empty lines skipped
        {" lead , trail \n", {{" lead ", " trail "}}},                    // blanks are data
        {"\"\"\n", {{""}}},                                               // an empty quoted field
        {"a\rb\n", {{"a\rb"}}},                                           // a lone CR is data
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.input), c.expected) << "input: " << c.input;
}

TEST(CsvReader, TellsTheLineEachRecordStartsOn) {
    std::vector<std::size_t> lines;
    read_all("h\n\"a\nb\"\n\nc\n", &lines);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 5}));
}

TEST(CsvReader, NamesLineAndColumnOfAMalformedRecord) {
    struct Case {
        const char* input;
        const char* where;
    };
    const std::size_t limit = CsvReader::kMaxRecordBytes;
    // One byte for x and one for the comma leave limit - 2 for the rest.
    const std::string at_limit = "a,b\nx," + std::string(limit - 2, 'y') + "\nz\n"; // a record of exactly the limit: read
    EXPECT_EQ(read_all(at_limit).size(), 3u);
    const std::string zeros = "a,b\n1," + std::string(limit, '\0');                 // what /dev/zero gives, cut
    // The first limit commas fit; the one after them ends field limit + 1, which is the column
    // 1048577 expected below.
    const std::string commas = "a\n" + std::string(limit + 1, ',');
    const std::string quoted = "a\n\"" + std::string(limit + 1, 'q') + "\"\n";
    const std::string over = "a,b\nx," + std::string(limit - 1, 'y') + "\n";
    const struct {
        // A std::string keeps the NUL bytes of zeros, where a const char* would end at the first.
        std::string input;
        const char* where;
    } cases[] = {
        {"a,b\n1,\"open\n", "line 2, column 2: the quoted field is never closed"},
        {"a,b\n1,\"x\"y\n", "line 2, column 2: text after the closing quote"},
        {"a,b\n1,x\"y\n", "line 2, column 2: a quote inside an unquoted field"},
        {zeros, "line 2, column 2: the record is longer than 1 MiB"},
        {commas, "line 2, column 1048577: the record is longer than 1 MiB"},
        {quoted, "line 2, column 1: the record is longer than 1 MiB"},
        {over, "line 2, column 2: the record is longer than 1 MiB"},
    };
    for (const auto& c : cases) {
        try {
            read_all(c.input);
            ADD_FAILURE() << "no error for input: " << c.input.substr(0, 40);
        } catch (const base::Error& error) {
            // Just a part of the message is compared, so the wording around it can change. The
            // input is cut to 40 characters because some are over a MiB.
            EXPECT_NE(std::string(error.what()).find(c.where), std::string::npos) << "input: " << c.input.substr(0, 40) << "\nmessage: " << error.what();
            EXPECT_EQ(error.kind(), base::ErrorKind::bad_input) << error.what();
        }
    }
}

} // namespace
} // namespace trelm::payroll
