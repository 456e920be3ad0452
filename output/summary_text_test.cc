// The run summary: money totals rounded once to the currency's decimals at any size, the reason given for a loan
// without lines, and what it says of the trace lines.
#include "output/summary_text.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace trelm::output {
namespace {

using namespace payroll;

TEST(RunSummary, TotalsAreShownRoundedOnceToTheCurrencysDecimals) {
    struct Case {
        std::vector<double> k01; // the line values of two concept codes
        std::vector<double> i01;
        int decimals;
        const char* k01_shown; // the K01 row's total
        const char* all_shown; // the all row's total: the exact sum of every line, rounded once
    };
    const Case cases[] = {
        {{0.004, 0.0}, {0.004}, 2, "0.00", "0.01"}, // each rounds to 0.00, their sum does not
        {{1234567.891}, {-0.5}, 2, "1,234,567.89", "1,234,567.39"},
        {{9.3e18}, {0.0}, 2, "9,300,000,000,000,000,000.00", "9,300,000,000,000,000,000.00"},
        {{-1234.5}, {0.125}, 2, "-1,234.50", "-1,234.38"},
        {{0.1, 0.2}, {0.3}, 3, "0.300", "0.600"},
        {{2.5}, {}, 0, "3", "3"},
    };
    for (const Case& c : cases) {
        RunSummary summary;
        summary.decimals = c.decimals;
        for (double v : c.k01) ++summary.concepts["K01"].entries, summary.concepts["K01"].total.add(v);
        for (double v : c.i01) ++summary.concepts["I01"].entries, summary.concepts["I01"].total.add(v);
        summary.in_force = compare_totals(CompareSide{"no run", 0}, {}, CompareSide{"run 1", 1}, summary.concepts);
        std::ostringstream out;
        print_summary(out, summary);
        std::istringstream lines(out.str());
        std::string line, k01_row, all_row;
        while (std::getline(lines, line)) {
            if (line.rfind("  K01 ", 0) == 0) k01_row = line;
            if (line.rfind("  all ", 0) == 0) all_row = line;
        }
        // Each row: code, entries, total, entries in force, total in force ("0.00"), difference.
        std::istringstream k01(k01_row), all(all_row);
        std::string code, entries, total, in_force_entries, in_force_total, difference;
        k01 >> code >> entries >> total >> in_force_entries >> in_force_total >> difference;
        EXPECT_EQ(total, c.k01_shown) << out.str();
        EXPECT_EQ(difference, c.k01_shown) << out.str();
        all >> code >> entries >> total >> in_force_entries >> in_force_total >> difference;
        EXPECT_EQ(total, c.all_shown) << out.str();
        EXPECT_EQ(in_force_total, c.decimals == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(c.decimals), '0')) << out.str();
    }
}

