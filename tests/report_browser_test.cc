// The period report as payroll staff open it: `trelm demo` writes the report of its run beside
// its database, and a real browser (headless chromium, no network) loads it. Read back from the
// browser's document, the totals table holds the run's totals per concept exactly as `trelm
// export --by concept` gives them (and, once the month before has run, its totals beside
// them), every loan that got no line is listed, and texts from the data that look like markup
// stay text. A screenshot of the demo's report is kept in the build folder
// (build/report-demo.png) for CI.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/number_text.h"

#include "db/connection.h"
#include "import/csv_reader.h"
#include "testing/headless_browser.h"
#include "testing/csv_rows.h"
#include "testing/run_test_support.h"
#include "testing/skip_or_fail.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm {
namespace {

using testing::csv_rows;
using testing::run_trelm;

struct Totals {
    std::int64_t entries = 0;
    base::ExactSum total; // the exact sum of the exported lines
};

// What `trelm export` gives of a period's lines in force: its totals per concept (`--by
// concept`) and the loans that have lines.
struct Exported {
    std::map<std::string, Totals> concepts;
    std::set<std::string> loans;
};

std::string exported(const std::vector<std::string>& args) {
    auto result = run_trelm(args);
    if (result.status != 0) throw std::runtime_error("trelm export failed: " + result.err);
    return result.out;
}

Exported export_of(const std::string& db, const std::string& period) {
    Exported out;
    for (auto& row : csv_rows(exported({"export", "--db", db, "--period", period}))) {
        out.loans.insert(row.at("N_PRESTAMO"));
        Totals& totals = out.concepts[row.at("Concepto")];
        ++totals.entries;
        totals.total.add(std::stod(row.at("Valor")));
    }
    // The totals export gives the same exact sums.
    for (auto& row : csv_rows(exported({"export", "--db", db, "--period", period, "--by", "concept"}))) {
        EXPECT_EQ(std::stoll(row.at("ENTRIES")), out.concepts.at(row.at("Concepto")).entries);
        EXPECT_EQ(std::stod(row.at("TOTAL")), out.concepts.at(row.at("Concepto")).total.value());
    }
    return out;
}

std::set<std::string> every_loan(const std::string& db) {
    auto connection = store::open_database(db, db::OpenMode::read_only);
    auto statement = connection->prepare("SELECT N_PRESTAMO FROM MSP");
    std::set<std::string> loans;
    while (statement->step()) loans.insert(std::get<std::string>(statement->column(0)));
    return loans;
}

// Text as the browser serialises it inside an element, back to the characters.
std::string unescape(std::string text) {
    const std::pair<const char*, const char*> references[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [reference, character] : references)
        for (std::size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1))
            text.replace(at, std::strlen(reference), character);
    return text;
}

// The text of a piece of markup: tags dropped, references resolved.
std::string inner_text(const std::string& markup) {
    std::string out;
    bool in_tag = false;
    for (char c : markup) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) out += c;
    }
    return unescape(out);
}

// The value of attribute name in the opening tag tag, or "" without it.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 3;
    return unescape(tag.substr(start, tag.find('"', start) - start));
}

// The pieces of text between open and close, in order, within [from, to).
std::vector<std::string> elements(const std::string& dom, const std::string& open, const std::string& close, std::size_t from = 0,
                                  std::size_t to = std::string::npos) {
    std::vector<std::string> out;
    for (std::size_t at = dom.find(open, from); at != std::string::npos && at < to; at = dom.find(open, at + 1)) {
        const std::size_t end = dom.find(close, at);
        if (end == std::string::npos) break;
        out.push_back(dom.substr(at, end - at));
    }
    return out;
}

// One row of the totals table as the browser holds it.
struct TotalsRow {
    std::vector<std::string> titles; // the exact values, cell by cell after the label
    std::vector<std::string> texts;  // what the cells show
};

