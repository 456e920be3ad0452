// The PostgreSQL back end against a real server (TRELM_PG_URL): values in and out, statements
// side by side, names, transactions, locks and a lost connection.
#include "db/postgres/pg_connection.h"

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "base/error.h"
#include "testing/pg_test_server.h"
#include "db/schema.h"

namespace trelm::db {
namespace {

using testing::PgTest;

std::int64_t count_rows(Connection& connection, const std::string& table) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(statement->step());
    return std::get<std::int64_t>(statement->column(0));
}

std::string value_text(const Value& value) {
    switch (value.index()) {
    case 0: return "NULL";
    case 1: return "integer " + std::to_string(std::get<std::int64_t>(value));
    case 2: return "real " + std::to_string(std::get<double>(value));
    default: return "text '" + std::get<std::string>(value) + "'";
    }
}

bool same_value(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (a.index() == 2) {
        const double x = std::get<double>(a), y = std::get<double>(b);
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    return a == b;
}

// Runs body; returns the base::Error's message, or "" when it did not throw one.
template <typename Body> std::string error_of(Body&& body) {
    try {
        body();
    } catch (const base::Error& error) {
        return error.what();
    }
    return "";
}

class PgConnectionTest : public PgTest {};

TEST_F(PgConnectionTest, ValuesComeBackExactlyInTheirColumnsType) {
    auto db = connect();
    db->exec("CREATE TABLE V (I INTEGER, B BIGINT, R DOUBLE PRECISION, T TEXT)");
    struct Row {
        Value in;
        const char* column;
    };
    const Row rows[] = {
        {std::int64_t{0}, "I"},
        {std::int64_t{-2147483648LL}, "I"},
        {std::int64_t{2147483647LL}, "I"},
        {std::numeric_limits<std::int64_t>::min(), "B"},
        {std::numeric_limits<std::int64_t>::max(), "B"},
        {0.1, "R"},
        {-0.0, "R"},
        {1.0 / 3.0, "R"},
        {4.9406564584124654e-324, "R"},
        {1.7976931348623157e308, "R"},
        {std::numeric_limits<double>::infinity(), "R"},
        {-std::numeric_limits<double>::infinity(), "R"},
        {std::numeric_limits<double>::quiet_NaN(), "R"},
        {std::string(""), "T"},
        {std::string("it's \\ \"quoted\" ; -- /* % _"), "T"},
        {std::string("\xc3\xb1" "and" "\xc3\xba \xe2\x82\xac \x01\x1f\t\n"), "T"},
        {std::monostate{}, "T"},
        {std::monostate{}, "R"},
    };
    for (const Row& row : rows) {
        db->exec("DELETE FROM V");
        auto insert = db->prepare(std::string("INSERT INTO V (") + row.column + ") VALUES (?)");
        insert->bind(1, row.in);
        EXPECT_FALSE(insert->step());
        EXPECT_EQ(insert->affected_rows(), 1);
        auto select = db->prepare(std::string("SELECT ") + row.column + " FROM V");
        ASSERT_TRUE(select->step()) << value_text(row.in);
        const Value out = select->column(0);
        EXPECT_TRUE(same_value(out, row.in)) << "in " << value_text(row.in) << ", out " << value_text(out);
        EXPECT_FALSE(select->step());
    }
}

TEST_F(PgConnectionTest, ResultColumnsReadInTheirStorageClass) {
    auto db = connect();
    auto statement = db->prepare(
        "SELECT COUNT(*), CAST(2 AS SMALLINT), TRUE, CAST(1.25 AS NUMERIC), CAST(0.5 AS REAL), DATE '2021-05-01', 'x', NULL");
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column_count(), 8);
    EXPECT_EQ(statement->column(0), Value(std::int64_t{1}));
    EXPECT_EQ(statement->column(1), Value(std::int64_t{2}));
    EXPECT_EQ(statement->column(2), Value(std::int64_t{1}));
    EXPECT_EQ(statement->column(3), Value(1.25));
    EXPECT_EQ(statement->column(4), Value(0.5));
    EXPECT_EQ(statement->column(5), Value(std::string("2021-05-01")));
    EXPECT_EQ(statement->column(6), Value(std::string("x")));
    EXPECT_EQ(statement->column(7), Value(std::monostate{}));
}

TEST_F(PgConnectionTest, BindsAreCheckedAndAStatementRunsAgainAfterReset) {
    auto db = connect();
    auto statement = db->prepare("SELECT CAST(? AS INTEGER) + 1, '?'");
    EXPECT_NE(error_of([&] { statement->bind(2, std::int64_t{1}); }).find("cannot bind parameter 2: the statement has 1"),
              std::string::npos);
    EXPECT_NE(error_of([&] { statement->bind(1, std::string("a\0b", 3)); }).find("NUL byte"), std::string::npos);
    for (std::int64_t i : {1, 41}) {
        statement->bind(1, i);
        ASSERT_TRUE(statement->step());
        EXPECT_EQ(statement->column(0), Value(i + 1));
        EXPECT_EQ(statement->column(1), Value(std::string("?")));
        statement->reset();
    }
    // The shape of the result is known before the first row, as on SQLite.
    auto fresh = db->prepare("SELECT 1 AS ONE, 'b' AS TWO");
    EXPECT_EQ(fresh->column_count(), 2);
    EXPECT_EQ(fresh->column_name(1), "two");
}

TEST_F(PgConnectionTest, AStatementThatOutlivesItsConnectionStillWorks) {
    auto db = connect();
    auto statement = db->prepare("SELECT 7");
    db.reset();
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column(0), Value(std::int64_t{7}));
}

