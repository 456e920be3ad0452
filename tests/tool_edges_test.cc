// The edges of the tool as payroll staff meet them, through the built tool: bad input exits 2
// from every command; an unknown command names itself and the nearest one; the database comes
// from --db, from init's positional DB or from TRELM_DB; "-" is standard input or output; the
// export hands accounting plain decimals with period, run, loan, employee and position, filtered
// or totalled per concept, its CSV texts inert in a spreadsheet; escape codes only on a terminal
// that takes them; --quiet. The tests that take the back end as a parameter run on SQLite and
// on PostgreSQL.
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "import/csv_reader.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using nlohmann::json;
using testing::run_trelm;
using testing::TempDb;
using testing::TempFile;

// Runs the built tool one command at a time and judges it by exit status, standard output and
// standard error, using direct SQL to prepare rows the tests need. Each test that stores data
// makes its own TempDb; the one thing changed for the whole process is the environment variable
// set by DbVariable. Within a test the order counts: demo data first, then changes to the loans
// and balances, then a run, then the commands that read what the run stored. The TEST_P tests get
// their back end from GetParam(), and the instantiation at the end of the file decides which ones
// that is.
class ToolEdgesOn : public testing::OnBackend {};

// TRELM_DB set for the commands run while it lives.
class DbVariable {
  public:
    // The final 1 makes setenv replace a value inherited from outside, so the commands started in
    // this scope see the test's own database.
    explicit DbVariable(const std::string& value) { setenv("TRELM_DB", value.c_str(), 1); }
    // The variable is removed, not put back to an earlier value; the last check of the database
    // test needs it absent.
    ~DbVariable() { unsetenv("TRELM_DB"); }
};

TEST(ToolEdges, AnUnknownCommandNamesItselfAndTheNearest) {
    // The three slips differ in kind: "rn" lacks an inner letter, "exprot" swaps two neighbours
    // and "compar" lacks its last letter.
    for (const auto& [given, nearest] : std::map<std::string, std::string>{{"rn", "run"}, {"exprot", "export"}, {"compar", "compare"}}) {
        auto result = run_trelm({given, "--db", "x.db"});
        EXPECT_EQ(result.status, 2) << given;
        EXPECT_NE(result.err.find("unknown command \"" + given + "\"; did you mean \"" + nearest + "\"?"), std::string::npos) << result.err;
    }
    // Nothing is near this word, so the tool must list its commands and suggest none.
    auto far = run_trelm({"xyzzyq"});
    EXPECT_EQ(far.status, 2);
    EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
    EXPECT_NE(far.err.find("The commands: call, init"), std::string::npos) << far.err;
    auto help = run_trelm({"run", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("postgresql://"), std::string::npos) << help.out;
}

TEST_P(ToolEdgesOn, BadInputExitsTwoFromEveryCommand) {
    TempDb db("edges_bad", GetParam());
    testing::make_demo_db(db.path(), 10);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    // Taken after the run, so the comparison at the end shows that the refused commands stored
    // nothing, even those that write when accepted: run, import and runs void.
    const std::string before = testing::fingerprint(db.path());
    // Each case pairs the arguments with a part of the message expected. Run 1 exists by now, so
    // in the compare cases the refusal is about the second operand. A case needs at least two
    // arguments, because the failure text reads args[1].
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"explain", "--db", db.path(), "--period", "2024-06", "--loan", "P-9999999"}, "table MSP has no loan N_PRESTAMO \"P-9999999\""},
        {{"export", "--db", db.path(), "--run", "99"}, "there is no run 99"},
        {{"export", "--db", db.path(), "--period", "2024-05"}, "period 2024-05 has no lines in force"},
        {{"export", "--db", db.path()}, "give --run ID or --period YYYY-MM"},
        {{"run", "--db", db.path(), "--period", "2024-06", "--codes", "PPPPPPPPPPPPPPPPPPPPP"}, "is longer than GLO:STRING holds"},
        {{"import", "--db", db.path(), "MSP", "/nonexistent/loans.csv"}, "/nonexistent/loans.csv: cannot read the file"},
        {{"compare", "--db", db.path(), "1", "99"}, "there is no run 99"},
        {{"compare", "--db", db.path(), "1", "june"}, "\"june\" is neither a run id"},
        {{"runs", "show", "99", "--db", db.path()}, "there is no run 99"},
        {{"runs", "void", "99", "--db", db.path(), "--reason", "x"}, "there is no run 99"},
    };
    for (const auto& [args, message] : cases) {
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << args[0] << " " << args[1] << ": " << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << args[0] << ": " << result.err;
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);
}