std::map<std::string, TotalsRow> totals_table(const std::string& dom) {
    const std::size_t table = dom.find("<table id=\"totals-table\"");
    const std::size_t end = dom.find("</table>", table);
    std::map<std::string, TotalsRow> rows;
    for (const std::string& tr : elements(dom, "<tr data-concept=", "</tr>", table, end)) {
        const std::string code = attribute(tr.substr(0, tr.find('>')), "data-concept");
        TotalsRow& row = rows[code];
        const std::vector<std::string> cells = elements(tr, "<td", "</td>");
        for (std::size_t i = 1; i < cells.size(); ++i) {
            row.titles.push_back(attribute(cells[i].substr(0, cells[i].find('>')), "title"));
            row.texts.push_back(inner_text(cells[i]));
        }
    }
    return rows;
}

// A shown amount: digits grouped by three with commas, a point and two decimals.
bool shown_for_people(const std::string& text) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point != 3) return false;
    const std::size_t start = text[0] == '-' ? 1 : 0;
    const std::string whole = text.substr(start, point - start);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const bool comma_place = (whole.size() - i) % 4 == 0;
        if (comma_place ? whole[i] != ',' : !std::isdigit(static_cast<unsigned char>(whole[i]))) return false;
    }
    return !whole.empty() && whole[0] != ',';
}

class ReportInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        program_ = testing::find_browser(why);
        if (!program_) testing::skip_or_fail(why);
    }
    testing::HeadlessBrowser browser() const { return testing::HeadlessBrowser(*program_); }

  private:
    std::optional<std::filesystem::path> program_;
};

// Checks that the totals table of dom holds, per concept, the entries and value of run, those
// of before beside them and the difference: the exact values in the tooltips, two decimals
// grouped by thousands in the cells.
void expect_totals(const std::string& dom, const Exported& run, const Exported& before) {
    ASSERT_NE(dom.find("<table id=\"totals-table\""), std::string::npos) << dom.substr(0, 2000);
    const std::map<std::string, TotalsRow> rows = totals_table(dom);
    ASSERT_FALSE(run.concepts.empty());
    Totals all_run, all_before;
    for (const auto& [code, totals] : run.concepts) {
        SCOPED_TRACE("concept " + code);
        ASSERT_EQ(rows.count(code), 1u);
        const TotalsRow& row = rows.at(code);
        ASSERT_EQ(row.titles.size(), 5u);
        const Totals earlier = before.concepts.count(code) ? before.concepts.at(code) : Totals{};
        EXPECT_EQ(std::stoll(row.titles[0]), totals.entries);
        const base::ExactSum exact[] = {totals.total, earlier.total, totals.total - earlier.total};
        EXPECT_EQ(std::stoll(row.titles[2]), earlier.entries);
        for (std::size_t i : {1, 3, 4}) {
            const base::ExactSum& value = exact[i == 1 ? 0 : i == 3 ? 1 : 2];
            EXPECT_EQ(std::stod(row.titles[i]), value.value()); // the exact sum's nearest double
            EXPECT_TRUE(shown_for_people(row.texts[i])) << row.texts[i];
            EXPECT_EQ(row.texts[i], base::money_text(value, 2)); // rounded once
        }
        all_run.entries += totals.entries;
        all_run.total += totals.total;
        all_before.entries += earlier.entries;
        all_before.total += earlier.total;
    }
    EXPECT_EQ(rows.size(), run.concepts.size() + 1); // every concept and the row of all
    ASSERT_EQ(rows.count(""), 1u);
    EXPECT_EQ(std::stoll(rows.at("").titles[0]), all_run.entries);
    EXPECT_EQ(std::stod(rows.at("").titles[1]), all_run.total.value()); // the exact sum of every line
    EXPECT_EQ(rows.at("").texts[1], base::money_text(all_run.total, 2));
    EXPECT_EQ(std::stoll(rows.at("").titles[2]), all_before.entries);
    EXPECT_EQ(std::stod(rows.at("").titles[3]), all_before.total.value());
}

