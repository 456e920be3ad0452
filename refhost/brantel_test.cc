// Tests of the function library: SQL literals against a real SQLite table, the snprintf-style
// text results, the settings, and the balance requests told apart by their selectors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/brantel.h"
#include "refhost/brantel_session.h"
#include "refhost/sql_literal.h"
#include "refhost/sqlite_index.h"
#include "testing/host_faults.h"
#include "testing/test_mndc_db.h"

namespace trelm::refhost {
namespace {

// REAL fields of the packed records are unaligned: the checks read them by value (REAL{...}),
// never through a reference.

std::string fnsqlfmt(const std::string& value) {
    // Asks for the length first and then fills a buffer of exactly that size plus one for the
    // terminator, which the final resize drops again. For a'b the first call answers 6, the second
    // gets 7 bytes and must answer 6 again. The text is passed as a C string, so it ends at its
    // first zero byte.
    const std::size_t size = FNSQLFMT(value.c_str(), nullptr, 0);
    std::string out(size + 1, '\0');
    EXPECT_EQ(FNSQLFMT(value.c_str(), out.data(), out.size()), size);
    out.resize(size);
    return out;
}

// The session belongs to the thread and outlives a single test, so it is reset on both sides:
// before, so that no settings, requests or failures of an earlier test are counted, and after, so
// that a test's balance source does not stay installed. Tests that only format given texts never
// reach the session and do without this fixture.
class BrantelTest : public ::testing::Test {
  protected:
    void SetUp() override { brantel_session().reset(); }
    void TearDown() override { brantel_session().reset(); }
};

// ---- FNSQLFMT ----

TEST(SqlLiteral, QuotesAndDoublesQuotesAndChangesNothingElse) {
    // The two forms differ in how they treat a backslash. For backslash-quote the standard form
    // doubles just the quote and has 5 characters, while the escape form doubles both and adds the
    // leading E, which makes 7.
    const struct {
        const char* value;
        const char* standard;
        const char* escape_string;
    } cases[] = {
        {"", "''", "E''"},
        {"UVR", "'UVR'", "E'UVR'"},
        {"a'b", "'a''b'", "E'a''b'"},
        {"''", "''''''", "E''''''"},
        {"a\\b", "'a\\b'", "E'a\\\\b'"},
        {"\\'", "'\\'''", "E'\\\\'''"},
        {"%s_\"", "'%s_\"'", "E'%s_\"'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fnsqlfmt(c.value), c.standard);
        EXPECT_EQ(sql_literal(c.value), c.standard);
        EXPECT_EQ(sql_literal(c.value, LiteralForm::escape_string), c.escape_string);
        // The size counts the quotes and the E prefix but no terminator, so the empty text has
        // size 3 in this form.
        EXPECT_EQ(sql_literal_size(c.value, LiteralForm::escape_string), std::strlen(c.escape_string));
    }
}

// Texts that would change what a statement does if they were pasted in unquoted or
// half-escaped.
const char* const kHostileTexts[] = {
    "'",
    "''",
    "a'b",
    "' OR '1'='1",
    "' OR 1=1 --",
    "'; DROP TABLE MNDC; --",
    "'; DELETE FROM MNDC; SELECT '",
    "x' UNION SELECT * FROM MNDC --",
    "\\",
    "\\'",
    "\\' OR 1=1 --",
    "a\\'; DROP TABLE SENTINEL; --",
    ";",
    "--",
    "/*",
    "*/ OR 1=1 /*",
    "%",
    "%s%n%x",
    "_",
    "\"",
    "\"; DROP TABLE SENTINEL; --",
    "`",
    "$$",
    "$1",
    "?",
    ":name",
    "@x",
    "\t\n\r",
    "\x01\x1f\x7f",
    "\xc3\xa9",         // é in UTF-8
    "\xe6\x97\xa5",     // a CJK character
    "\xff\xfe\x80",     // not UTF-8 at all
    "UV ",
    " UV",
    "",
};

TEST(FnSqlFmt, EveryTextSelectsExactlyItsOwnRows) {
    TestMndcDb db;
    // A second table that no query below selects from: it is there so that a text which broke out
    // of its literal and dropped it is caught by the last statement of the test.
    db.exec("CREATE TABLE SENTINEL (x); INSERT INTO SENTINEL VALUES (1);");
    const std::size_t n = std::size(kHostileTexts);
    for (std::size_t i = 0; i < n; ++i) {
        // Two rows per text, so that a literal that matched too much or too little shows.
        insert_mndc_row(db.db(), kHostileTexts[i], DATE_make(2021, 5, 1), static_cast<double>(i), 0);
        // The first number is the index of the text and the second the row's place in date order,
        // 0 for May and 1 for June. The checks read them back as VALOR_1 and VALOR_2, which ties
        // each found row to its text.
        insert_mndc_row(db.db(), kHostileTexts[i], DATE_make(2021, 6, 1), static_cast<double>(i), 1);
    }
    SqliteIndex index(db.db());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string statement =
            "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + fnsqlfmt(kHostileTexts[i]) + " ORDER BY MNDC.FECHA";
        SCOPED_TRACE("text " + std::to_string(i) + ", statement: " + statement);

        // sqlite3_exec runs every statement in the text: a literal that let the text out would
        // run its DROP or DELETE here.
        std::vector<double> seen;
        char* message = nullptr;
        // The callback runs once per row. It captures nothing, because only such a lambda converts
        // to the plain function pointer that SQLite takes; the vector therefore travels through
        // the void pointer argument.
        const int rc = sqlite3_exec(
            db.db(), statement.c_str(),
            [](void* out, int columns, char** values, char** names) {
                for (int c = 0; c < columns; ++c) {
                    // The column is found by its name, so the check does not depend on the column
                    // order of the table.
                    if (std::strcmp(names[c], "VALOR_1") == 0) {
                        static_cast<std::vector<double>*>(out)->push_back(std::stod(values[c]));
                    }
                }
                // Any other value would make sqlite3_exec stop with SQLITE_ABORT.
                return 0;
            },
            &seen, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
        // SQLite allocates the message, so it has to be released with its own function; null is
        // accepted when there was no error.
        sqlite3_free(message);
        // For text 3 this expects exactly {3, 3}: a missing entry means the literal no longer
        // equals the stored text, an extra or different one that it matched another text's rows.
        EXPECT_EQ(seen, std::vector<double>(2, static_cast<double>(i)));

        // The same statement through the back end that the module's statements go to.
        std::string error;
        std::unique_ptr<IndexCursor> cursor = index.run(statement, error);
        // Stops the test here, since the loop below dereferences the cursor.
        ASSERT_NE(cursor, nullptr) << error;
        MNDC_Record row{};
        int rows = 0;
        while (cursor->next(row, error)) {
            EXPECT_EQ(REAL{row.VALOR_1}, static_cast<double>(i));
            EXPECT_EQ(REAL{row.VALOR_2}, static_cast<double>(rows)) << "rows come in date order";
            ++rows;
        }
        // The loop ends as soon as next answers false, so the error text is what tells a failed
        // read from the end of the rows.
        EXPECT_EQ(error, "");
        EXPECT_EQ(rows, 2);
    }
    EXPECT_EQ(db.row_count(), static_cast<int>(2 * n)) << "no row was deleted";
    db.exec("SELECT x FROM SENTINEL"); // throws if a text dropped the table
}

TEST(FnSqlFmt, WritesSnprintfStyle) {
    const std::string value = "ab'c";
    const std::string literal = "'ab''c'"; // 7 characters
    // The sizes sit around the edges for 7 characters: 0 writes nothing, 1 has room for the
    // terminator alone, 2 for one character, 7 loses the closing quote, 8 fits exactly and 20
    // leaves space over.
    for (const std::size_t out_size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{8},
                                       std::size_t{20}}) {
        SCOPED_TRACE("out_size " + std::to_string(out_size));
        char out[24];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(FNSQLFMT(value.c_str(), out, out_size), literal.size());
        if (out_size == 0) {
            EXPECT_EQ(out[0], '#') << "nothing is written into a buffer of size 0";
            continue;
        }
        // With out_size 7 this is 6: the first six characters are written, the terminator goes to
        // out[6] and out[7] still holds the filler.
        const std::size_t written = std::min(out_size - 1, literal.size());
        EXPECT_EQ(std::string(out, written), literal.substr(0, written));
        EXPECT_EQ(out[written], '\0');
        EXPECT_EQ(out[written + 1], '#') << "nothing is written past the terminator";
    }
    EXPECT_EQ(FNSQLFMT(value.c_str(), nullptr, 0), literal.size());
}

TEST_F(BrantelTest, FnSqlFmtOfNoTextAnswersTheEmptyTextAndIsNoted) {
    char out[8] = "xxxxxxx";
    // Null is not the same as an empty text: the empty text gives a literal of two quotes and
    // length 2, null gives no characters at all and a noted failure.
    EXPECT_EQ(FNSQLFMT(nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(brantel_session().failures.size(), 1u);
}

// ---- LEERVSV ----

TEST_F(BrantelTest, LeervsvAnswersTheSettingSnprintfStyle) {
    // EMPTY is set to nothing and MISSING is not set, yet both answer length 0, so a caller cannot
    // tell them apart. Keys are compared exactly, which is why the lower-case key in the table
    // finds nothing.
    brantel_session().settings = {{"MSP:DEBUGTRELM", "1"}, {"LONG", "abcdef"}, {"EMPTY", ""}};
    const struct {
        const char* key;
        std::size_t out_size;
        const char* written;
        std::size_t answer;
    } cases[] = {
        {"MSP:DEBUGTRELM", 8, "1", 1}, {"LONG", 16, "abcdef", 6}, {"LONG", 4, "abc", 6}, {"LONG", 1, "", 6},
        {"EMPTY", 8, "", 0},           {"MISSING", 8, "", 0},     {"msp:debugtrelm", 8, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " into " + std::to_string(c.out_size));
        char out[16];
        std::memset(out, '#', sizeof out);
        // The answer is the full length even when the text was cut: LONG into 4 bytes writes abc
        // and answers 6, so an answer not below the buffer size means truncation.
        EXPECT_EQ(LEERVSV(c.key, 0, nullptr, nullptr, nullptr, nullptr, nullptr, out, c.out_size), c.answer);
        EXPECT_STREQ(out, c.written);
    }
    EXPECT_EQ(LEERVSV("LONG", BRT_OMIT, "a", "b", "c", "d", "e", nullptr, 0), 6u) << "the optional arguments select nothing";
    // A key without a setting is an ordinary answer and leaves no failure, in contrast to the null
    // key below.
    EXPECT_TRUE(brantel_session().failures.empty());

    char out[4] = "xxx";
    EXPECT_EQ(LEERVSV(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(brantel_session().failures.size(), 1u);
}

// ---- O_SLDMSP ----

TEST_F(BrantelTest, BalanceRequestsAreToldApartByTheirSelectors) {
    BrantelSession& s = brantel_session();
    // Three different amounts, so that an answer taken from the wrong kind cannot pass.
    s.balances = Balances{{BalanceKind::outstanding, 1200000.0}, {BalanceKind::interest_base, 900000.0},
                  {BalanceKind::im_base, 300000.0}};
    const struct {
        int s1, s2, s3;
        BalanceKind kind;
        double answer;
    } cases[] = {
        {0, 1, BRT_OMIT, BalanceKind::outstanding, 1200000.0},
        {6, 1, BRT_OMIT, BalanceKind::interest_base, 900000.0},
        {0, 0, 1, BalanceKind::im_base, 300000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(balance_kind_name(c.kind));
        // Emptied for each case, so that requests[0] is the one this case made.
        s.requests.clear();
        EXPECT_EQ(O_SLDMSP("L-7", "K01", c.s1, c.s2, c.s3), c.answer);
        ASSERT_EQ(s.requests.size(), 1u);
        EXPECT_EQ(s.requests[0].kind, c.kind);
        EXPECT_EQ(s.requests[0].loan, "L-7");
        EXPECT_EQ(s.requests[0].concept_code, "K01");
    }
    EXPECT_TRUE(s.failures.empty());
}

TEST_F(BrantelTest, UnknownSelectorsAnswerZeroAndAreNotedAsFailures) {
    BrantelSession& s = brantel_session();
    s.balances = Balances{{BalanceKind::outstanding, 1.0}, {BalanceKind::interest_base, 2.0}, {BalanceKind::im_base, 3.0}};
    // Near misses of the three known combinations, where 0 in the third place is not the same as
    // omitted. 256 would become 0 if it were narrowed to 8 bits, turning (256, 1, BRT_OMIT) into
    // the outstanding request.
    const int cases[][3] = {
        {0, 1, 0},  {0, 1, 1},        {6, 1, 0},  {6, 0, 1},        {0, 0, BRT_OMIT}, {0, BRT_OMIT, 1},
        {1, 1, BRT_OMIT}, {BRT_OMIT, 1, BRT_OMIT}, {0, BRT_OMIT, BRT_OMIT}, {256, 1, BRT_OMIT}, {0, 257, 1},
        {-2, 1, BRT_OMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]));
        s.failures.clear();
        EXPECT_EQ(O_SLDMSP("L-7", "K01", c[0], c[1], c[2]), 0.0);
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_NE(s.failures[0].text.find("L-7"), std::string::npos) << s.failures[0].text;
        EXPECT_EQ(s.failures[0].operation, HostOperation::balance);
        EXPECT_EQ(s.failures[0].kind, FailureKind::unanswered);
    }
    EXPECT_TRUE(s.requests.empty()) << "an unrecognised request is not logged as a request";
}

TEST_F(BrantelTest, AbsentBalancesAnswerZeroAndFailedBalancesAreNoted) {
    BrantelSession& s = brantel_session();
    EXPECT_EQ(O_SLDMSP("L-7", "K01", 0, 1, BRT_OMIT), 0.0);
    EXPECT_EQ(s.requests.size(), 1u);
    EXPECT_TRUE(s.failures.empty()) << "a balance of 0 is an answer, not a failure";

    // A balance other than 0, so that the 0 answered next comes from the fault and not from the
    // table.
    s.balances[BalanceKind::im_base] = 5.0;
    testing::FaultInjector faults;
    faults.inject({.balance = true});
    EXPECT_EQ(O_SLDMSP("L-7", "K01", 0, 0, 1), 0.0);
    // The request is logged before the source of balances is asked, so a failure there does not
    // remove it.
    EXPECT_EQ(s.requests.size(), 2u) << "the failed request was still made";
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_NE(s.failures[0].text.find("im_base"), std::string::npos) << s.failures[0].text;
    EXPECT_NE(s.failures[0].text.find("injected fault"), std::string::npos) << s.failures[0].text;

    // A source of balances answers in place of the map, and its reason is noted.
    s.on_balance = [](const BalanceRequest& request, double& value, std::string& error) {
        if (request.kind == BalanceKind::interest_base) {
            error = "ledger offline";
            return false;
        }
        value = 7.5;
        return true;
    };
    EXPECT_EQ(O_SLDMSP("L-7", "K01", 0, 1, BRT_OMIT), 7.5);
    EXPECT_EQ(O_SLDMSP("L-7", "K01", 6, 1, BRT_OMIT), 0.0);
    // The first entry is still the injected fault, so the new failure is at index 1.
    ASSERT_EQ(s.failures.size(), 2u);
    EXPECT_EQ(s.failures[1].text, "O_SLDMSP: ledger offline");
    // Leaves one failure, to which the two calls with a null argument below add one each, giving
    // 3.
    s.failures.pop_back();
    s.on_balance = nullptr;

    EXPECT_EQ(O_SLDMSP(nullptr, "K01", 0, 1, BRT_OMIT), 0.0);
    EXPECT_EQ(O_SLDMSP("L-7", nullptr, 0, 1, BRT_OMIT), 0.0);
    EXPECT_EQ(s.failures.size(), 3u);
}

TEST_F(BrantelTest, ResetAndThreadsKeepSessionsApart) {
    BrantelSession& s = brantel_session();
    s.settings["K"] = "V";
    s.balances[BalanceKind::outstanding] = 1.0;
    // Refuses without setting an error, so the call below leaves one request and one failure,
    // giving reset something to clear in every list.
    s.on_balance = [](const BalanceRequest&, double&, std::string&) { return false; };
    O_SLDMSP("L", "C", 0, 1, BRT_OMIT);

    // Starts at a value the call cannot give for an unset key, so the 0 checked below must have
    // come from the other thread.
    std::size_t other_answer = 99;
    // The new thread gets a session of its own on first use, without settings. Joining before the
    // check makes its write to other_answer visible here.
    std::thread([&] { other_answer = LEERVSV("K", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }).join();
    EXPECT_EQ(other_answer, 0u) << "another thread does not see this thread's settings";

    s.reset();
    // The reset empties the same object in place, so the reference taken at the start is still
    // good.
    EXPECT_TRUE(s.settings.empty() && s.balances == Balances{} && s.requests.empty() && s.failures.empty());
    EXPECT_FALSE(s.on_balance);
}

TEST(BalanceKindName, NamesEveryKindAndRefusesOtherValues) {
    EXPECT_STREQ(balance_kind_name(BalanceKind::outstanding), "outstanding");
    EXPECT_STREQ(balance_kind_name(BalanceKind::interest_base), "interest_base");
    EXPECT_STREQ(balance_kind_name(BalanceKind::im_base), "im_base");
    // The last kind has the value 2, so 9 matches no case of the switch and reaches the throw
    // behind it.
    EXPECT_THROW(balance_kind_name(static_cast<BalanceKind>(9)), std::invalid_argument);
}

} // namespace
} // namespace trelm::refhost
