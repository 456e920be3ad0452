#include "tool/run_code_options.h"

#include "base/error.h"
#include "record/run_codes.h"

namespace trelm::tool {

void RunCodeOptions::add_to(CLI::App* command) {
    type_option_ = command->add_option(
        "--process-type", process_type_,
        "Process type, one letter: P takes count, balance and interest base from the loan rows' GLO_ columns; any other: computed");
    source_option_ = command->add_option("--rate-source", rate_source_,
                                         "Rate source, one letter: F takes an index-linked rate from GLO_TASA; any other: the index table");
    command->add_option("--codes", raw_, "Raw run codes for GLO:STRING, as the host passes them (process type, then rate source)")
        ->excludes(type_option_)
        ->excludes(source_option_);
}

std::string RunCodeOptions::codes() const {
    // A code given empty is no code: refused rather than read as "none given".
    if (type_option_->count() > 0 && process_type_.empty())
        throw base::Error(base::ErrorKind::bad_input,
                          "--process-type is empty: give one letter or digit (such as P), or leave the option out");
    if (source_option_->count() > 0 && rate_source_.empty())
        throw base::Error(base::ErrorKind::bad_input,
                          "--rate-source is empty: give one letter or digit (such as F), or leave the option out");
    const bool named = type_option_->count() > 0 || source_option_->count() > 0;
    std::string codes = named ? payroll::compose_run_codes(process_type_, rate_source_) : raw_;
    payroll::check_run_codes(codes);
    return codes;
}

} // namespace trelm::tool
