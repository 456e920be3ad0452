// One convention across the tool's commands, through the built tool: a mistyped option or
// subcommand is named back with the one meant; `trelm help CMD` is CMD --help; every command
// that prints takes --output FILE|- and its --format (the older --json and --out still taken);
// the hints the tool prints work when pasted into a shell; a count of one takes the singular.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "import/csv_reader.h"
#include "store/open_database.h"
#include "base/hint_text.h"
#include "base/number_text.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using nlohmann::json;
using testing::run_trelm;
using testing::TempDb;

// Fixture of the tests whose behaviour could differ between back ends; they pass GetParam() to
// TempDb and the suite at the end instantiates them. The plain ToolConvention tests use SQLite
// files or no database, and run once. In both groups a test starts the built tool as a separate
// process and judges it by exit status, output and error text, as a user's shell would see them.
class ToolConventionOn : public testing::OnBackend {};

TEST(ToolConvention, AMistypedOptionOrSubcommandIsNamedWithTheOneMeant) {
    // Arguments, and a piece the error text must hold. x.db is just a name here: the mistake must
    // be found in the arguments themselves. For "--outptu=r.html" the option is named without its
    // value. The last message ends in a line break right after the option, which shows that
    // nothing is suggested when no known option is close.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"run", "--db", "x.db", "--perid", "2024-06"}, "trelm run: unknown option \"--perid\"; did you mean \"--period\"?"},
        {{"runs", "shwo", "1", "--db", "x.db"}, "trelm runs: unknown command \"shwo\"; did you mean \"show\"?"},
        {{"runs", "show", "1", "--db", "x.db", "--jsno"}, "trelm runs show: unknown option \"--jsno\"; did you mean \"--json\"?"},
        {{"export", "--db", "x.db", "--period", "2024-06", "--formt", "csv"}, "trelm export: unknown option \"--formt\"; did you mean \"--format\"?"},
        {{"report", "--db", "x.db", "--period=2024-06", "--outptu=r.html"}, "trelm report: unknown option \"--outptu\"; did you mean \"--output\"?"},
        {{"compare", "--db", "x.db", "1", "2", "--treshold", "5"}, "did you mean \"--threshold\"?"},
        {{"help", "runz"}, "trelm help: trelm has no command \"runz\"; did you mean \"runs\"?"},
        {{"help", "runs", "viod"}, "trelm help: trelm runs has no command \"viod\"; did you mean \"void\"?"},
        {{"run", "--db", "x.db", "--period", "2024-06", "--xyzzy-plugh"}, "trelm run: unknown option \"--xyzzy-plugh\"\n"},
    };
    for (const auto& [args, message] : cases) {
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << args[0] << " " << args[1] << ": " << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << args[0] << " " << args[1] << ": " << result.err;
    }
    // A value that looks like an option is still read as the value it is.
    auto negative = run_trelm({"demo", "--loans", "-1"});
    // The -1 is still refused, as a number of loans, so the status alone would not tell the two
    // errors apart; the missing "unknown option" does.
    EXPECT_EQ(negative.status, 2);
    EXPECT_EQ(negative.err.find("unknown option"), std::string::npos) << negative.err;
}

TEST(ToolConvention, HelpCommandIsTheCommandsHelp) {
    // The empty list compares "trelm help" with "trelm --help"; the others go down to a
    // subcommand, as in "help runs show" against "runs show --help".
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{}, {"runs"}, {"runs", "show"}, {"report"}}) {
        std::vector<std::string> help = {"help"};
        help.insert(help.end(), words.begin(), words.end());
        std::vector<std::string> flag = words;
        flag.push_back("--help");
        auto asked = run_trelm(help);
        auto flagged = run_trelm(flag);
        EXPECT_EQ(asked.status, 0) << asked.err;
        EXPECT_FALSE(asked.out.empty());
        EXPECT_EQ(asked.out, flagged.out) << help.size();
    }
}