TEST_F(PgConnectionTest, AStatementReadingRowsLetsOthersRunBesideIt) {
    auto db = connect();
    db->exec("CREATE TABLE N (K INTEGER)");
    db->exec("INSERT INTO N SELECT generate_series(1, 500)");
    auto outer = db->prepare("SELECT K FROM N ORDER BY K");
    auto inner = db->prepare("SELECT COUNT(*) FROM N WHERE K <= ?");
    std::int64_t expected = 0;
    while (outer->step()) {
        const std::int64_t k = std::get<std::int64_t>(outer->column(0));
        ASSERT_EQ(k, ++expected);
        if (k % 100 == 0) {
            // Mid-stream: the other statement runs, and the outer one reads on where it was.
            inner->bind(1, k);
            ASSERT_TRUE(inner->step());
            EXPECT_EQ(inner->column(0), Value(k));
            inner->reset();
            db->exec("UPDATE N SET K = K WHERE K = 0");
        }
    }
    EXPECT_EQ(expected, 500);
}

TEST_F(PgConnectionTest, TheSchemasNamesFoldAndAreFoundInTheCurrentSchemaOnly) {
    auto db = connect();
    create_schema(*db);
    EXPECT_NO_THROW(check_schema(*db));
    EXPECT_TRUE(db->has_table("MSP"));
    EXPECT_TRUE(db->has_table("msp"));
    EXPECT_FALSE(db->has_table("NO_SUCH_TABLE"));
    const std::vector<std::string> columns = db->table_columns("CMP");
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns[0], "tipo");
    EXPECT_EQ(columns[1], "cpto_k");
    // The same unquoted names reach the tables whatever case they are written in.
    db->exec("INSERT INTO cmp (TIPO, CPTO_K) VALUES ('T1', 'K01')");
    auto statement = db->prepare("SELECT Cpto_k FROM CMP WHERE tipo = ?");
    statement->bind(1, std::string("T1"));
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column(0), Value(std::string("K01")));

    // Another schema on the same server does not count as this database's tables.
    testing::PgScratchSchema other(*testing::pg_test_server());
    auto elsewhere = other.connect();
    EXPECT_FALSE(elsewhere->has_table("MSP"));
    EXPECT_NE(error_of([&] { check_schema(*elsewhere); }).find("not a payroll database"), std::string::npos);
}

TEST_F(PgConnectionTest, ATransactionLandsWholeOrNotAtAll) {
    auto db = connect();
    auto other = connect();
    db->exec("CREATE TABLE T (K INTEGER PRIMARY KEY)");
    in_transaction(*db, [&] { db->exec("INSERT INTO T VALUES (1), (2)"); });
    EXPECT_EQ(count_rows(*other, "T"), 2);

    EXPECT_THROW(in_transaction(*db, [&] {
                     db->exec("INSERT INTO T VALUES (3)");
                     db->exec("INSERT INTO T VALUES (1)"); // a duplicate key
                 }),
                 base::Error);
    EXPECT_EQ(count_rows(*other, "T"), 2);

    // A commit after a failed statement rolls back on the server; it must not pass as success.
    db->begin();
    db->exec("INSERT INTO T VALUES (4)");
    EXPECT_THROW(db->exec("INSERT INTO T VALUES (2)"), base::Error);
    const std::string message = error_of([&] { db->commit(); });
    EXPECT_NE(message.find("was not committed"), std::string::npos) << message;
    EXPECT_EQ(count_rows(*other, "T"), 2);

    db->begin();
    EXPECT_NE(error_of([&] { db->begin(); }).find("already open"), std::string::npos);
    db->rollback();
    EXPECT_NO_THROW(db->rollback()); // nothing open: nothing to do
}

TEST_F(PgConnectionTest, AReadOnlyConnectionWritesNothing) {
    auto db = connect();
    db->exec("CREATE TABLE T (K INTEGER)");
    auto reader = connect(OpenMode::read_only);
    EXPECT_NE(error_of([&] { reader->exec("INSERT INTO T VALUES (1)"); }).find("read-only"), std::string::npos);
    EXPECT_EQ(count_rows(*db, "T"), 0);
}

