#include "payroll/replay.h"

#include <algorithm>
#include <cstring>

#include "base/number_text.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"

namespace trelm::payroll {
namespace {

// The key of the trace switch setting that the module reads.
constexpr const char* kTraceSwitch = "MSP:DEBUGTRELM";

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string line_text(const std::string& concept_code, double value, const std::string& origin, double factor) {
    return concept_code + " " + base::plain_decimal(value) + " origin \"" + origin + "\" factor " + base::plain_decimal(factor);
}

} // namespace

namespace {

// The case of the loan as the run called it, but for the index rows, which the caller puts in place.
call::Case case_without_index(const KeptRun& run, const KeptLoan& loan, ReplayTrace trace) {
    call::Case c = loan_case(run.inputs, loan.loan);
    if (trace == ReplayTrace::on) c.settings[kTraceSwitch] = "1";
    return c;
}

} // namespace

call::Case kept_case(const KeptRun& run, const KeptLoan& loan, ReplayTrace trace) {
    call::Case c = case_without_index(run, loan, trace);
    c.mndc = run.index_rows;
    return c;
}

call::Effects replay_loan(const call::Module& module, const KeptRun& run, const KeptLoan& loan, ReplayTrace trace) {
    return RunReplay(module, run).replay(loan, trace);
}

RunReplay::RunReplay(const call::Module& module, const KeptRun& run)
    : module_(module), run_(run), index_(run.index_rows), cached_(index_.backend()) {}

call::Effects RunReplay::replay(const KeptLoan& loan, ReplayTrace trace) {
    const call::Case c = case_without_index(run_, loan, trace);
    LoanHooks hooks; // the run's index rows; the rewrite stays in the host record
    hooks.index = &cached_;
    hooks.on_prompt = [](std::string_view) {};
    call::Effects effects;
    try {
        effects = call_for_loan(module_, c, hooks);
    } catch (...) {
        release_host();
        throw;
    }
    release_host();
    return effects;
}

std::vector<std::string> replay_differences(const std::vector<PostedLine>& posted, const KeptLoan& loan, const call::Effects& replay,
                                            OtherCall other) {
    const std::string done = other == OtherCall::replay ? "replayed " : "today's tables give ";
    const std::string does = other == OtherCall::replay ? "the replay " : "today's tables ";
    std::vector<std::string> differences;
    const std::size_t lines = std::max(posted.size(), replay.tab_n.size());
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string place = "line " + std::to_string(i + 1) + ": ";
        if (i >= posted.size()) {
            const call::PostedEntry& e = replay.tab_n[i];
            differences.push_back(place + "not posted, " + done + line_text(e.Concepto, e.Valor, e.Origen, e.Factor));
            continue;
        }
        const PostedLine& p = posted[i];
        if (i >= replay.tab_n.size()) {
            differences.push_back(place + "posted " + line_text(p.concepto, p.valor, p.origen, p.factor) + ", none " +
                                  (other == OtherCall::replay ? std::string("replayed") : std::string("today")));
            continue;
        }
        const call::PostedEntry& e = replay.tab_n[i];
        if (p.concepto != e.Concepto || !same_bits(p.valor, e.Valor) || p.origen != e.Origen || !same_bits(p.factor, e.Factor))
            differences.push_back(place + "posted " + line_text(p.concepto, p.valor, p.origen, p.factor) + ", " + done +
                                  line_text(e.Concepto, e.Valor, e.Origen, e.Factor));
    }
    if (loan.rewritten != replay.rewritten)
        differences.push_back(std::string("loan row: the run ") + (loan.rewritten ? "rewrote it" : "left it as it was") + ", " + does +
                              (replay.rewritten ? "would rewrite it" : "would leave it"));
    else if (loan.rewritten && !same_bits(loan.vlr_k_written, replay.vlr_k))
        differences.push_back("loan row: the run wrote VLR_K " + base::plain_decimal(loan.vlr_k_written) + ", " + does + "would write " +
                              base::plain_decimal(replay.vlr_k));
    return differences;
}

} // namespace trelm::payroll