TEST_P(ToolConventionOn, EveryCommandThatPrintsTakesOutputAndFormat) {
    TempDb db("convention_output", GetParam());
    testing::make_demo_db(db.path(), 20);
    // Makes run 1, which the commands below refer to by its id or by its period, 2024-05.
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-05", "--quiet"}).status, 0);
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm-convention-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string demo_db = (dir / "demo.db").string();
    // The loops below start these commands several times over, so they have to bear repeating: the
    // run is a dry one, and demo writes to a file of its own and not to the database under test.
    // Compare names the same run twice, by id and by period. Each list has at least two words, as
    // the naming below reads the second.
    const std::vector<std::vector<std::string>> json_commands = {
        {"run", "--db", db.path(), "--period", "2024-06", "--dry-run"},
        {"demo", "--loans", "20", "--db", demo_db},
        {"call", std::string(TRELM_CASES_DIR) + "/typical.case.json"},
        {"runs", "--db", db.path()},
        {"runs", "show", "1", "--db", db.path()},
        {"explain", "--db", db.path(), "--period", "2024-06", "--loan", "P-0000001"},
        {"export", "--db", db.path(), "--period", "2024-05"},
        {"compare", "--db", db.path(), "1", "2024-05"},
    };
    for (const std::vector<std::string>& command : json_commands) {
        const std::string name = command[0] + (command[1] == "show" ? " show" : "");
        std::vector<std::string> with_format = command, with_json = command;
        with_format.insert(with_format.end(), {"--format", "json"});
        with_json.push_back("--json");
        auto formatted = run_trelm(with_format);
        ASSERT_EQ(formatted.status, 0) << name << ": " << formatted.err;
        EXPECT_TRUE(json::accept(formatted.out)) << name << ": " << formatted.out.substr(0, 200);
        auto older = run_trelm(with_json);
        EXPECT_EQ(older.status, 0) << name << ": " << older.err;
        // These three are left out because two calls may rightly differ in the times they print;
        // for the rest the older flag must give the same bytes as the format.
        if (command[0] != "run" && command[0] != "runs" && command[0] != "demo") { // a run's summary names its own times
            EXPECT_EQ(older.out, formatted.out) << name;
        }
        // Named by the first word, so "runs" and "runs show" write the same file in turn; it is
        // read right after each writing.
        const std::filesystem::path file = dir / (command[0] + ".json");
        std::vector<std::string> to_file = with_format;
        to_file.insert(to_file.end(), {"--output", file.string()});
        auto written = run_trelm(to_file);
        EXPECT_EQ(written.status, 0) << name << ": " << written.err;
        // With a file given, standard output must stay empty, or a script that reads it would get
        // the data twice.
        EXPECT_EQ(written.out, "") << name;
        EXPECT_TRUE(json::accept(testing::read_file(file))) << name;
    }
    // The report takes --output, and its older --out.
    for (const std::string option : {"--output", "--out"}) {
        // The option is part of the name, giving report--output.html and report--out.html, so a
        // page written by one option cannot pass for the other's.
        const std::filesystem::path page = dir / ("report" + option + ".html");
        auto report = run_trelm({"report", "--db", db.path(), "--period", "2024-05", option, page.string()});
        EXPECT_EQ(report.status, 0) << option << ": " << report.err;
        EXPECT_NE(testing::read_file(page).find("</html>"), std::string::npos) << option;
    }
    // The commands that print data take every format (a call's effects JSON and CSV: trelm
    // explain is their table); CSV reads back as rows of one width, the table for people is
    // another text.
    for (const std::vector<std::string>& command : json_commands) {
        std::map<std::string, std::string> printed;
        for (const std::string format : {"table", "csv"}) {
            if (command[0] == "call" && format == "table") continue; // a call for people: trelm explain
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--format", format});
            auto result = run_trelm(args);
            ASSERT_EQ(result.status, 0) << command[0] << " " << format << ": " << result.err;
            printed[format] = result.out;
        }
        std::istringstream rows(printed["csv"]);
        // Read with the CSV reader and not split at commas, since a quoted field may hold a comma
        // or a line break and would upset the count of fields.
        payroll::CsvReader reader(rows);
        std::vector<std::string> header, row;
        // A header and at least one row are required; an output with the header alone would
        // otherwise pass without a width being compared.
        ASSERT_TRUE(reader.next(header) && reader.next(row)) << command[0] << ":\n" << printed["csv"];
        EXPECT_GT(header.size(), 3u) << command[0] << ": " << printed["csv"].substr(0, 200);
        // The first row was already read by the check above, so the body comes before the next
        // read; a plain while loop would skip that row.
        do {
            EXPECT_EQ(row.size(), header.size()) << command[0];
        } while (reader.next(row));
        const std::string header_text = printed["csv"].substr(0, printed["csv"].find('\n'));
        if (command[0] != "call") {
            // A table that began with the CSV header would mean that the format was ignored. A
            // call is left out because it has no table output to compare.
            EXPECT_NE(printed["table"].substr(0, header_text.size()), header_text) << command[0];
        }
    }
    // The old flag and the format together are a contradiction, refused.
    auto both = run_trelm({"runs", "--db", db.path(), "--json", "--format", "table"});
    EXPECT_EQ(both.status, 2);
    std::filesystem::remove_all(dir);
}

