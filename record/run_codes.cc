/*
 * Makes, bounds and explains the text of run codes, where a code's place decides its meaning.
 * Named codes are checked one by one and then put in their places, raw codes are checked for
 * length alone, and the description asks calc's reader how the text is read instead of splitting
 * it here.
 */
#include "record/run_codes.h"

#include "base/error.h"
#include "calc/run_codes.h"
#include "host/vasdor.h"

namespace trelm::payroll {
namespace {

// An empty value passes, as a code not given. A blank is refused, so the only blank in a composed
// text is the one compose_run_codes puts in.
void check_code(const std::string& value, const char* option) {
    const bool one = value.size() == 1 &&
                     ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z') || (value[0] >= '0' && value[0] <= '9'));
    if (!value.empty() && !one)
        throw base::Error(base::ErrorKind::bad_input, std::string(option) + " \"" + value + "\" is not one letter or digit (such as " +
                                                          (std::string(option) == "--process-type" ? "P" : "F") + ")");
}

} // namespace

std::string compose_run_codes(const std::string& process_type, const std::string& rate_source) {
    check_code(process_type, "--process-type");
    check_code(rate_source, "--rate-source");
    if (rate_source.empty()) return process_type;
    // "P" and "F" give "PF". Without the blank, a lone "F" would stand first and be read as the
    // process type.
    return (process_type.empty() ? std::string(" ") : process_type) + rate_source;
}

void check_run_codes(const std::string& codes) {
    if (codes.size() >= GLO_TEXT_CAPACITY)
        throw base::Error(base::ErrorKind::bad_input, "--codes \"" + codes + "\" is longer than GLO:STRING holds (" +
                                                          std::to_string(GLO_TEXT_CAPACITY - 1) + " bytes)");
}

std::string describe_run_codes(std::string_view codes) {
    const calc::RunCodes read = calc::read_run_codes(codes);
    std::string out = "process type \"" + std::string(1, read.process_type) + "\" (";
    out += calc::is_process_type_p(read.process_type)
               ? "count, balance and interest base from the loan rows' GLO_ columns; no proration, no iM line"
               : "computed from each loan";
    out += "), rate source \"" + std::string(1, read.rate_source) + "\" (";
    out += calc::is_rate_source_f(read.rate_source) ? "an index-linked rate from the loan rows' GLO_TASA"
                                                    : "index-linked rates from the index table";
    out += ")";
    // Trailing blanks do not count: "PF  " gets no remark, "PFX" does.
    if (calc::trim_trailing(codes).size() > 2) out += "; the characters after the second are ignored";
    return out;
}

} // namespace trelm::payroll
