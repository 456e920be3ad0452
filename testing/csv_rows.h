// The rows of a CSV text, read by the import's own reader, as maps from the header's names to
// the fields: what the tests that read an export or a summary as CSV compare.
#ifndef TRELM_TESTING_CSV_ROWS_H
#define TRELM_TESTING_CSV_ROWS_H

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/csv_reader.h"

namespace trelm::testing {

inline std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
    std::istringstream in(text);
    payroll::CsvReader reader(in);
    std::vector<std::string> header, fields;
    reader.next(header);
    std::vector<std::map<std::string, std::string>> rows;
    while (reader.next(fields)) {
        std::map<std::string, std::string>& row = rows.emplace_back();
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    }
    return rows;
}

} // namespace trelm::testing

#endif