TEST_P(ToolConventionOn, TheDemosHintsWorkWhenPastedIntoAShell) {
    // The name holds a space, a quote, a dollar sign and backquotes, which a shell would split,
    // pair or expand. A hint that prints the path without quoting it then fails or reaches another
    // file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm hint's $HOME `x` " + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Held by pointer so that a server database is made just when it is needed, yet lives to the
    // end of the test, as the pasted commands still open it.
    std::unique_ptr<TempDb> server;
    std::string target = (dir / "the demo.db").string();
    if (on_server()) {
        server = std::make_unique<TempDb>("convention_hint", GetParam());
        target = server->path();
    }
    auto demo = run_trelm({"demo", "--loans", "5", "--db", target, "--report", (dir / "r.html").string()});
    ASSERT_EQ(demo.status, 0) << demo.err;
    std::istringstream lines(demo.out);
    std::string line;
    std::vector<std::string> hints;
    // A hint is a line that starts with "Next:" or with six spaces and "trelm "; what is kept runs
    // from "trelm " to the end of the line, which is what a user would copy.
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("trelm ");
        if (line.rfind("Next:", 0) == 0 || (line.rfind("      trelm ", 0) == 0)) hints.push_back(line.substr(at));
    }
    // The exact count guards the loop below: if the layout changed and no line matched, the loop
    // would pass without pasting anything.
    ASSERT_EQ(hints.size(), 4u) << demo.out;
    // The built tool's directory goes first in PATH so that the bare word "trelm" in a hint finds
    // it. The cd makes a relative file name in a hint, such as report.html, land in the test's own
    // directory.
    const std::string path = "PATH=" + base::shell_quoted(testing::bin_dir().string()) + ":\"$PATH\"; cd " +
                             base::shell_quoted(dir.string()) + "; ";
    for (const std::string& hint : hints) {
        auto pasted = testing::run_program("/bin/sh", {"-c", path + hint});
        EXPECT_EQ(pasted.status, 0) << hint << ": " << pasted.err;
        // The report hint writes a file and may print nothing, so the file is what counts; the
        // other hints must print something.
        if (hint.find("--output report.html") != std::string::npos) EXPECT_TRUE(std::filesystem::exists(dir / "report.html")) << hint;
        else EXPECT_FALSE(pasted.out.empty()) << hint;
    }
    std::filesystem::remove_all(dir);
}