TEST(RunSummary, EachLoanWithoutLinesGetsTheReasonItsCallShows) {
    call::Effects no_balance_asked;
    call::Effects asked_not_rewritten;
    asked_not_rewritten.balance_requests = {"outstanding"};
    call::Effects asked_and_rewritten = asked_not_rewritten;
    asked_and_rewritten.rewritten = true;
    call::Effects other_balances_only;
    other_balances_only.balance_requests = {"interest_base", "im_base"};
    struct Case {
        const char* what;
        const call::Effects& effects;
        bool type_p;
        std::int32_t count;
        NoLineReason reason;
        const char* text;
    };
    const Case cases[] = {
        {"no balance asked", no_balance_asked, false, 5, NoLineReason::no_rate, "no rate found"},
        {"other balances only", other_balances_only, false, 5, NoLineReason::no_rate, "no rate found"},
        {"asked, not rewritten", asked_not_rewritten, false, 5, NoLineReason::count_not_positive, "installment count 0 or below"},
        {"asked and rewritten", asked_and_rewritten, false, 5, NoLineReason::no_positive_line,
         "no line with a positive value and a concept code"},
        {"type P, count 0", no_balance_asked, true, 0, NoLineReason::count_not_positive, "installment count 0 or below"},
        {"type P, count -1", asked_and_rewritten, true, -1, NoLineReason::count_not_positive, "installment count 0 or below"},
        {"type P, count 3", no_balance_asked, true, 3, NoLineReason::not_known,
         "no rate found or no positive line (process type P: the host cannot tell)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(no_line_reason(c.effects, c.type_p, c.count), c.reason) << c.what;
        EXPECT_STREQ(no_line_reason_text(no_line_reason(c.effects, c.type_p, c.count)), c.text) << c.what;
    }

    // The summary lists each loan under its own reason.
    RunSummary summary;
    summary.add("L-RATE", no_balance_asked, false, 5);
    summary.add("L-COUNT", asked_not_rewritten, false, 5);
    summary.add("L-LINE", asked_and_rewritten, false, 5);
    std::ostringstream out;
    print_summary(out, summary);
    EXPECT_NE(out.str().find("no rate found: L-RATE\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("installment count 0 or below: L-COUNT\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("no line with a positive value and a concept code: L-LINE\n"), std::string::npos) << out.str();
    EXPECT_EQ(summary_json(summary)["loans_without_lines"], 3);
}

TEST(RunSummary, SaysWhereTheTraceLinesAre) {
    struct Case {
        const char* path;
        const char* failure;
        const char* shown;
    };
    const Case cases[] = {
        {"", "", "Trace lines: 1,234 (not kept: give --trace FILE to keep them)\n"},
        {"run.trace", "", "Trace lines: 1,234 written to run.trace\n"},
        {"-", "", "Trace lines: 1,234 written to standard output\n"},
        {"run.trace.Ab12Cd.part", "its trace could not replace run.trace (Read-only file system)",
         "Trace lines: 1,234 kept in run.trace.Ab12Cd.part (its trace could not replace run.trace (Read-only file system))\n"},
    };
    for (const Case& c : cases) {
        RunSummary summary;
        summary.trace_lines = 1234;
        summary.trace_path = c.path;
        summary.trace_failure = c.failure;
        std::ostringstream out;
        print_summary(out, summary);
        EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
        auto json = summary_json(summary);
        EXPECT_EQ(json["trace_lines"], 1234);
        EXPECT_EQ(json["trace_file"], *c.path ? nlohmann::ordered_json(c.path) : nlohmann::ordered_json(nullptr));
    }
}

TEST(RunSummary, TheStreamedJsonIsTheDocumentsDumpByteForByte) {
    // An empty summary; then one with every part filled, texts that JSON escapes, a text
    // that is not UTF-8 (replaced), reasons with one loan and with many, and members added.
    RunSummary empty;
    RunSummary full;
    full.run_id = 7;
    full.codes = "PF";
    full.status = payroll::RunStatus::voided;
    full.voided = VoidRecord{"2024-07-01T10:00:00Z", "uid 0", "tripled\nby \"mistake\""};
    full.loans = 5;
    full.entries = 2;
    full.concepts["K01"] = {2, 1234.5};
    full.no_line[NoLineReason::no_rate].loans = {"L-1", "L \"2\"", "L-\xC3\xA9", "L-\xFF"};
    full.no_line[NoLineReason::not_known].loans = {"ONE"};
    full.prompts = {{"L-1", "SQL statement failed\tMNDC"}};
    full.prompt_count = 1;
    full.trace_path = "run.trace";
    nlohmann::ordered_json more;
    more["module"] = {{"file", "/x/libtrelm.so"}, {"version", nullptr}};
    struct Case {
        const char* what;
        const RunSummary& summary;
        nlohmann::ordered_json more;
    };
    const Case cases[] = {{"empty", empty, nlohmann::ordered_json::object()},
                          {"full", full, nlohmann::ordered_json::object()},
                          {"full with a module", full, more}};
    for (const Case& c : cases) {
        nlohmann::ordered_json document = summary_json(c.summary);
        for (auto member = c.more.begin(); member != c.more.end(); ++member) document[member.key()] = member.value();
        std::ostringstream streamed;
        write_summary_json(streamed, c.summary, c.more);
        EXPECT_EQ(streamed.str(), document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n") << c.what;
    }
}

} // namespace
} // namespace trelm::output
