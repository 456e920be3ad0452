// One figure for each total, wherever it is read: the same period through the run's summary
// (table and JSON), `runs show`, `compare`, `export --by concept`, `export --cents` and the
// report gives, per concept and for all concepts, the exact sum of the posted lines: its
// nearest double where programs read it, the exact sum rounded once to the currency's decimals
// where people read it. The accounting export in cents balances to the cent and tells how far
// it is from the record. The tests run on SQLite and on PostgreSQL (TRELM_PG_URL).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/exact_sum.h"
#include "base/number_text.h"
#include "import/csv_reader.h"
#include "testing/csv_rows.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using base::ExactSum;
using testing::csv_rows;
using testing::run_trelm;
using testing::TempDb;

constexpr const char* kAll = "all";

// Per concept code (and kAll): the exact sum of a run's lines, from its exported lines.
std::map<std::string, ExactSum> exact_totals(const std::string& db, const std::string& run) {
    const testing::RunResult lines = run_trelm({"export", "--db", db, "--run", run, "--format", "json"});
    EXPECT_EQ(lines.status, 0) << lines.err;
    std::map<std::string, ExactSum> totals;
    for (const auto& line : nlohmann::json::parse(lines.out)) {
        totals[line["Concepto"].get<std::string>()].add(line["Valor"].get<double>());
        totals[kAll].add(line["Valor"].get<double>());
    }
    return totals;
}

// The whitespace-separated fields of the table row of a text that begins with "  CODE ".
std::vector<std::string> table_row(const std::string& text, const std::string& code) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  " + code + " ", 0) != 0) continue;
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string field; in >> field;) fields.push_back(field);
        return fields;
    }
    ADD_FAILURE() << "no row " << code << " in:\n" << text;
    return {};
}

