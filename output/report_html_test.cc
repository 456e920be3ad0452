// The report page of a model made by hand: texts from the data escaped, amounts for people
// with the exact value beside them, loans linked to their detail only when they have one, and
// nothing loaded from outside the page.
#include "output/report_html.h"

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace trelm::output {
namespace {

using namespace payroll;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The loans without lines of hostile_model's one group.
void hostile_no_line_loans(const ReportModel::NoLineGroup& group, const std::function<void(const std::string&)>& each) {
    if (group.kind != NoLineReason::no_rate) return;
    for (const char* loan : {"P-1", "P\"2"}) each(loan);
}

std::string page_of(const ReportModel& model) {
    std::ostringstream out;
    write_report_html(out, model, hostile_no_line_loans);
    return out.str();
}

ReportModel hostile_model() {
    ReportModel m;
    m.period = Period{2024, 6};
    m.run = 7;
    m.codes = "<b>";
    m.database = "postgresql://payroll:***@db/x?a=1&b=2";
    m.module_version = "0.1.0";
    m.against = "2024-05 in force (run 6)";
    m.against_run = 6;
    m.concepts = {{"K01", 3, 1234567.891, 2, 1000.0, 1233567.891}, {"<i>", 1, 0.126, 0, 0.0, 0.126}};
    m.all = {"", 4, 1234568.016, 2, 1000.0, 1233568.016};
    m.largest_changes = {{"<script>alert(1)</script>", "E&1", "changed", 10.0, 20.0, -10.0, "rate"}};
    m.loans_differing = 1;
    m.no_line = {{"no rate found", 2, NoLineReason::no_rate}};
    m.loans_without_lines = 2;
    m.prompts = {{"P-1", "Falla <select> en MNDC"},
                 {"P-3\xE2\x80\xAE"
                  "5.0",
                  "tasa \xE2\x81\xA7"
                  "0.5\xE2\x81\xA9 \xE2\x80\xA8"
                  "fin"}};
    ReportModel::LoanDetail detail;
    detail.loan = "<script>alert(1)</script>";
    detail.why = "largest change";
    detail.effects.rru = {" INICIA TRELM <script>x</script>"};
    detail.effects.tab_n = {{"K01", 706666.6666666666, "", 0.0}};
    detail.effects.rewritten = true;
    detail.effects.vlr_k = 706666.6666666666;
    detail.effects.sql = {"SELECT * FROM MNDC WHERE ORIGEN = 'U<V>R'"};
    m.details = {detail};
    ReportModel::LoanDetail missing;
    missing.loan = "P-1";
    missing.why = "without lines";
    missing.error = "table MSP has no loan N_PRESTAMO 'P-1'";
    m.details.push_back(missing);
    m.left_out = {"9,990 loans <of 10,000> are not listed"};
    return m;
}

TEST(ReportHtml, DataTextsShowAsTextNeverAsMarkup) {
    const std::string page = page_of(hostile_model());
    EXPECT_EQ(count(page, "<script"), 0u);
    EXPECT_EQ(count(page, "<i>"), 0u);
    EXPECT_EQ(count(page, "<b>"), 0u);
    EXPECT_EQ(count(page, "<select>"), 0u);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Falla &lt;select&gt; en MNDC"), std::string::npos);
    EXPECT_NE(page.find(" INICIA TRELM &lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("ORIGEN = &#39;U&lt;V&gt;R&#39;"), std::string::npos);
    EXPECT_NE(page.find("postgresql://payroll:***@db/x?a=1&amp;b=2"), std::string::npos);
    EXPECT_NE(page.find("9,990 loans &lt;of 10,000&gt; are not listed"), std::string::npos);
    EXPECT_NE(page.find("data-reason=\"no rate found\""), std::string::npos);
    EXPECT_NE(page.find("P&quot;2"), std::string::npos);
    // Characters that reorder or break the text around them show as their code points.
    for (const char* reordering : {"\xE2\x80\xAE", "\xE2\x81\xA7", "\xE2\x81\xA9", "\xE2\x80\xA8"}) EXPECT_EQ(count(page, reordering), 0u);
    EXPECT_NE(page.find("P-3\\u202E5.0"), std::string::npos);
    EXPECT_NE(page.find("tasa \\u20670.5\\u2069 \\u2028fin"), std::string::npos);
}

TEST(ReportHtml, AmountsForPeopleWithTheExactValueInTheTooltip) {
    const std::string page = page_of(hostile_model());
    EXPECT_NE(page.find("<td class=\"num\" title=\"1234567.891\">1,234,567.89</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"num\" title=\"0.126\">0.13</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"num neg\" title=\"-10\">-10.00</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"num\" title=\"3\">3</td>"), std::string::npos);
    EXPECT_NE(page.find("706666.6666666666"), std::string::npos); // the exact line value in the detail
}

TEST(ReportHtml, LoansLinkToTheirDetailWhenTheyHaveOne) {
    const std::string page = page_of(hostile_model());
    const std::string id = "loan-_3cscript_3ealert_281_29_3c_2fscript_3e";
    EXPECT_EQ(count(page, "<details id=\"" + id + "\">"), 1u);
    EXPECT_EQ(count(page, "href=\"#" + id + "\""), 1u);                 // from the largest changes
    EXPECT_EQ(count(page, "href=\"#loan-P_2d1\""), 2u);                 // without lines, and its prompt
    EXPECT_EQ(count(page, "<span class=\"loan\">P&quot;2</span>"), 1u); // no detail: no link
    EXPECT_NE(page.find("Not settled again: table MSP has no loan N_PRESTAMO &#39;P-1&#39;"), std::string::npos);
}

TEST(ReportHtml, LoadsNothingFromOutsideThePage) {
    const std::string page = page_of(hostile_model());
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\""), std::string::npos);
    EXPECT_EQ(count(page, " src="), 0u);
    EXPECT_EQ(count(page, "<link"), 0u);
    EXPECT_EQ(count(page, "@import"), 0u);
    EXPECT_EQ(count(page, "url("), 0u);
    // The only addresses in the page are the SVG namespace and the fragments of its own sections.
    EXPECT_EQ(count(page, "http"), count(page, "xmlns=\"http://www.w3.org/2000/svg\"") + count(page, "http-equiv"));
}

} // namespace
} // namespace trelm::output