// A run's summary lists a few loans of each reason for no line, and the command that lists them
// all: pasted into a shell, it runs on that database, however its name is spelled.
TEST_P(ToolConventionOn, TheRunsHintsWorkWhenPastedIntoAShell) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm run's hint $HOME " + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::unique_ptr<TempDb> server;
    std::string target = (dir / "the payroll.db").string();
    if (on_server()) {
        server = std::make_unique<TempDb>("convention_run_hint", GetParam());
        target = server->path();
    }
    testing::make_demo_db(target, 6000); // more loans of a reason without lines than a summary lists
    auto ran = run_trelm({"run", "--db", target, "--period", "2024-06"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::size_t hint = ran.out.find("(all of them: `");
    ASSERT_NE(hint, std::string::npos) << ran.out;
    // The 15 is the length of "(all of them: `" with its backquote, so start is the first
    // character of the command and end the backquote that closes it.
    const std::size_t start = hint + 15, end = ran.out.find('`', start);
    const std::string command = ran.out.substr(start, end - start);
    EXPECT_EQ(command, "trelm runs show 1 --db " + base::shell_quoted(target));
    // Pasted from the root directory, so the command has to name the database in full and cannot
    // lean on where the first run was started.
    const std::string path = "PATH=" + base::shell_quoted(testing::bin_dir().string()) + ":\"$PATH\"; cd /; ";
    auto pasted = testing::run_program("/bin/sh", {"-c", path + command});
    EXPECT_EQ(pasted.status, 0) << command << ": " << pasted.err;
    // Counts the places where "P-0" stands, the start of the demo's loan numbers, so a loan
    // printed twice counts twice. That is enough to see that the full list is longer than the
    // summary.
    const auto loans_named = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("P-0"); at != std::string::npos; at = text.find("P-0", at + 1)) ++count;
        return count;
    };
    EXPECT_GT(loans_named(pasted.out), loans_named(ran.out)) << pasted.out;
    // A dry run leaves no stored run for "runs show" to open, so its hint must point at the same
    // command in JSON. The period already has a run, hence --force.
    auto dry = run_trelm({"run", "--db", target, "--period", "2024-06", "--dry-run", "--force"});
    EXPECT_NE(dry.out.find("(all of them: the same command with --format json)"), std::string::npos) << dry.out;
    std::filesystem::remove_all(dir);
}

TEST(ToolConvention, StepsThatLastSecondsSayWhatTheyDoOnATerminalUnlessQuiet) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm-status-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "demo.db").string();
    const std::string trelm = base::shell_quoted((testing::bin_dir() / "trelm").string());
    // script(1) gives the command a terminal; its output is what the terminal received.
    auto on_terminal = [&](const std::string& args) {
        // With -e script returns the command's own exit status, which the checks need; -q drops
        // its start and end lines, and /dev/null takes the recording. Standard output and error
        // both reach the terminal, so the progress text is found in out.
        return testing::run_program("/usr/bin/env", {"TERM=xterm", "script", "-qec", trelm + " " + args, "/dev/null"});
    };
    struct Case {
        std::string args;
        std::vector<std::string> said;
    };
    const std::filesystem::path settings = dir / "settings.csv";
    std::string settings_text = "NAME,SETTING_VALUE\n";
    // 1,200 rows of different names take the count past a thousand, so the message has to show its
    // separator.
    for (int i = 1; i <= 1200; ++i) settings_text += "X:" + std::to_string(i) + ",v\n";
    std::ofstream(settings) << settings_text;
    // The order matters: demo makes the database and the run of 2024-06 that the later commands
    // read. Each command is started twice, once with --quiet, so the import needs --upsert to meet
    // its own 1,200 names again.
    const std::vector<Case> cases = {
        {"demo --loans 2000 --db " + db, {"making the sample  [", "2,000/2,000 loans", "writing the report of 2024-06 to "}},
        {"report --db " + db + " --period 2024-06 --output " + (dir / "r.html").string(), {"reading the run of 2024-06 and settling"}},
        {"export --db " + db + " --period 2024-06 --output " + (dir / "l.csv").string(), {"writing the lines of run 1: "}},
        {"export --db " + db + " --period 2024-06 --loan P-0000001 --concept K01 --output " + (dir / "one.csv").string(),
         {"writing the lines of run 1: 1 line ..."}},
        {"export --db " + db + " --period 2024-06 --by employee", {"checking the totals per employee of run 1", "writing the totals per employee of run 1"}},
        {"compare --db " + db + " 1 2024-06", {"comparing 1 with 2024-06"}},
        {"import --db " + db + " SETTINGS " + settings.string() + " --upsert",
         {"loading " + settings.string() + " into SETTINGS", "1,200 rows added to or updated in SETTINGS"}},
    };
    for (const Case& c : cases) {
        auto shown = on_terminal(c.args);
        ASSERT_EQ(shown.status, 0) << c.args << ": " << shown.out;
        for (const std::string& said : c.said) EXPECT_NE(shown.out.find(said), std::string::npos) << c.args << ": " << said;
        // Of these arguments just the export of the whole run has "l.csv" in them; its number of
        // lines is not fixed in the test, so it is counted from the file.
        if (c.args.find("l.csv") != std::string::npos) { // the count of the lines written, grouped
            std::istringstream written(testing::read_file(dir / "l.csv"));
            // Starting at -1 lets the header bring the count to 0: a file of one header and 1,500
            // lines gives 1500, shown as 1,500.
            std::int64_t rows = -1; // the header is no line
            for (std::string row; std::getline(written, row);) ++rows;
            ASSERT_GT(rows, 1000);
            EXPECT_NE(shown.out.find("lines of run 1: " + base::grouped(rows) + " lines ..."), std::string::npos) << shown.out;
        }
        // Also run on a terminal, so that the silence is due to --quiet and not to output that
        // goes to a pipe.
        auto quiet = on_terminal(c.args + " --quiet");
        ASSERT_EQ(quiet.status, 0) << c.args << ": " << quiet.out;
        for (const std::string& said : c.said) EXPECT_EQ(quiet.out.find(said), std::string::npos) << c.args << " --quiet: " << said;
    }
    std::filesystem::remove_all(dir);
}