// The amount cells of the report's row tagged attribute="code" in the table of id: each cell's
// tooltip (the exact value's nearest double) and text (what people read).
struct Cell {
    std::string title;
    std::string text;
};
std::vector<Cell> report_row(const std::string& html, const std::string& table, const std::string& tag) {
    const std::size_t start = html.find("<table id=\"" + table + "\"");
    const std::size_t row = html.find(tag, start);
    if (start == std::string::npos || row == std::string::npos) {
        ADD_FAILURE() << "no row " << tag << " in table " << table;
        return {};
    }
    const std::size_t end = html.find("</tr>", row);
    std::vector<Cell> cells;
    for (std::size_t at = html.find("<td class=\"num", row); at < end; at = html.find("<td class=\"num", at + 1)) {
        const std::size_t title = html.find("title=\"", at) + 7;
        const std::size_t text = html.find('>', at) + 1;
        cells.push_back(Cell{html.substr(title, html.find('"', title) - title), html.substr(text, html.find("</td>", text) - text)});
    }
    return cells;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

class TotalsAgree : public testing::OnBackend {};

TEST_P(TotalsAgree, EveryOutputGivesOneFigureForEachTotal) {
    TempDb db("totals_agree", GetParam());
    testing::make_demo_db(db.path(), 400);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    testing::exec_sql(db.path(), "UPDATE CMP SET Tasa_i = Tasa_i * 1.07 WHERE TIPO = 'LIBRANZA'");
    const testing::RunResult dry = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--dry-run"});
    const testing::RunResult ran = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json summary = nlohmann::json::parse(ran.out);
    ASSERT_EQ(summary["run"], 2);

    const std::map<std::string, ExactSum> before = exact_totals(db.path(), "1"), after = exact_totals(db.path(), "2");
    ASSERT_GT(after.size(), 4u);
    const testing::RunResult shown = run_trelm({"runs", "show", "2", "--db", db.path()});
    const testing::RunResult shown_json = run_trelm({"runs", "show", "2", "--db", db.path(), "--format", "json"});
    const testing::RunResult compared = run_trelm({"compare", "--db", db.path(), "1", "2", "--limit", "0"});
    const testing::RunResult compared_json = run_trelm({"compare", "--db", db.path(), "1", "2", "--limit", "0", "--format", "json"});
    const testing::RunResult by_concept = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--by", "concept"});
    const testing::RunResult cents = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--by", "concept", "--cents"});
    const testing::RunResult report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--against", "1", "--output", "-"});
    for (const testing::RunResult* r : {&shown, &shown_json, &compared, &compared_json, &by_concept, &cents, &report})
        ASSERT_EQ(r->status, 0) << r->err;

    std::map<std::string, double> json_totals, shown_json_totals, by_concept_totals, cents_exact;
    for (const auto& c : summary["concepts"]) json_totals[c["Concepto"]] = c["total"].get<double>();
    const nlohmann::json shown_document = nlohmann::json::parse(shown_json.out), compare_document = nlohmann::json::parse(compared_json.out);
    for (const auto& c : shown_document["concepts"]) shown_json_totals[c["Concepto"]] = c["total"].get<double>();
    for (const auto& row : csv_rows(by_concept.out)) by_concept_totals[row.at("Concepto")] = number(row.at("TOTAL"));
    for (const auto& row : csv_rows(cents.out)) cents_exact[row.at("Concepto")] = number(row.at("EXACT_TOTAL"));
    std::map<std::string, nlohmann::json> compare_json;
    for (const auto& c : compare_document["concepts"]) compare_json[c["Concepto"]] = c;
    compare_json[kAll] = compare_document["totals"];
    const nlohmann::json in_force = summary["in_force"]["totals"];

    for (const auto& [code, exact] : after) {
        SCOPED_TRACE("concept " + code);
        const ExactSum then = before.count(code) ? before.at(code) : ExactSum();
        const double value = exact.value();
        const std::string people = base::money_text(exact, 2);
        const std::string difference = base::money_text(exact - then, 2);
        // For programs: the exact sum's nearest double, to the bit.
        if (code != kAll) {
            EXPECT_EQ(json_totals.at(code), value);
            EXPECT_EQ(shown_json_totals.at(code), value);
            EXPECT_EQ(by_concept_totals.at(code), value);
            EXPECT_EQ(cents_exact.at(code), value);
        } else {
            EXPECT_EQ(in_force["after"].get<double>(), value);
            EXPECT_EQ(in_force["difference"].get<double>(), (exact - then).value());
        }
        EXPECT_EQ(compare_json.at(code)["after"].get<double>(), value);
        EXPECT_EQ(compare_json.at(code)["before"].get<double>(), then.value());
        EXPECT_EQ(compare_json.at(code)["difference"].get<double>(), (exact - then).value());
        // For people: the exact sum rounded once, the same text everywhere.
        for (const std::string* text : {&dry.out, &shown.out}) {
            const std::vector<std::string> row = table_row(*text, code); // code, entries, total, in force entries, in force total, difference
            ASSERT_EQ(row.size(), 6u);
            EXPECT_EQ(row[2], people);
            EXPECT_EQ(row[4], base::money_text(then, 2));
            EXPECT_EQ(row[5], difference);
        }
        const std::vector<std::string> row = table_row(compared.out, code); // code, entries before, after, total before, after, difference
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[3], base::money_text(then, 2));
        EXPECT_EQ(row[4], people);
        EXPECT_EQ(row[5], difference);
        const std::vector<Cell> cells =
            report_row(report.out, "totals-table", code == kAll ? "<tr data-concept=\"\">" : "<tr data-concept=\"" + code + "\">");
        ASSERT_EQ(cells.size(), 5u); // entries, value, entries before, value before, difference
        EXPECT_EQ(cells[1].text, people);
        EXPECT_EQ(number(cells[1].title), value);
        EXPECT_EQ(cells[3].text, base::money_text(then, 2));
        EXPECT_EQ(cells[4].text, difference);
        EXPECT_EQ(number(cells[4].title), (exact - then).value());
    }

    // The report's totals per loan type are those of `export --by loan-type`.
    const testing::RunResult by_type = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--by", "loan-type"});
    ASSERT_EQ(by_type.status, 0) << by_type.err;
    const auto type_rows = csv_rows(by_type.out);
    ASSERT_FALSE(type_rows.empty());
    for (const auto& row : type_rows) {
        const std::vector<Cell> cells = report_row(report.out, "loan-types-table",
                                                   "<tr data-loan-type=\"" + row.at("TIPO") + "\" data-concept=\"" + row.at("Concepto") + "\">");
        ASSERT_EQ(cells.size(), 2u); // entries, value
        EXPECT_EQ(cells[0].title, row.at("ENTRIES"));
        EXPECT_EQ(number(cells[1].title), number(row.at("TOTAL"))) << row.at("TIPO") << " " << row.at("Concepto");
        EXPECT_EQ(cells[1].text, base::money_text(number(row.at("TOTAL")), 2));
    }
}