// The loan numbers listed under "Loans without lines" in dom.
std::set<std::string> listed_without_lines(const std::string& dom) {
    const std::size_t section = dom.find("<section id=\"without-lines\"");
    std::set<std::string> listed;
    if (section == std::string::npos) return listed;
    for (const std::string& item : elements(dom, "<li>", "</li>", section, dom.find("</section>", section)))
        EXPECT_TRUE(listed.insert(inner_text(item)).second) << "listed twice: " << inner_text(item);
    return listed;
}

TEST_F(ReportInBrowser, DemoReportHoldsTheRunsTotalsAndEveryLoanWithoutLines) {
    testing::TempDb db("report_demo");
    const std::filesystem::path page = std::filesystem::path(db.path()).replace_extension(".html");
    auto demo = run_trelm({"demo", "--db", db.path()});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("Report of 2024-06: " + page.string() + " "), std::string::npos) << demo.out;
    ASSERT_TRUE(std::filesystem::exists(page));

    // The demo ran 2024-06 alone: nothing beside its totals.
    const Exported run = export_of(db.path(), "2024-06");
    const std::string dom = browser().dump_dom(page);
    expect_totals(dom, run, Exported{});

    // Every loan that got no line, and no other, in the lists of loans without lines.
    std::set<std::string> without_lines;
    for (const std::string& loan : every_loan(db.path()))
        if (run.loans.count(loan) == 0) without_lines.insert(loan);
    ASSERT_FALSE(without_lines.empty());
    EXPECT_EQ(listed_without_lines(dom), without_lines);

    // With 2024-05 run as well, the report of 2024-06 shows its lines beside.
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-05"}).status, 0);
    auto report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--out", page.string()});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string compared = browser().dump_dom(page);
    expect_totals(compared, run, export_of(db.path(), "2024-05"));
    EXPECT_EQ(listed_without_lines(compared), without_lines);

    // What CI keeps: that report as the browser draws it.
    const std::filesystem::path shot = std::filesystem::path(TRELM_ARTIFACT_DIR) / "report-demo.png";
    browser().screenshot(page, shot, 1100, 2400);
    std::filesystem::remove(page);
    const std::string png = testing::read_file(shot);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(png.size(), 50000u) << "the screenshot is nearly empty: " << shot; // a blank page is a few kilobytes
}

TEST_F(ReportInBrowser, TextsThatLookLikeMarkupStayText) {
    testing::TempDb db("report_markup");
    testing::make_demo_db(db.path(), 60);
    // A copy of a loan with lines and of one without (no rate), under numbers that are markup.
    const std::string script_loan = "<script>document.title='changed'</script>";
    const std::string image_loan = "<img src=x onerror=\"document.title='changed'\">&amp;";
    auto copy_loan = [&](const std::string& from, const std::string& to) {
        std::string quoted = to;
        for (std::size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2)) quoted.insert(at, "'");
        for (const char* table : {"MSP", "BALANCES"})
            testing::exec_sql(db.path(), std::string("CREATE TEMP TABLE copy AS SELECT * FROM ") + table + " WHERE N_PRESTAMO = '" + from +
                                             "'; UPDATE copy SET N_PRESTAMO = '" + quoted + "'; INSERT INTO " + table +
                                             " SELECT * FROM copy; DROP TABLE copy");
    };
    copy_loan("P-0000001", script_loan);
    copy_loan("P-0000006", image_loan);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    const std::filesystem::path page = db.path() + ".html";
    auto report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--out", page.string()});
    ASSERT_EQ(report.status, 0) << report.err;

    const std::string dom = browser().dump_dom(page);
    std::filesystem::remove(page);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("<title>Loan deductions 2024-06, run 1</title>"), std::string::npos); // no script changed it
    // Both loans by their numbers as text: in the details (every loan of a small run has one),
    // the image loan among those without lines.
    std::set<std::string> summaries;
    for (const std::string& summary : elements(dom, "<summary>", " <span")) summaries.insert(inner_text(summary));
    EXPECT_EQ(summaries.count(script_loan), 1u);
    EXPECT_EQ(summaries.count(image_loan), 1u);
    EXPECT_EQ(listed_without_lines(dom).count(image_loan), 1u);
}

} // namespace
} // namespace trelm