TEST_P(ToolConventionOn, AWriterThatWaitsForAnotherSaysSoAndForWhom) {
    TempDb db("convention_wait", GetParam());
    testing::make_demo_db(db.path(), 5);
    // This process plays the other writer, with a connection opened the same way as the tool's, so
    // the waiting command can name it as a session of trelm.
    auto holder = store::open_database(db.path(), db::OpenMode::read_write);
    std::string session;
    if (on_server()) {
        auto pid = holder->prepare("SELECT pg_backend_pid()");
        ASSERT_TRUE(pid->step());
        // PostgreSQL can tell which session holds the lock, so the message must give the process
        // id read here from the holder itself. On SQLite the string stays empty and a general text
        // is expected instead.
        session = "server session " + std::to_string(std::get<std::int64_t>(pid->column(0))) + " of trelm from ";
    }
    holder->begin(); // holds the write lock until the rollback below
    testing::RunResult pruned;
    // run_trelm returns when the command has ended, and the command waits for the lock held here,
    // so a call on this thread would block before the rollback. The result is read after join(),
    // when the thread has finished writing it.
    std::thread waiter([&] { pruned = run_trelm({"runs", "prune", "--keep", "1", "--db", db.path()}); });
    // Long enough for the command to start, meet the lock and say that it waits; a rollback that
    // came too early would let it through without a message.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder->rollback();
    waiter.join();
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.err.find("trelm runs prune: waiting for another writer of "), std::string::npos) << pruned.err;
    EXPECT_NE(pruned.err.find(session + (on_server() ? "" : " (a run, an import, a void or a prune) to finish")), std::string::npos) << pruned.err;
    // The wait must end in a finished prune: after the rollback the command gets the lock and
    // carries on with its work.
    EXPECT_NE(pruned.out.find("Pruned 0 runs"), std::string::npos) << pruned.out;
}

TEST(ToolConvention, ACountOfOneTakesTheSingular) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm-one-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "one.db").string();
    // One loan brings the counts of loans and employees down to one together. No --report is
    // given; the page read below is one.html, beside the database.
    auto demo = run_trelm({"demo", "--loans", "1", "--db", db});
    ASSERT_EQ(demo.status, 0) << demo.err;
    auto pruned = run_trelm({"runs", "prune", "--keep", "1", "--db", db});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    const std::string report = testing::read_file(dir / "one.html");
    for (const std::string said : {"1 loan, fixed-rate", "1 loan processed"}) EXPECT_NE(demo.out.find(said), std::string::npos) << said << "\n" << demo.out;
    EXPECT_NE(report.find("1 employee with lines in run 1"), std::string::npos);
    // The space put before each wrong form keeps larger numbers out: "21 loans" holds "1 loans"
    // but not " 1 loans".
    for (const std::string& text : {demo.out, pruned.out, report})
        for (const std::string wrong : {"1 loans", "1 employees", "1 rows", "1 runs", "1 lines"}) EXPECT_EQ(text.find(" " + wrong), std::string::npos) << wrong;
    std::filesystem::remove_all(dir);
}

// Gives the back end's name as the last part of the test's name, so that a failure tells which one
// it came from.
std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

// Without this line the TEST_P bodies would be compiled but have no back end to run on.
INSTANTIATE_TEST_SUITE_P(BackEnds, ToolConventionOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