// A stored run's totals per loan type are by the type each loan had when the run computed it:
// changing the loan table afterwards changes neither the export nor the report of that run.
TEST_P(TotalsAgree, TotalsPerLoanTypeAreTheRunsOwn) {
    TempDb db("loan_type_kept", GetParam());
    testing::make_demo_db(db.path(), 300);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    auto loan_type_section = [](const std::string& html) {
        const std::size_t start = html.find("<section id=\"loan-types\">");
        return start == std::string::npos ? std::string() : html.substr(start, html.find("</section>", start) - start);
    };
    auto read = [&] {
        const testing::RunResult csv = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "loan-type"});
        const testing::RunResult report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--output", "-", "--quiet"});
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(report.status, 0) << report.err;
        return std::pair(csv.out, loan_type_section(report.out));
    };
    const auto [csv_before, report_before] = read();
    ASSERT_NE(csv_before.find(",LIBRANZA,"), std::string::npos) << csv_before;
    ASSERT_NE(report_before.find("data-loan-type=\"LIBRANZA\""), std::string::npos) << report_before;
    testing::exec_sql(db.path(), "UPDATE MSP SET TIPO = (SELECT MIN(TIPO) FROM CMP WHERE TIPO <> 'LIBRANZA') WHERE TIPO = 'LIBRANZA'");
    const auto [csv_after, report_after] = read();
    EXPECT_EQ(csv_after, csv_before);
    EXPECT_EQ(report_after, report_before);
}

// The payslip feed: one row per employee and concept, in byte order of the employee and then
// the concept, each with the entries and the exact sum of that employee's lines of that
// concept, whatever the order of their loans. Employees are given here so that each one's
// loans lie far apart in loan order, and so that byte order is not the order of letters
// ("E-" < "e-" < "\u00c9-").
TEST_P(TotalsAgree, TotalsPerEmployeeAreTheExactSumsOfTheirLines) {
    TempDb db("employee_totals", GetParam());
    testing::make_demo_db(db.path(), 300);
    testing::exec_sql(db.path(), "UPDATE MSP SET EMPLEADO = CASE substr(N_PRESTAMO, 9, 1) WHEN '1' THEN 'e-1' WHEN '2' THEN '\u00c9-2' "
                                 "ELSE 'E-' || substr(N_PRESTAMO, 9, 1) END");
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    struct Group {
        std::int64_t entries = 0;
        ExactSum exact;
        std::int64_t cents = 0;
    };
    std::map<std::pair<std::string, std::string>, Group> expected; // by employee and concept, in byte order
    const testing::RunResult lines = run_trelm({"export", "--db", db.path(), "--run", "1", "--cents"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    for (const auto& line : csv_rows(lines.out)) {
        Group& group = expected[{line.at("EMPLEADO"), line.at("Concepto")}];
        ++group.entries;
        group.exact.add(number(line.at("Valor")));
        std::string amount = line.at("AMOUNT");
        group.cents += std::stoll(amount.erase(amount.find('.'), 1));
    }
    ASSERT_EQ(expected.begin()->first.first, "E-0");
    ASSERT_EQ(expected.rbegin()->first.first, "\u00c9-2");

    const testing::RunResult csv = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "employee"});
    const testing::RunResult json = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "employee", "--format", "json"});
    const testing::RunResult cents = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "employee", "--cents"});
    for (const testing::RunResult* r : {&csv, &json, &cents}) ASSERT_EQ(r->status, 0) << r->err;
    const auto csv_list = csv_rows(csv.out), cents_list = csv_rows(cents.out);
    const nlohmann::json json_list = nlohmann::json::parse(json.out);
    ASSERT_EQ(csv_list.size(), expected.size());
    ASSERT_EQ(cents_list.size(), expected.size());
    ASSERT_EQ(json_list.size(), expected.size());
    std::size_t i = 0;
    for (const auto& [key, group] : expected) {
        SCOPED_TRACE(key.first + " " + key.second);
        for (const auto* row : {&csv_list[i], &cents_list[i]}) {
            EXPECT_EQ(row->at("EMPLEADO"), key.first);
            EXPECT_EQ(row->at("Concepto"), key.second);
            EXPECT_EQ(row->at("ENTRIES"), std::to_string(group.entries));
        }
        EXPECT_EQ(number(csv_list[i].at("TOTAL")), group.exact.value());
        EXPECT_EQ(cents_list[i].at("TOTAL"), base::units_text(group.cents, 2));
        EXPECT_EQ(number(cents_list[i].at("EXACT_TOTAL")), group.exact.value());
        EXPECT_EQ(json_list[i]["EMPLEADO"], key.first);
        EXPECT_EQ(json_list[i]["Concepto"], key.second);
        EXPECT_EQ(json_list[i]["ENTRIES"], group.entries);
        EXPECT_EQ(json_list[i]["TOTAL"].get<double>(), group.exact.value());
        ++i;
    }

    // One employee alone: its rows and nothing else.
    const testing::RunResult one = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "employee", "--employee", "e-1"});
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> codes, expected_codes;
    for (const auto& row : csv_rows(one.out)) codes.push_back(row.at("EMPLEADO") + " " + row.at("Concepto"));
    for (const auto& [key, group] : expected)
        if (key.first == "e-1") expected_codes.push_back(key.first + " " + key.second);
    EXPECT_EQ(codes, expected_codes);
    EXPECT_FALSE(codes.empty());
}