TEST_P(ToolEdgesOn, TheDatabaseComesFromDbOrTrelmDbAndDashIsStandardInputOrOutput) {
    TempDb positional("edges_init_positional", GetParam());
    TempDb named("edges_init_named", GetParam());
    TempDb variable("edges_init_variable", GetParam());
    ASSERT_EQ(run_trelm({"init", positional.path(), "--quiet"}).status, 0);
    ASSERT_EQ(run_trelm({"init", "--db", named.path()}).status, 0);
    {
        DbVariable env(variable.path());
        auto made = run_trelm({"init"});
        ASSERT_EQ(made.status, 0) << made.err;
        TempFile loans("N_PRESTAMO,EMPLEADO\nL-1,E-1\n", ".csv");
        // The second argument of run_trelm is the file fed to standard input; "-" stands where the
        // CSV path would, and the tool then reports the source as <stdin>.
        auto piped = run_trelm({"import", "MSP", "-"}, loans.path());
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_NE(piped.out.find("<stdin>: 1 row loaded into MSP"), std::string::npos) << piped.out;
        // No --db here either: the empty list shows that init made its tables in the database the
        // variable names.
        auto listed = run_trelm({"runs"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, "No runs yet.\n");
    }
    for (const TempDb* db : {&positional, &named}) EXPECT_EQ(run_trelm({"runs", "--db", db->path()}).out, "No runs yet.\n");
    // This must stay outside the block above, after DbVariable's destructor has run; inside it,
    // init would find a database.
    EXPECT_EQ(run_trelm({"init"}).status, 2); // no database named anywhere
}

TEST_P(ToolEdgesOn, TheExportHandsAccountingExactPlainDecimalsAndInertTexts) {
    TempDb db("edges_export", GetParam());
    testing::make_demo_db(db.path(), 40);
    // Round amounts (k = 6300000 / 63 = 100000, i = 20000000 * 1.5% = 300000) and employee codes that
    // a spreadsheet would read as formulas.
    testing::exec_sql(db.path(), "UPDATE BALANCES SET BALANCE = 6300000 WHERE N_PRESTAMO = 'P-0000001' AND KIND = 'outstanding'");
    testing::exec_sql(db.path(), "UPDATE BALANCES SET BALANCE = 20000000 WHERE N_PRESTAMO = 'P-0000001' AND KIND = 'interest_base'");
    // The last text begins with a character past ASCII. Its literal is in two pieces because a hex
    // escape takes in every hex digit that follows, so a "1" written directly after \x9D would
    // become part of the escape.
    const std::vector<std::pair<std::string, std::string>> employees = {{"P-0000001", "=HYPERLINK(\"x\")"},
                                                                        {"P-0000002", "+1"},
                                                                        {"P-0000003", "-2"},
                                                                        {"P-0000004", "@SUM(A1)"},
                                                                        {"P-0000005", "\tE-5"},
                                                                        {"P-0000007", " =1+1"},
                                                                        {"P-0000009", "\xEF\xBC\x9D"
                                                                                      "1"}};
    for (const auto& [loan, employee] : employees) {
        std::string quoted;
        // Doubles each single quote, as an SQL string literal needs, so that an employee code
        // holding one would still give a valid statement.
        for (char c : employee) quoted += c == '\'' ? "''" : std::string(1, c);
        testing::exec_sql(db.path(), "UPDATE MSP SET EMPLEADO = '" + quoted + "' WHERE N_PRESTAMO = '" + loan + "'");
    }
    // The run has to follow the changes to MSP and BALANCES: the export reads employee and amount
    // from the lines the run posted.
    auto ran = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const json summary = json::parse(ran.out);

    TempFile out("", ".csv");
    auto exported = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--output", out.path().string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    const std::string csv = testing::read_file(out.path());
    EXPECT_EQ(csv, run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--output", "-"}).out);
    // Shortest-form printing of a double turns 100000 into 1e+05, which is why the round amounts
    // above are needed to show that the export avoids exponents.
    EXPECT_EQ(csv.find("e+"), std::string::npos);
    EXPECT_EQ(csv.find("e-0"), std::string::npos);
    // Two steps show in the employee field: an apostrophe goes before the "=", then the field is
    // quoted and its inner quotes doubled, because it holds quotes. The leading newline ties the
    // match to the start of a row.
    EXPECT_NE(csv.find("\n2024-06,1,P-0000001,\"'=HYPERLINK(\"\"x\"\")\",1,K01,100000,,0\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\",2,I01,300000,"), std::string::npos) << csv;
    // These texts hold no comma or quote and so stay unquoted; the comma before each apostrophe
    // shows it is the first character of the field, with the tab or space kept behind it.
    for (const char* inert : {",'+1,", ",'-2,", ",'@SUM(A1),", ",'\tE-5,", ",' =1+1,",
                              ",'\xEF\xBC\x9D"
                              "1,"})
        EXPECT_NE(csv.find(inert), std::string::npos) << inert;
    EXPECT_NE(run_trelm({"export", "--help"}).out.find("a tab or a carriage return"), std::string::npos);

    // In JSON every text reads back as it is stored: those with quotes, control bytes or bytes
    // past ASCII escaped as the JSON library escapes them, in rows of any length.
    // And a line whose JSON row is longer than the usual one, as only a record written elsewhere holds.
    const std::string long_employee(3000, 'x');
    // TAB_N holds the posted lines, so this alters what later exports give without another run. It
    // comes after the CSV checks and leaves them unaffected.
    testing::exec_sql(db.path(), "UPDATE TAB_N SET EMPLEADO = '" + long_employee + "' WHERE N_PRESTAMO = 'P-0000008'");
    auto in_json = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--format", "json"});
    ASSERT_EQ(in_json.status, 0) << in_json.err;
    // Searched in the raw text, since parsing would hide how the quotes were escaped. JSON gets no
    // apostrophe: the code appears as stored.
    EXPECT_NE(in_json.out.find(",\"EMPLEADO\":\"=HYPERLINK(\\\"x\\\")\",\"LINE_NO\":"), std::string::npos) << in_json.out;
    EXPECT_NE(in_json.out.find(",\"EMPLEADO\":\"\\tE-5\","), std::string::npos) << in_json.out;
    std::map<std::string, std::string> employee_of(employees.begin(), employees.end());
    employee_of["P-0000008"] = long_employee;
    for (const json& line : json::parse(in_json.out)) {
        const auto expected = employee_of.find(line["N_PRESTAMO"].get<std::string>());
        if (expected != employee_of.end()) {
            EXPECT_EQ(line["EMPLEADO"], expected->second) << line.dump();
        }
    }

    // Filters, and the totals per concept equal to the run's own.
    auto one = run_trelm({"export", "--db", db.path(), "--run", "1", "--loan", "P-0000003", "--concept", "K03", "--format", "json"});
    ASSERT_EQ(one.status, 0) << one.err;
    const json lines = json::parse(one.out);
    ASSERT_EQ(lines.size(), 1u) << one.out;
    EXPECT_EQ(lines[0]["PERIOD"], "2024-06");
    EXPECT_EQ(lines[0]["EMPLEADO"], "-2");
    EXPECT_EQ(lines[0]["LINE_NO"], 1);
    // The filter takes the stored code, "+1", not the "'+1" that the CSV shows.
    auto by_employee = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--employee", "+1", "--format", "json"});
    for (const json& line : json::parse(by_employee.out)) EXPECT_EQ(line["N_PRESTAMO"], "P-0000002");
    auto totals = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--by", "concept", "--format", "json"});
    ASSERT_EQ(totals.status, 0) << totals.err;
    const json by_concept = json::parse(totals.out);
    ASSERT_EQ(by_concept.size(), summary["concepts"].size());
    // Compared by position, so both outputs must list the concepts in the same order; the size
    // check above keeps the index in range.
    for (std::size_t i = 0; i < by_concept.size(); ++i) {
        EXPECT_EQ(by_concept[i]["Concepto"], summary["concepts"][i]["Concepto"]);
        EXPECT_EQ(by_concept[i]["ENTRIES"], summary["concepts"][i]["entries"]);
        EXPECT_EQ(by_concept[i]["TOTAL"], summary["concepts"][i]["total"]); // the same sum, to the bit
    }
    auto csv_totals = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--by", "concept"});
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the header and a row of run 1.
    EXPECT_EQ(csv_totals.out.rfind("PERIOD,RUN_ID,Concepto,ENTRIES,TOTAL\n2024-06,1,", 0), 0u) << csv_totals.out;

    // explain writes the same plain decimals.
    auto explained = run_trelm({"explain", "--db", db.path(), "--period", "2024-06", "--loan", "P-0000001"});
    ASSERT_EQ(explained.status, 0) << explained.err;
    EXPECT_NE(explained.out.find("100000"), std::string::npos) << explained.out;
    EXPECT_EQ(explained.out.find("e+05"), std::string::npos) << explained.out;
}

TEST(ToolEdges, EscapeCodesOnlyOnATerminalThatTakesThemAndQuietIsQuiet) {
    TempDb db("edges_terminal");
    testing::make_demo_db(db.path(), 30);
    const std::string trelm = (testing::bin_dir() / "trelm").string();
    // script(1) gives the run a terminal; its output is what the terminal received.
    auto on_terminal = [&](const std::string& term, const std::string& extra) {
        // With -q script adds no messages of its own, with -e it returns the command's exit
        // status, and -c takes the command as one shell line. The paths go into that line
        // unquoted, so they must hold nothing the shell would split. The env program sets TERM for
        // this run alone.
        return testing::run_program("/usr/bin/env", {"TERM=" + term, "script", "-qec",
                                                     trelm + " run --db " + db.path() + " --period 2024-06" + extra, "/dev/null"});
    };
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    auto xterm = on_terminal("xterm", "");
    ASSERT_EQ(xterm.status, 0) << xterm.err;
    EXPECT_NE(xterm.out.find("\033[K"), std::string::npos); // the progress bar
    // A dumb terminal is still a terminal, so progress is still reported, but as plain text
    // without a single escape byte.
    auto dumb = on_terminal("dumb", "");
    ASSERT_EQ(dumb.status, 0) << dumb.err;
    EXPECT_EQ(dumb.out.find('\033'), std::string::npos);
    EXPECT_NE(dumb.out.find("loans processed"), std::string::npos);
    // The terminal here does take escape codes, so the empty output is the work of --quiet alone.
    auto quiet = on_terminal("xterm", " --quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

// GoogleTest appends this name to each test's name, so it must be unique per back end and made of
// letters, digits and underscores.
std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

// Runs each TEST_P test of ToolEdgesOn once for every back end that test_backends() returns; the
// plain TEST ones are not affected.
INSTANTIATE_TEST_SUITE_P(BackEnds, ToolEdgesOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
