#include "output/explain_text.h"

#include <algorithm>
#include <cstring>

#include "base/number_text.h"
#include "base/shown_text.h"
#include "call/json_text.h"
#include "output/line_export.h"
#include "output/text_columns.h"

namespace trelm::output {

using payroll::Explanation;
using payroll::InputChange;
using payroll::KeptState;
using payroll::Period;
using payroll::PeriodExplanation;
using payroll::PostedLine;
using payroll::RunExplanation;

namespace {

// A line: its value as people read it (the currency's decimals) and exactly.
void print_line(std::ostream& out, int n, const std::string& code, double value, const std::string& origin, double factor, int decimals) {
    out << "  " << pad_right(std::to_string(n), 3) << pad_right(base::shown_text(code), 9)
        << pad_left(base::money_text(value, decimals), 20) << "  " << pad_right(base::plain_decimal(value), 22)
        << pad_right(base::shown_text(origin), 8) << base::plain_decimal(factor) << "\n";
}

void print_line_heading(std::ostream& out) {
    out << "\n  " << pad_right("#", 3) << pad_right("Concept", 9) << pad_left("Value", 20) << "  " << pad_right("Exact value", 22)
        << pad_right("Origin", 8) << "Factor\n";
}

void print_entries(std::ostream& out, const std::vector<call::PostedEntry>& entries, int decimals) {
    if (entries.empty()) {
        out << " none\n";
        return;
    }
    print_line_heading(out);
    int n = 0;
    for (const call::PostedEntry& entry : entries) print_line(out, ++n, entry.Concepto, entry.Valor, entry.Origen, entry.Factor, decimals);
}

void print_posted(std::ostream& out, const std::vector<PostedLine>& lines, int decimals) {
    if (lines.empty()) {
        out << " none\n";
        return;
    }
    print_line_heading(out);
    for (const PostedLine& line : lines) print_line(out, line.line_no, line.concepto, line.valor, line.origen, line.factor, decimals);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The posted lines and the replayed entries, line by line in two halves, each line marked
// "same" when both halves agree bit for bit.
void print_beside(std::ostream& out, const std::vector<PostedLine>& posted, const std::vector<call::PostedEntry>& replay) {
    if (posted.empty() && replay.empty()) {
        out << " none on either side\n";
        return;
    }
    auto half = [](const std::string& code, double value, const std::string& origin, double factor) {
        return pad_right(base::shown_text(code), 9) + pad_right(base::plain_decimal(value), 22) + pad_right(base::shown_text(origin), 8) +
               pad_right(base::plain_decimal(factor), 8);
    };
    const std::string blank(47, ' ');
    out << "\n  " << pad_right("#", 3) << pad_right("Posted: concept, value, origin, factor", 47) << "| "
        << pad_right("Replayed: concept, value, origin, factor", 47) << "\n";
    for (std::size_t i = 0; i < std::max(posted.size(), replay.size()); ++i) {
        const PostedLine* p = i < posted.size() ? &posted[i] : nullptr;
        const call::PostedEntry* r = i < replay.size() ? &replay[i] : nullptr;
        const bool same = p && r && p->concepto == r->Concepto && same_bits(p->valor, r->Valor) && p->origen == r->Origen &&
                          same_bits(p->factor, r->Factor);
        out << "  " << pad_right(std::to_string(i + 1), 3) << (p ? half(p->concepto, p->valor, p->origen, p->factor) : blank) << "| "
            << (r ? half(r->Concepto, r->Valor, r->Origen, r->Factor) : blank) << (same ? "same" : "DIFFERS") << "\n";
    }
}

void print_call_details(std::ostream& out, const call::Effects& effects) {
    out << "Balances asked:";
    if (effects.balance_requests.empty()) out << " none";
    for (const std::string& request : effects.balance_requests) out << " " << base::shown_text(request);
    out << "\nIndex statements:";
    if (effects.sql.empty()) out << " none";
    out << "\n";
    for (const std::string& statement : effects.sql) out << "  " << base::shown_text(statement) << "\n";
    out << "Prompts:";
    if (effects.prompts.empty()) out << " none";
    out << "\n";
    for (const std::string& prompt : effects.prompts) out << "  " << base::shown_text(prompt) << "\n";
}

void print_trace(std::ostream& out, const call::Effects& effects) {
    for (const std::string& line : effects.rru) out << "  " << base::shown_text(line) << "\n";
}

std::string rewrite_text(bool rewritten, double vlr_k) {
    return rewritten ? "VLR_K " + base::plain_decimal(vlr_k) + " written" : "left as it was";
}

} // namespace

void print_run_explanation(std::ostream& out, const RunExplanation& e) {
    const std::string run = "run " + std::to_string(e.run.id);
    out << "Loan " << base::shown_text(e.loan.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(e.loan.loan.msp.EMPLEADO)
        << ", loan type " << base::shown_text(e.loan.loan.loan_type) << "\n"
        << "Run " << e.run.id << " of period " << e.run.period.text() << " (" << payroll::run_status_text(e.run.status) << "), run codes \""
        << base::shown_text(e.run.codes) << "\", finished " << base::shown_text(e.run.finished) << "\n\n";
    out << "Trace (the call replayed from what " << run << " kept, trace on):\n";
    print_trace(out, e.replay);
    out << "\nLines posted by " << run << " (from its record), beside the replay:";
    print_beside(out, e.posted, e.replay.tab_n);
    out << "\nLoan row: " << run << " " << rewrite_text(e.loan.rewritten, e.loan.vlr_k_written) << "; the replay "
        << rewrite_text(e.replay.rewritten, e.replay.vlr_k) << "\n";
    print_call_details(out, e.replay);
    if (e.differences.empty()) {
        out << "\nThe replay gives exactly what " << run << " posted, bit for bit.\n";
    } else {
        out << "\nFAULT: the replay differs from what " << run << " posted:\n";
        for (const std::string& difference : e.differences) out << "  " << base::shown_text(difference) << "\n";
    }
    out << "Nothing was written to the database.\n";
}

void print_period_explanation(std::ostream& out, const PeriodExplanation& e, const Period& period, const std::string& codes) {
    const Explanation& t = e.today;
    out << "Loan " << base::shown_text(t.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(t.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(t.loan.loan_type) << "\n"
        << "Period " << period.text() << ", run codes \"" << base::shown_text(codes) << "\"\n\n";
    if (!e.in_force) {
        out << "Lines posted: none (no run of " << period.text() << " is in force)\n";
    } else {
        const std::string run = "run " + std::to_string(e.in_force->id);
        out << "Lines posted (" << run << ", in force for " << period.text() << ", run codes \"" << base::shown_text(e.in_force->codes)
            << "\"):";
        print_posted(out, e.posted, t.decimals);
        if (e.kept_loan) out << "Loan row: " << run << " " << rewrite_text(e.kept_loan->rewritten, e.kept_loan->vlr_k_written) << "\n";
        out << "\n";
        if (e.differences.empty()) {
            out << "Today's tables give the same lines" << (e.kept_loan ? " and loan row" : "") << " as " << run << " posted.\n";
        } else {
            out << "Today's tables would give something else than " << run << " posted:\n";
            for (const std::string& difference : e.differences) out << "  " << base::shown_text(difference) << "\n";
        }
        if (e.kept != KeptState::kept) {
            out << "Which inputs changed since cannot be said: " << base::shown_text(not_kept_message(e.in_force->id, e.kept)) << ".\n";
        } else if (!e.kept_loan) {
            out << run << " did not settle this loan.\n";
        } else if (!e.changes.empty()) {
            out << "Inputs changed since " << run << ":\n";
            print_input_changes(out, e.changes);
        } else if (!e.differences.empty()) {
            out << "No input changed since " << run << ".\n";
        }
    }
    out << "\nRecomputed on today's tables (not posted):\n";
    out << "Trace (what the module did, in order):\n";
    print_trace(out, t.effects);
    out << "\nLines of the recomputation:";
    print_entries(out, t.effects.tab_n, t.decimals);
    out << "\nLoan row: a run now would "
        << (t.effects.rewritten ? "write VLR_K " + base::plain_decimal(t.effects.vlr_k) : std::string("leave it as it is")) << " (now "
        << base::plain_decimal(t.loan.msp.VLR_K) << ")\n";
    print_call_details(out, t.effects);
    out << "\nNothing was written to the database.\n";
}

void print_explanation(std::ostream& out, const Explanation& e, const Period& period, const std::string& codes) {
    const call::Effects& effects = e.effects;
    out << "Loan " << base::shown_text(e.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(e.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(e.loan.loan_type) << "\n"
        << "Period " << period.text() << ", run codes \"" << base::shown_text(codes) << "\"\n\n";

    out << "Trace (what the module did, in order):\n";
    for (const std::string& line : effects.rru) out << "  " << base::shown_text(line) << "\n";

    out << "\nLines of this call (computed now on today's tables, not posted):";
    if (effects.tab_n.empty()) {
        out << " none\n";
    } else {
        print_line_heading(out);
        int n = 0;
        for (const call::PostedEntry& entry : effects.tab_n)
            print_line(out, ++n, entry.Concepto, entry.Valor, entry.Origen, entry.Factor, e.decimals);
    }

    out << "\nLoan row: ";
    if (effects.rewritten)
        out << "the run would write VLR_K " << base::plain_decimal(effects.vlr_k) << " (now " << base::plain_decimal(e.loan.msp.VLR_K)
            << ")\n";
    else
        out << "the run would leave it as it is (VLR_K " << base::plain_decimal(e.loan.msp.VLR_K) << ")\n";

    print_call_details(out, effects);
    out << "\nNothing was written to the database.\n";
}

void write_effects_csv(std::ostream& out, const call::Effects& effects) {
    std::string text = "section,item,name,value\n";
    auto row = [&](const std::string& section, const std::string& item, const std::string& name, const nlohmann::ordered_json& value) {
        append_csv_field(text, section);
        text += ',';
        text += item;
        text += ',';
        append_csv_field(text, name);
        text += ',';
        // A number stays a number for the spreadsheet; only a text is guarded.
        if (value.is_string())
            append_csv_field(text, value.get_ref<const std::string&>());
        else
            text += call::json_text(value, call::JsonLayout::one_line);
        text += '\n';
    };
    const nlohmann::ordered_json document = call::effects_to_json(effects);
    for (const auto& [section, value] : document.items()) {
        if (value.is_object()) {
            for (const auto& [name, field] : value.items()) row(section, "", name, field);
            continue;
        }
        std::size_t item = 0;
        for (const auto& entry : value) {
            const std::string place = std::to_string(++item);
            if (!entry.is_object()) {
                row(section, place, "", entry);
                continue;
            }
            for (const auto& [name, field] : entry.items()) row(section, place, name, field);
        }
    }
    out << text;
}

void print_input_changes(std::ostream& out, const std::vector<payroll::InputChange>& changes) {
    for (const payroll::InputChange& change : changes)
        out << "  " << pad_right(std::string(payroll::moved_name(change.moved)), 9) << base::shown_text(change.field) << "  "
            << (change.before.empty() ? "(none)" : base::shown_text(change.before)) << " \u2192 "
            << (change.after.empty() ? "(none)" : base::shown_text(change.after)) << "\n";
}

} // namespace trelm::output
