#include "output/report_html.h"

#include <set>
#include <string>

#include "base/hint_text.h"
#include "base/number_text.h"
#include "output/html_text.h"
#include "output/svg_chart.h"
#include "output/text_columns.h"
#include "record/run_store.h"

namespace trelm::output {

// The models printed here.
using namespace payroll;
namespace {

// Screen and print styles. Print: no navigation, tables and charts kept whole on a page,
// table headings repeated, links as plain text, every loan's block open, room to sign.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
body { font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; color: #1d2530; margin: 0 auto; max-width: 1000px; padding: 16px 24px 48px; }
h1 { font-size: 22px; margin: 8px 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 2px solid #2f5d8a; padding-bottom: 2px; }
h3 { font-size: 15px; margin: 16px 0 6px; }
h4 { font-size: 13px; margin: 10px 0 4px; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 8px 0; }
dl.facts dt { color: #56606b; }
dl.facts dd { margin: 0; }
nav { margin: 12px 0; font-size: 13px; }
nav a { margin-right: 12px; }
table { border-collapse: collapse; margin: 6px 0 12px; }
th, td { padding: 3px 10px; border-bottom: 1px solid #d9dee4; text-align: left; vertical-align: top; }
th { background: #eef2f6; font-weight: 600; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tfoot td { font-weight: 600; border-top: 2px solid #8a96a3; white-space: nowrap; }
td.neg { color: #9b2c2c; }
.note { color: #56606b; font-size: 13px; }
.chart { max-width: 100%; height: auto; }
.chart text { font-size: 11px; fill: #1d2530; }
.chart .axis { fill: #56606b; }
.chart .grid { stroke: #e3e7ec; stroke-width: 1; }
.chart .axis-line { stroke: #56606b; stroke-width: 1; }
ul.loans { columns: 6 9em; padding-left: 18px; margin: 4px 0 10px; font-variant-numeric: tabular-nums; }
details { border: 1px solid #d9dee4; border-radius: 4px; margin: 6px 0; padding: 4px 10px; }
details > summary { cursor: pointer; font-weight: 600; }
details:target { border-color: #2f5d8a; box-shadow: 0 0 0 2px #c9d8e8; }
pre { background: #f6f8fa; padding: 6px 8px; overflow-x: auto; font-size: 12px; margin: 4px 0; }
.left-out li { margin: 2px 0; }
.void-banner { border: 3px solid #9b2c2c; color: #7a1f1f; background: #fdf1f1; padding: 10px 14px; margin: 12px 0; font-size: 15px; }
.void-banner strong { font-size: 20px; letter-spacing: 2px; margin-right: 10px; }
table.sign-off { width: 100%; }
table.sign-off th:first-child { width: 9em; }
table.sign-off td { height: 2.2em; }
table.sign-off td.signature { width: 40%; }
@media print {
  /* A closed block shows its summary alone: printed, every block is open. */
  details::details-content { content-visibility: visible; display: contents; }
  details > summary { list-style: none; }
  table.sign-off td { height: 3.6em; border-bottom: 1px solid #1d2530; }
  .void-banner { border-width: 4px; }
  body { max-width: none; padding: 0; font-size: 10pt; }
  nav { display: none; }
  h2, h3, h4, p.note { break-after: avoid; }
  table, figure, svg, .keep { break-inside: avoid; }
  details > summary { break-after: avoid; }
  tr { break-inside: avoid; }
  thead { display: table-header-group; }
  a { color: inherit; text-decoration: none; }
  details { border: none; padding: 0; }
  pre { white-space: pre-wrap; }
}
)css";

std::string text(const std::string& value) { return html_escape(value); }

// A table cell with an amount for people (rounded once to the currency's decimals) and, in
// the tooltip, the nearest double of its exact value, as JSON and CSV carry it.
std::string money_cell(const base::ExactSum& value, int decimals) {
    const std::string shown = base::money_text(value, decimals);
    return std::string("<td class=\"num") + (shown.front() == '-' ? " neg" : "") + "\" title=\"" +
           text(base::plain_decimal(value.value())) + "\">" + shown + "</td>";
}
std::string count_cell(std::int64_t value) {
    return "<td class=\"num\" title=\"" + std::to_string(value) + "\">" + base::grouped(value) + "</td>";
}

class Page {
  public:
    Page(std::ostream& out, const ReportModel& model, const NoLineLoans& no_line_loans)
        : out_(out), m_(model), no_line_loans_(no_line_loans) {
        for (const ReportModel::LoanDetail& detail : m_.details) detailed_.insert(detail.loan);
    }

    void write() {
        out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">\n"
             << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             << kReportGenerator << text(m_.module_version) << "\">\n"
             << "<title>Loan deductions " << text(m_.period.text()) << ", run " << m_.run << (is_void() ? " (VOID)" : "") << "</title>\n"
             << "<style>" << kStyle << page_style() << "</style>\n</head>\n<body>\n";
        header();
        totals();
        loan_type_totals();
        distribution();
        changes();
        without_lines();
        prompts();
        details();
        left_out();
        sign_off();
        out_ << "</body>\n</html>\n";
    }

  private:
    bool is_void() const { return m_.status == payroll::RunStatus::voided; }

    // Each printed page names the period and the run at its foot, with its number. The texts
    // are a period (digits and '-') and a run number, nothing that needs escaping in CSS.
    std::string page_style() const {
        return "@page { margin: 16mm 14mm 18mm;\n"
               "  @bottom-left { content: \"Loan deductions, period " +
               m_.period.text() + ", run " + std::to_string(m_.run) + (is_void() ? " (VOID)" : "") +
               "\"; font-size: 8pt; color: #56606b; }\n"
               "  @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); font-size: 8pt; color: #56606b; } }\n";
    }

    // The loan as a link to its detail block when it has one, else as text.
    std::string loan_ref(const std::string& loan) const {
        if (detailed_.count(loan) == 0) return "<span class=\"loan\">" + text(loan) + "</span>";
        return "<a class=\"loan\" href=\"#" + html_id("loan-", loan) + "\">" + text(loan) + "</a>";
    }

    void header() {
        out_ << "<header>\n<h1>Loan deductions, period " << text(m_.period.text()) << "</h1>\n<dl class=\"facts\" id=\"facts\">\n";
        fact("Run", std::to_string(m_.run) +
                        (m_.status == payroll::RunStatus::complete ? "" : " (" + std::string(payroll::run_status_text(m_.status)) + ")"));
        fact("Run codes", m_.codes.empty() ? "none" : "\"" + m_.codes + "\"");
        fact("Ran", m_.started + " to " + m_.finished + " (UTC)");
        fact("Loans settled", base::grouped(m_.loans));
        fact("Lines posted", base::grouped(m_.entries));
        fact("Compared with", m_.against);
        fact("Module", "trelm " + m_.module_version + " (" + m_.module_path + ")");
        fact("Database", m_.database);
        fact("Report written", m_.written + " (UTC)");
        out_ << "</dl>\n";
        if (is_void()) {
            out_ << "<p class=\"void-banner\" id=\"void\" role=\"alert\"><strong>VOID</strong>This run was voided"
                 << (m_.voided_by.empty() ? "" : " by " + text(m_.voided_by))
                 << (m_.voided.empty() ? "" : " on " + text(m_.voided) + " (UTC)")
                 << ". Reason: " << text(m_.void_reason.empty() ? "not recorded" : m_.void_reason)
                 << ". Its lines are not in force; nothing in this report was posted by a run in force.</p>\n";
        }
        out_ << "</header>\n<nav><a href=\"#totals\">Totals per concept</a><a href=\"#loan-types\">Per loan type</a>"
             << "<a href=\"#distribution\">Deduction per employee</a><a href=\"#changes\">Largest changes</a><a "
                "href=\"#without-lines\">Loans without lines</a>"
             << "<a href=\"#prompts\">Stop prompts</a><a href=\"#loans\">Loans</a>";
        if (!m_.left_out.empty()) out_ << "<a href=\"#left-out\">Left out</a>";
        out_ << "</nav>\n";
    }

    void fact(const std::string& name, const std::string& value) {
        out_ << "<dt>" << text(name) << "</dt><dd>" << text(value) << "</dd>\n";
    }

    void concept_row(const ReportModel::ConceptRow& row, const std::string& label) {
        out_ << "<tr data-concept=\"" << text(row.code) << "\"><td>" << text(label) << "</td>" << count_cell(row.entries)
             << money_cell(row.total, m_.decimals) << count_cell(row.against_entries) << money_cell(row.against_total, m_.decimals)
             << money_cell(row.difference, m_.decimals) << "</tr>\n";
    }

    void totals() {
        out_ << "<section id=\"totals\">\n<h2>Totals per concept</h2>\n"
             << "<p class=\"note\">Run " << m_.run << " beside " << text(m_.against) << ". Difference: this run less the comparison.</p>\n"
             << "<table id=\"totals-table\"><thead><tr><th>Concept</th><th class=\"num\">Entries</th><th class=\"num\">Value</th>"
             << "<th class=\"num\">Entries before</th><th class=\"num\">Value before</th><th "
                "class=\"num\">Difference</th></tr></thead>\n<tbody>\n";
        for (const ReportModel::ConceptRow& row : m_.concepts) concept_row(row, row.code);
        out_ << "</tbody>\n<tfoot>\n";
        concept_row(m_.all, "All concepts");
        out_ << "</tfoot>\n</table>\n<figure class=\"keep\">\n";
        std::vector<BarRow> rows;
        for (const ReportModel::ConceptRow& row : m_.concepts) rows.push_back(BarRow{row.code, {row.total, row.against_total}});
        out_ << bar_chart_svg(rows, {"run " + std::to_string(m_.run), m_.against}, m_.decimals) << "\n</figure>\n</section>\n";
    }

    void loan_type_totals() {
        out_ << "<section id=\"loan-types\">\n<h2>Totals per loan type</h2>\n"
             << "<p class=\"note\">The lines of run " << m_.run << " by the type of their loan and concept"
             << (m_.loan_types_now ? ": the run was made before trelm kept its inputs, so the types are those the loan table holds now"
                                   : ", the type each loan had when the run computed it")
             << ".</p>\n"
             << "<table id=\"loan-types-table\"><thead><tr><th>Loan type</th><th>Concept</th><th class=\"num\">Entries</th>"
             << "<th class=\"num\">Value</th></tr></thead>\n<tbody>\n";
        for (const ReportModel::LoanTypeRow& row : m_.loan_types)
            out_ << "<tr data-loan-type=\"" << text(row.loan_type) << "\" data-concept=\"" << text(row.code) << "\"><td>"
                 << text(row.loan_type.empty() ? (m_.loan_types_now ? "(not in the loan table)" : "(no type)") : row.loan_type)
                 << "</td><td>" << text(row.code) << "</td>" << count_cell(row.entries) << money_cell(row.total, m_.decimals) << "</tr>\n";
        out_ << "</tbody>\n</table>\n</section>\n";
    }

    void distribution() {
        out_ << "<section id=\"distribution\">\n<h2>Deduction per employee</h2>\n<p class=\"note\">" << base::grouped(m_.employees) << " "
             << base::plural(m_.employees, "employee", "employees") << " with lines in run " << m_.run
             << ", by the value of all their lines together.</p>\n";
        if (!m_.histogram.empty()) {
            std::vector<HistogramBin> bins;
            for (const ReportModel::Bin& bin : m_.histogram)
                bins.push_back(HistogramBin{.low = bin.low, .high = bin.high, .count = bin.employees, .open = bin.open});
            out_ << "<figure class=\"keep\">\n" << histogram_svg(bins, {"employee", "employees"}, m_.decimals) << "\n</figure>\n";
        }
        out_ << "</section>\n";
    }

    void changes() {
        out_ << "<section id=\"changes\">\n<h2>Largest changes</h2>\n<p class=\"note\">" << base::grouped(m_.loans_differing) << " "
             << base::plural(m_.loans_differing, "loan has", "loans have") << " lines that differ from " << text(m_.against) << "; the "
             << m_.largest_changes.size() << " largest "
             << base::plural(static_cast<std::int64_t>(m_.largest_changes.size()), "change", "changes") << ":</p>\n";
        if (m_.largest_changes.empty()) {
            out_ << "</section>\n";
            return;
        }
        out_ << "<table id=\"changes-table\"><thead><tr><th>Loan</th><th>Employee</th><th>Change</th><th class=\"num\">Value</th>"
             << "<th class=\"num\">Value before</th><th class=\"num\">Difference</th>" << (m_.moved_named ? "<th>What moved</th>" : "")
             << "</tr></thead>\n<tbody>\n";
        for (const ReportModel::Change& c : m_.largest_changes)
            out_ << "<tr><td>" << loan_ref(c.loan) << "</td><td>" << text(c.employee) << "</td><td>" << text(c.change) << "</td>"
                 << money_cell(c.total, m_.decimals) << money_cell(c.against_total, m_.decimals) << money_cell(c.difference, m_.decimals)
                 << (m_.moved_named ? "<td>" + text(c.moved.empty() ? "no input" : c.moved) + "</td>" : "") << "</tr>\n";
        out_ << "</tbody></table>\n</section>\n";
    }

    void without_lines() {
        out_ << "<section id=\"without-lines\">\n<h2>Loans without lines</h2>\n<p class=\"note\">" << base::grouped(m_.loans_without_lines)
             << " " << base::plural(m_.loans_without_lines, "loan", "loans") << " of run " << m_.run << " got no line.</p>\n";
        for (const ReportModel::NoLineGroup& group : m_.no_line) {
            out_ << "<h3>" << text(group.reason) << ": " << base::grouped(group.loans) << "</h3>\n<ul class=\"loans\" data-reason=\""
                 << text(group.reason) << "\">";
            no_line_loans_(group, [&](const std::string& loan) { out_ << "<li>" << loan_ref(loan) << "</li>"; });
            out_ << "</ul>\n";
        }
        out_ << "</section>\n";
    }

    void prompts() {
        out_ << "<section id=\"prompts\">\n<h2>Stop prompts</h2>\n<p class=\"note\">"
             << base::grouped(static_cast<std::int64_t>(m_.prompts.size())) << " "
             << base::plural(static_cast<std::int64_t>(m_.prompts.size()), "stop prompt was", "stop prompts were") << " shown in run "
             << m_.run << ".</p>\n";
        if (!m_.prompts.empty()) {
            out_ << "<table id=\"prompts-table\"><thead><tr><th>Loan</th><th>Prompt</th></tr></thead>\n<tbody>\n";
            for (const ReportModel::Prompt& p : m_.prompts)
                out_ << "<tr><td>" << loan_ref(p.loan) << "</td><td>" << text(p.text) << "</td></tr>\n";
            out_ << "</tbody></table>\n";
        }
        out_ << "</section>\n";
    }

    void details() {
        out_ << "<section id=\"loans\">\n<h2>Loans</h2>\n<p class=\"note\">Each loan the report names: the lines the run posted, from its "
             << "record, and its call with the trace on, replayed from what the run kept as <code>trelm explain --run</code> replays it "
             << "(nothing was written).</p>\n";
        for (const ReportModel::LoanDetail& d : m_.details) detail(d);
        out_ << "</section>\n";
    }

    void detail(const ReportModel::LoanDetail& d) {
        out_ << "<details id=\"" << html_id("loan-", d.loan) << "\"><summary>" << text(d.loan) << " <span class=\"note\">"
             << (d.employee.empty() ? "" : "employee " + text(d.employee) + ", ")
             << (d.loan_type.empty() ? "" : "loan type " + text(d.loan_type) + "; ") << text(d.why) << "</span></summary>\n";
        if (!d.error.empty()) {
            out_ << "<p>Not settled again: " << text(d.error) << "</p>\n</details>\n";
            return;
        }
        const call::Effects& e = d.effects;
        out_ << "<p class=\"note\">The trace: " << text(d.source) << ".</p>\n";
        if (!d.differences.empty()) {
            out_ << "<p><strong>The call differs from what the run posted:</strong></p>\n<ul>\n";
            for (const std::string& difference : d.differences) out_ << "<li>" << text(difference) << "</li>\n";
            out_ << "</ul>\n";
        }
        out_ << "<h4>Trace</h4>\n<pre>";
        for (const std::string& line : e.rru) out_ << text(line) << "\n";
        out_ << "</pre>\n<h4>Lines posted</h4>\n";
        if (d.posted.empty()) {
            out_ << "<p>none</p>\n";
        } else {
            out_ << "<table class=\"lines\"><thead><tr><th>#</th><th>Concept</th><th class=\"num\">Value</th><th class=\"num\">Exact "
                    "value</th>"
                 << "<th>Origin</th><th class=\"num\">Factor</th></tr></thead><tbody>\n";
            for (const payroll::PostedLine& line : d.posted)
                out_ << "<tr><td>" << line.line_no << "</td><td>" << text(line.concepto) << "</td>" << money_cell(line.valor, m_.decimals)
                     << "<td class=\"num\">" << text(base::plain_decimal(line.valor)) << "</td><td>" << text(line.origen)
                     << "</td><td class=\"num\">" << text(base::plain_decimal(line.factor)) << "</td></tr>\n";
            out_ << "</tbody></table>\n";
        }
        out_ << "<p>Loan row: ";
        if (e.rewritten)
            out_ << "the call writes VLR_K " << text(base::plain_decimal(e.vlr_k)) << " (it read "
                 << text(base::plain_decimal(d.stored_vlr_k)) << ")";
        else
            out_ << "the call leaves it as it is (VLR_K " << text(base::plain_decimal(d.stored_vlr_k)) << ")";
        out_ << "</p>\n<p>Balances asked: ";
        list(e.balance_requests);
        out_ << "</p>\n<p>Index statements:";
        if (e.sql.empty())
            out_ << " none</p>\n";
        else {
            out_ << "</p>\n<pre>";
            for (const std::string& statement : e.sql) out_ << text(statement) << "\n";
            out_ << "</pre>\n";
        }
        out_ << "<p>Prompts: ";
        list(e.prompts);
        out_ << "</p>\n</details>\n";
    }

    void list(const std::vector<std::string>& items) {
        if (items.empty()) out_ << "none";
        for (std::size_t i = 0; i < items.size(); ++i) out_ << (i ? ", " : "") << text(items[i]);
    }

    void left_out() {
        if (m_.left_out.empty()) return;
        out_ << "<section id=\"left-out\">\n<h2>Left out</h2>\n<ul class=\"left-out\">\n";
        for (const std::string& sentence : m_.left_out) out_ << "<li>" << code_spans(sentence) << "</li>\n";
        out_ << "</ul>\n</section>\n";
    }

    // Where the report is signed: who prepared, reviewed and approved it, when, with room
    // for a signature on paper.
    void sign_off() {
        out_ << "<section id=\"sign-off\" class=\"keep\">\n<h2>Sign-off</h2>\n<table class=\"sign-off\"><thead><tr><th></th>"
             << "<th>Name</th><th>Date</th><th>Signature</th></tr></thead>\n<tbody>\n";
        for (const char* role : {"Prepared by", "Reviewed by", "Approved by"})
            out_ << "<tr><th>" << role << "</th><td></td><td></td><td class=\"signature\"></td></tr>\n";
        out_ << "</tbody></table>\n</section>\n";
    }

    // A sentence with the commands it names between backquotes, as HTML: each command in
    // <code>, no backquote left.
    static std::string code_spans(const std::string& sentence) {
        std::string html;
        bool in_code = false;
        std::size_t from = 0;
        for (std::size_t at = sentence.find('`'); at != std::string::npos; at = sentence.find('`', from)) {
            html += text(sentence.substr(from, at - from)) + (in_code ? "</code>" : "<code>");
            in_code = !in_code;
            from = at + 1;
        }
        html += text(sentence.substr(from));
        return in_code ? html + "</code>" : html;
    }

    std::ostream& out_;
    const ReportModel& m_;
    const NoLineLoans& no_line_loans_;
    std::set<std::string> detailed_;
};

} // namespace

void write_report_html(std::ostream& out, const ReportModel& model, const NoLineLoans& no_line_loans) {
    Page(out, model, no_line_loans).write();
}

} // namespace trelm::output