// Polls (bounded) until as many requests wait for the write lock of the observer's schema as
// expected (tests of other schemas may wait for theirs at the same time).
bool advisory_waiters_reach(Connection& observer, std::int64_t expected) {
    for (int i = 0; i < 200; ++i) {
        auto statement = observer.prepare(
            "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted "
            "AND classid = hashtext(current_schema())::oid AND objid = 0 AND objsubid = 2");
        statement->step();
        if (std::get<std::int64_t>(statement->column(0)) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST_F(PgConnectionTest, ASecondWriterWaitsForTheFirst) {
    auto first = connect();
    auto second = connect();
    auto observer = connect();
    first->exec("CREATE TABLE T (K INTEGER)");
    first->begin();
    first->exec("INSERT INTO T VALUES (1)");
    auto waiting = std::async(std::launch::async, [&] {
        in_transaction(*second, [&] {
            // Once in, it sees everything the first writer committed.
            auto statement = second->prepare("SELECT COUNT(*) FROM T");
            statement->step();
            EXPECT_EQ(statement->column(0), Value(std::int64_t{1}));
            second->exec("INSERT INTO T VALUES (2)");
        });
    });
    ASSERT_TRUE(advisory_waiters_reach(*observer, 1)) << "the second writer did not wait for the write lock";
    first->commit();
    waiting.get();
    EXPECT_EQ(count_rows(*observer, "T"), 2);
}

TEST_F(PgConnectionTest, ALockHeldElsewhereStopsTheTransactionWithTheMessageGiven) {
    // Another session holds the lock of key 202110, and only that (as a run in another
    // schema's writer would not hold this schema's write lock).
    auto holder = connect();
    holder->exec("BEGIN; SELECT pg_advisory_xact_lock(hashtext(current_schema()), 202110)");

    auto run = connect();
    run->begin();
    EXPECT_NO_THROW(run->lock_in_transaction(202109, "held")); // another key is free
    try {
        run->lock_in_transaction(202110, "another run of period 2021-10 is in progress");
        ADD_FAILURE() << "a lock held elsewhere was taken";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::busy) << e.what();
        EXPECT_NE(std::string(e.what()).find(": another run of period 2021-10 is in progress"), std::string::npos) << e.what();
    }
    run->rollback();
    holder->exec("ROLLBACK");
}

TEST_F(PgConnectionTest, ALostConnectionLeavesTheDatabaseAsBeforeAndSaysSo) {
    auto db = connect();
    auto killer = connect();
    db->exec("CREATE TABLE T (K INTEGER)");
    db->exec("INSERT INTO T VALUES (1)");
    auto pid = db->prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->step());
    const std::int64_t backend = std::get<std::int64_t>(pid->column(0));
    pid.reset();

    db->begin();
    db->exec("INSERT INTO T SELECT generate_series(2, 1000)");
    auto terminate = killer->prepare("SELECT pg_terminate_backend(?)");
    terminate->bind(1, backend);
    ASSERT_TRUE(terminate->step());

    const std::string message = error_of([&] { db->exec("INSERT INTO T VALUES (1001)"); });
    EXPECT_NE(message.find("connection to the database server was lost"), std::string::npos) << message;
    const std::string on_commit = error_of([&] { db->commit(); });
    EXPECT_NE(on_commit.find("lost before the commit"), std::string::npos) << on_commit;
    EXPECT_NO_THROW(db->rollback());
    EXPECT_EQ(count_rows(*killer, "T"), 1);
}

TEST_F(PgConnectionTest, APasswordInTheTargetIsRefusedAndNeverShown) {
    for (const std::string target : {"postgresql://someone:hunter2@127.0.0.1:1/payroll",
                                     "postgresql://127.0.0.1:1/payroll?user=someone&%70assword=hunter2",
                                     "postgresql://127.0.0.1:1/payroll?pass%77ord=hunter2",
                                     "postgresql://some/one:hunter2@127.0.0.1:1/payroll",
                                     "host=127.0.0.1 port=1 dbname='postgresql://someone:hunter2@127.0.0.1:1/payroll'"}) {
        const std::string message = error_of([&] { open_postgres(target, OpenMode::read_write); });
        EXPECT_NE(message.find("PGPASSWORD"), std::string::npos) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
        try {
            open_postgres(target, OpenMode::read_write);
            ADD_FAILURE() << "a target holding a password was opened";
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
        }
    }
    const std::string malformed = error_of([&] { open_postgres("hots=db1 dbname=payroll", OpenMode::read_write); });
    EXPECT_NE(malformed.find("not a PostgreSQL connection string (invalid connection option \"hots\")"), std::string::npos)
        << malformed;

    const std::string unreachable = error_of([&] { open_postgres("host=127.0.0.1 port=1 dbname=payroll", OpenMode::read_write); });
    EXPECT_NE(unreachable.find("cannot connect to the PostgreSQL server"), std::string::npos) << unreachable;
}

} // namespace
} // namespace trelm::db
