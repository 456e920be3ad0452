/*
 * Compares what one call did, a CallRecord, with the HostImage it started from. check_call works
 * out the process type once and hands it to the checks of entries, statements and host data; the
 * trace check does not need it. The first rule that does not hold ends the process through
 * violation, so later code can rely on the rules already passed. check_same_call compares two
 * records with each other instead. Records and REAL values are mostly compared as bytes, so a NaN
 * equals itself and a changed host byte is noticed.
 */
#include "fuzz/invariants.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "calc/field_text.h"
#include "fuzz/checked_index.h"
#include "fuzz/violation.h"

namespace trelm::fuzz {
namespace {

// A field's text as the module reads it: up to the terminator, or the whole field.
using calc::field_text;

template <std::size_t N> bool terminated(const char (&field)[N]) { return std::memchr(field, '\0', N) != nullptr; }

using calc::trim_trailing;

// Compares the whole object, host_NNN bytes included. T must have no padding, which the packed
// records guarantee; an array passed here keeps its type, so sizeof gives its full length.
template <class T> bool same_bytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Unlike ==, this holds for two NaNs with the same bits and tells 0.0 from -0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Process type P: the first character of GLO_STRING, trailing spaces removed, is p or P.
bool process_is_p(const HostImage& image) {
    const std::string_view codes = trim_trailing(field_text(image.string));
    return !codes.empty() && (codes[0] == 'P' || codes[0] == 'p');
}

// One of the four deduction lines as an entry of it must look.
struct LineShape {
    const char* name;
    std::string concept_code; // the configured code cut to 4 characters
    std::string origin;       // the configured origin cut to 3 characters, or empty
    // How the entry's Factor is judged: zero and tasa_s ask for exact bits, while positive accepts
    // any value above 0, because the expected rate is not recomputed here.
    enum class Factor { zero, tasa_s, positive } factor;
};

bool entry_is(const TAB_N_Entry& e, const LineShape& line, const CMP_Record& cmp) {
    // A line with an empty origin matches only an entry whose Origen is empty too.
    if (field_text(e.Concepto) != line.concept_code || field_text(e.Origen) != line.origin) return false;
    switch (line.factor) {
    case LineShape::Factor::zero:
        return same_bits(e.Factor, 0.0);
    case LineShape::Factor::tasa_s:
        return same_bits(e.Factor, cmp.Tasa_S);
    case LineShape::Factor::positive:
        return e.Factor > 0.0;
    }
    return false;
}

// A REAL as it reads back exactly.
std::string number(double value) {
    // 17 significant digits identify a double uniquely; the longest such text, like
    // -1.7976931348623157e+308, has 24 characters and fits.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string describe(const TAB_N_Entry& e) {
    return "{Concepto '" + shown(field_text(e.Concepto)) + "', Valor " + number(e.Valor) + ", Origen '" +
           shown(field_text(e.Origen)) + "', Factor " + number(e.Factor) + "}";
}

void check_entries(const HostImage& image, const CallRecord& call, bool is_P) {
    if (call.entries.size() > 4) violation(std::to_string(call.entries.size()) + " entries appended, at most 4 allowed");
    const CMP_Record& cmp = image.cmp;
    // As the module cuts a text into a field: at most n bytes, never splitting a UTF-8 character.
    auto cut = [](std::string_view text, std::size_t n) {
        // With n = 4, "ABCDE" gives "ABCD", but "ABC" followed by a two-byte character gives
        // "ABC", because byte 4 would split that character.
        return std::string(text.substr(0, TEXT_cut_length(text.data(), text.size(), n)));
    };
    // The array order is the order in which entries must appear, and iM has to stay last for
    // line_count to drop it.
    const LineShape lines[] = {
        {"k", cut(field_text(cmp.Cpto_k), 4), "", LineShape::Factor::zero},
        {"i", cut(field_text(cmp.Cpto_i), 4), cut(field_text(cmp.Origen_i), 3), LineShape::Factor::positive},
        {"S", cut(field_text(cmp.Cpto_S), 4), "", LineShape::Factor::tasa_s},
        {"iM", cut(field_text(cmp.Cpto_iM), 4), cut(field_text(cmp.Origen_iM), 3), LineShape::Factor::positive},
    };
    const std::size_t line_count = is_P ? 3 : 4;
    std::size_t next_line = 0;
    for (std::size_t n = 0; n < call.entries.size(); ++n) {
        const TAB_N_Entry& e = call.entries[n];
        const std::string which = "entry " + std::to_string(n) + " " + describe(e);
        // Written as a negation so that a NaN is refused too; Valor <= 0.0 would let it pass.
        if (!(e.Valor > 0.0)) violation(which + ": value not greater than 0");
        if (!terminated(e.Concepto)) violation(which + ": concept code of more than 4 characters");
        // Needed besides the line match: if the configured code is blank, a blank entry would
        // match its line.
        if (trim_trailing(field_text(e.Concepto)).empty()) violation(which + ": blank concept code");
        if (!terminated(e.Origen)) violation(which + ": origin of more than 3 characters");
        if (!same_bytes(e.host_005, image.entry_buffer.host_005) || !same_bytes(e.host_021, image.entry_buffer.host_021)) {
            violation(which + ": bytes of the entry buffer that the module does not own were changed");
        }
        // The first line after the previous entry's that this entry can be: entries must be a
        // subsequence of k, i, S, iM.
        while (next_line < line_count && !entry_is(e, lines[next_line], cmp)) ++next_line;
        if (next_line == line_count) {
            violation(which + ": not one of the " + (is_P ? "k, i, S" : "k, i, S, iM") +
                      " lines in order after the entries before it");
        }
        ++next_line;
    }
    // Without an attempt the buffer must be as the image gave it. After attempts it must equal the
    // last recorded entry, unless the image makes appends fail or no entry was recorded, when
    // there is no such entry to compare with.
    if (call.append_attempts == 0) {
        if (!same_bytes(call.entry_buffer, image.entry_buffer)) violation("a call that posted nothing changed the entry buffer");
    } else if (!image.fail_queue_append && !call.entries.empty() && !same_bytes(call.entry_buffer, call.entries.back())) {
        violation("the entry buffer does not hold the last posted entry after the call");
    }
}

void check_statements(const HostImage& image, const CallRecord& call, bool is_P) {
    const std::size_t limit = is_P ? 1 : 2;
    if (call.statements.size() > limit) {
        violation(std::to_string(call.statements.size()) + " statements on MNDC, at most " + std::to_string(limit) +
                  (is_P ? " for process type P" : ""));
    }
    const std::string for_i = expected_statement(field_text(image.cmp.Origen_i));
    const std::string for_im = expected_statement(field_text(image.cmp.Origen_iM));
    for (std::size_t n = 0; n < call.statements.size(); ++n) {
        const std::string& st = call.statements[n];
        // A single statement may be for either origin, since the other rate may need none; of two,
        // the first must be for Origen_i and the second for Origen_iM. Process type P accepts only
        // Origen_i.
        const bool may_be_i = n == 0;
        const bool may_be_im = !is_P && (call.statements.size() == 1 || n == 1);
        if (!((may_be_i && st == for_i) || (may_be_im && st == for_im))) {
            violation("statement " + std::to_string(n) + " on MNDC is '" + shown(st) + "'; expected '" +
                      shown(may_be_i ? for_i : for_im) + "'" +
                      (may_be_i && may_be_im ? " or '" + shown(for_im) + "'" : std::string()));
        }
    }
    // Both causes hold for the whole call, so either every statement fails or none does: two
    // statements want two prompts in the first case and none in the second.
    const bool statements_fail = image.fail_set_sql || !image.mndc_table;
    const std::size_t prompts_wanted = statements_fail ? call.statements.size() : 0;
    if (call.prompts.size() != prompts_wanted) {
        violation(std::to_string(call.prompts.size()) + " stop prompts for " + std::to_string(call.statements.size()) +
                  (statements_fail ? " failed" : " successful") + " statements");
    }
    for (const std::string& p : call.prompts) {
        if (p.find(" MNDC ") == std::string::npos) violation("stop prompt '" + shown(p) + "' lacks \" MNDC \"");
    }
}

void check_host_data(const HostImage& image, const CallRecord& call, bool is_P) {
    if (call.rewrite_attempts > 1) violation("the loan row was rewritten " + std::to_string(call.rewrite_attempts) + " times");
    if (is_P && call.rewrite_attempts != 0) violation("process type P rewrote the loan row");
    // Copies, so that VLR_K can be blanked out below without touching the records under check.
    MSP_Record before = image.msp;
    MSP_Record after = call.msp;
    // Must come before VLR_K is zeroed. Attempts are counted, so a rewrite that failed still
    // permits the change.
    if (call.rewrite_attempts == 0 && !same_bits(before.VLR_K, after.VLR_K)) {
        violation("MSP.VLR_K changed without a rewrite of the loan row");
    }
    // With VLR_K equal in both copies, one comparison covers the rest of the record.
    before.VLR_K = 0.0;
    after.VLR_K = 0.0;
    if (!same_bytes(before, after)) violation("a byte of MSP other than VLR_K changed");
    if (!same_bytes(image.cmp, call.cmp)) violation("the CMP record changed");
    if (!same_bytes(image.pcpr, call.pcpr)) violation("the PCPR record changed");
    if (!same_bytes(image.ano, call.ano) || !same_bytes(image.mes, call.mes) || !same_bytes(image.string, call.string) ||
        image.numero != call.numero || !same_bits(image.valores, call.valores) || !same_bits(image.tasa, call.tasa)) {
        violation("a GLO_ global changed");
    }

    using refhost::BalanceKind;
    static constexpr BalanceKind kOrder[] = {BalanceKind::outstanding, BalanceKind::interest_base, BalanceKind::im_base};
    if (is_P && !call.requests.empty()) violation("process type P made a balance request");
    // Also guards the loop below: violation does not return, so n never passes the end of kOrder.
    if (call.requests.size() > 3) violation(std::to_string(call.requests.size()) + " balance requests, at most 3");
    for (std::size_t n = 0; n < call.requests.size(); ++n) {
        // Requests may stop early but not skip a kind: outstanding followed by im_base fails at n
        // = 1, where interest_base is due.
        if (call.requests[n] != kOrder[n]) {
            violation("balance request " + std::to_string(n) + " is " + refhost::balance_kind_name(call.requests[n]) +
                      "; expected " + refhost::balance_kind_name(kOrder[n]));
        }
    }
}

void check_trace(const HostImage& image, const CallRecord& call) {
    if (call.trace_attempts > 10) violation(std::to_string(call.trace_attempts) + " trace lines, at most 10");
    for (const std::string& line : call.trace) {
        if (line.size() != RRU_LINEA_WIDTH) violation("a trace record of " + std::to_string(line.size()) + " bytes");
    }
    // With failing appends the recorded lines may be incomplete, and an empty trace is allowed, so
    // the minimum count and the first line are checked only for a call that did trace.
    if (image.fail_trace_append || call.trace.empty()) return;
    if (call.trace.size() < 3) violation("a traced call wrote " + std::to_string(call.trace.size()) + " lines, at least 3");
    if (!std::string_view(call.trace[0]).starts_with(" INICIA TRELM ")) {
        violation("the first trace line is not T1: '" + shown(trim_trailing(call.trace[0])) + "'");
    }
}

} // namespace

void check_call(const HostImage& image, const CallRecord& call) {
    const bool is_P = process_is_p(image);
    check_entries(image, call, is_P);
    check_statements(image, call, is_P);
    check_host_data(image, call, is_P);
    check_trace(image, call);
}

// Both calls must have started from the same image. CMP, PCPR and the GLO_ values are not compared
// here, because check_call already holds each record to the image.
void check_same_call(const CallRecord& first, const CallRecord& second) {
    // Sizes are compared first so that memcmp stays inside both arrays, and empty lists skip it
    // because their data() may be null. Comparing bytes also covers the host_NNN members and NaN
    // values.
    const bool same_entries =
        first.entries.size() == second.entries.size() &&
        (first.entries.empty() ||
         std::memcmp(first.entries.data(), second.entries.data(), first.entries.size() * sizeof(TAB_N_Entry)) == 0);
    if (!same_entries) violation("a second call from the same state appended other entries");
    if (first.statements != second.statements) violation("a second call from the same state set other statements");
    if (first.prompts != second.prompts) violation("a second call from the same state showed other prompts");
    if (first.trace != second.trace) violation("a second call from the same state wrote other trace lines");
    if (first.requests != second.requests) violation("a second call from the same state made other balance requests");
    if (first.failures != second.failures) violation("a second call from the same state met other host failures");
    if (first.rewrite_attempts != second.rewrite_attempts || !same_bytes(first.msp, second.msp)) {
        violation("a second call from the same state left another loan row");
    }
}

} // namespace trelm::fuzz
