#include "payroll/run_codes.h"

#include "base/error.h"
#include "host/vasdor.h"

namespace trelm::payroll {
namespace {

std::string_view without_trailing_blanks(std::string_view codes) {
    const std::size_t end = codes.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : codes.substr(0, end + 1);
}

// The code at position, a blank when the codes are shorter.
char code_at(std::string_view codes, std::size_t position) {
    codes = without_trailing_blanks(codes);
    return position < codes.size() ? codes[position] : ' ';
}

bool is_letter(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

void check_code(const std::string& value, const char* option) {
    const bool one = value.size() == 1 && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z') ||
                                           (value[0] >= '0' && value[0] <= '9'));
    if (!value.empty() && !one)
        throw base::Error(base::ErrorKind::bad_input, std::string(option) + " \"" + value + "\" is not one letter or digit (such as " +
                           (std::string(option) == "--process-type" ? "P" : "F") + ")");
}

} // namespace

bool process_type_is_p(std::string_view codes) { return is_letter(code_at(codes, 0), 'P'); }

bool rate_source_is_f(std::string_view codes) { return is_letter(code_at(codes, 1), 'F'); }

std::string compose_run_codes(const std::string& process_type, const std::string& rate_source) {
    check_code(process_type, "--process-type");
    check_code(rate_source, "--rate-source");
    if (rate_source.empty()) return process_type;
    return (process_type.empty() ? std::string(" ") : process_type) + rate_source;
}

void check_run_codes(const std::string& codes) {
    if (codes.size() >= GLO_TEXT_CAPACITY)
        throw base::Error(base::ErrorKind::bad_input, "--codes \"" + codes + "\" is longer than GLO:STRING holds (" + std::to_string(GLO_TEXT_CAPACITY - 1) +
                           " bytes)");
}

std::string describe_run_codes(std::string_view codes) {
    const char type = code_at(codes, 0), source = code_at(codes, 1);
    std::string out = "process type \"" + std::string(1, type) + "\" (";
    out += process_type_is_p(codes) ? "count, balance and interest base from the loan rows' GLO_ columns; no proration, no iM line"
                                    : "computed from each loan";
    out += "), rate source \"" + std::string(1, source) + "\" (";
    out += rate_source_is_f(codes) ? "an index-linked rate from the loan rows' GLO_TASA" : "index-linked rates from the index table";
    out += ")";
    if (without_trailing_blanks(codes).size() > 2) out += "; the characters after the second are ignored";
    return out;
}

} // namespace trelm::payroll