// A stored total without its remainder (as every run stored before trelm kept exact totals
// holds it) is the sum as the run added it: while the run's lines are kept, every output gives
// their exact sum instead; once they are pruned, the summary says plainly that its totals are
// as added.
TEST_P(TotalsAgree, AStoredTotalWithoutItsRemainderGivesWayToTheLines) {
    TempDb db("totals_as_added", GetParam());
    testing::make_demo_db(db.path(), 300);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    const std::map<std::string, ExactSum> exact = exact_totals(db.path(), "1");
    testing::exec_sql(db.path(), "UPDATE RUN_CONCEPTS SET TOTAL = TOTAL + 0.001, TOTAL_REMAINDER = ''");
    const testing::RunResult shown = run_trelm({"runs", "show", "1", "--db", db.path(), "--format", "json"});
    const testing::RunResult by_concept = run_trelm({"export", "--db", db.path(), "--run", "1", "--by", "concept"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(by_concept.status, 0) << by_concept.err;
    const nlohmann::json document = nlohmann::json::parse(shown.out);
    ASSERT_EQ(document["concepts"].size() + 1, exact.size());
    for (const auto& c : document["concepts"]) EXPECT_EQ(c["total"].get<double>(), exact.at(c["Concepto"]).value()) << c;
    EXPECT_EQ(document["totals_as_added"], nlohmann::json::array());
    for (const auto& row : csv_rows(by_concept.out)) EXPECT_EQ(number(row.at("TOTAL")), exact.at(row.at("Concepto")).value());

    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    ASSERT_EQ(run_trelm({"runs", "prune", "--keep", "1", "--db", db.path(), "--quiet"}).status, 0);
    const testing::RunResult pruned = run_trelm({"runs", "show", "1", "--db", db.path()});
    const testing::RunResult pruned_json = run_trelm({"runs", "show", "1", "--db", db.path(), "--format", "json"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.out.find("The totals of run 1 are as it added them"), std::string::npos) << pruned.out;
    EXPECT_EQ(nlohmann::json::parse(pruned_json.out)["totals_as_added"], nlohmann::json::array({1}));
    const testing::RunResult later = run_trelm({"runs", "show", "2", "--db", db.path()});
    EXPECT_EQ(later.out.find("The totals of run 2 are"), std::string::npos) << later.out; // its own are exact
}

// The lines in cents, each rounded half away from zero on the exact stored value, add up to
// the totals of the cents export and to its control totals (--summary: per concept and for all
// the lines, apart from the data); each difference is the exact total less that.
TEST_P(TotalsAgree, TheCentsExportBalancesToTheCent) {
    TempDb db("cents_balance", GetParam());
    testing::make_demo_db(db.path(), 400);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    const testing::TempFile lines_file("", ".csv"), employee_file("", ".csv");
    const std::string lines_summary = lines_file.path().string(), employee_summary = employee_file.path().string();
    const testing::RunResult lines =
        run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--cents", "--summary", lines_summary});
    const testing::RunResult totals = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--cents", "--by", "concept"});
    const testing::RunResult by_employee = run_trelm(
        {"export", "--db", db.path(), "--period", "2024-06", "--cents", "--by", "employee", "--summary", employee_summary});
    for (const testing::RunResult* r : {&lines, &totals, &by_employee}) ASSERT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(lines.err, "") << "with --summary, the control totals go to the file alone";
    std::map<std::string, std::int64_t> cents;
    std::map<std::string, ExactSum> exact;
    std::int64_t rounded_lines = 0;
    for (const auto& row : csv_rows(lines.out)) {
        const double value = number(row.at("Valor"));
        std::string amount = row.at("AMOUNT");
        // The rounding of each line: the exact value of the double rounded once.
        std::string expected = base::money_text(value, 2);
        expected.erase(std::remove(expected.begin(), expected.end(), ','), expected.end());
        EXPECT_EQ(amount, expected) << row.at("N_PRESTAMO") << " line " << row.at("LINE_NO");
        rounded_lines += amount != row.at("Valor");
        amount.erase(amount.find('.'), 1);
        for (const std::string& code : {row.at("Concepto"), std::string(kAll)}) {
            cents[code] += std::stoll(amount);
            exact[code].add(value);
        }
    }
    EXPECT_GT(rounded_lines, 0) << "no line needed rounding: the test shows nothing";
    // Each row checked: the journal balances to the cent, and says how far it is from the record.
    auto check = [&](const std::string& code, const std::map<std::string, std::string>& row) {
        SCOPED_TRACE(code);
        EXPECT_EQ(row.at("TOTAL"), base::units_text(cents.at(code), 2));
        EXPECT_EQ(number(row.at("EXACT_TOTAL")), exact.at(code).value());
        // exact total - rounded total, exactly, in cents; then its nearest double.
        ExactSum difference = exact.at(code).scaled(2);
        difference.add(-static_cast<double>(cents.at(code)));
        EXPECT_EQ(number(row.at("DIFFERENCE")), difference.value_over_ten_to(2));
        EXPECT_NEAR(number(row.at("DIFFERENCE")), exact.at(code).value() - number(row.at("TOTAL")), 1e-6);
    };
    const auto rows = csv_rows(totals.out);
    ASSERT_EQ(rows.size() + 1, cents.size()); // the data rows: one per concept, no "all" among them
    for (const auto& row : rows) check(row.at("Concepto"), row);
    EXPECT_NE(totals.err.find(base::money_text(static_cast<double>(cents.at(kAll)) / 100, 2)), std::string::npos)
        << "without --summary the total of all the lines goes to standard error: " << totals.err;
    for (const std::string* file : {&lines_summary, &employee_summary}) {
        const auto control = csv_rows(testing::read_file(*file));
        ASSERT_EQ(control.size(), cents.size()) << *file;
        for (const auto& row : control) {
            EXPECT_EQ(row.at("SCOPE"), &row == &control.back() ? "all" : "concept");
            check(row.at("SCOPE") == "all" ? std::string(kAll) : row.at("Concepto"), row);
        }
    }
}

// The currency's decimals come from the settings, for every figure people read; a setting that
// is not 0 to 6 is bad input naming it.
TEST_P(TotalsAgree, TheCurrencysDecimalsAreASetting) {
    TempDb db("currency_decimals", GetParam());
    testing::make_demo_db(db.path(), 200);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    const std::map<std::string, ExactSum> exact = exact_totals(db.path(), "1");
    struct Case {
        const char* setting;
        int decimals;
    };
    for (const Case& c : {Case{"3", 3}, Case{"0", 0}, Case{"", 2}}) {
        SCOPED_TRACE(c.setting);
        testing::exec_sql(db.path(), "DELETE FROM SETTINGS WHERE NAME = 'TRELM:CURRENCY_DECIMALS'");
        testing::exec_sql(db.path(), std::string("INSERT INTO SETTINGS (NAME, SETTING_VALUE) VALUES ('TRELM:CURRENCY_DECIMALS', '") + c.setting + "')");
        const testing::RunResult shown = run_trelm({"runs", "show", "1", "--db", db.path()});
        const testing::RunResult compared = run_trelm({"compare", "--db", db.path(), "1", "1", "--limit", "0"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        ASSERT_EQ(compared.status, 0) << compared.err;
        EXPECT_EQ(table_row(shown.out, kAll).at(2), base::money_text(exact.at(kAll), c.decimals));
        EXPECT_EQ(table_row(compared.out, kAll).at(4), base::money_text(exact.at(kAll), c.decimals));
        const testing::RunResult cents = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--cents", "--by", "concept"});
        ASSERT_EQ(cents.status, 0) << cents.err;
        const std::string total = csv_rows(cents.out).at(0).at("TOTAL");
        EXPECT_EQ(c.decimals == 0 ? std::string::npos : total.size() - total.find('.') - 1,
                  c.decimals == 0 ? total.find('.') : static_cast<std::size_t>(c.decimals))
            << total;
    }
    testing::exec_sql(db.path(), "UPDATE SETTINGS SET SETTING_VALUE = 'two' WHERE NAME = 'TRELM:CURRENCY_DECIMALS'");
    const testing::RunResult bad = run_trelm({"runs", "show", "1", "--db", db.path()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("TRELM:CURRENCY_DECIMALS"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, TotalsAgree, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
