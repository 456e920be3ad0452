// The PostgreSQL back end of MNDC against a real server (TRELM_PG_URL): hostile origins
// select exactly their own rows, statements only read and cannot break the transaction
// around them, and the columns read as the SQLite back end reads them.
#include "store/index_backend.h"

#include <cstring>

#include <gtest/gtest.h>

#include "base/error.h"
#include "testing/pg_test_server.h"
#include "db/postgres/pg_connection.h"
#include "db/schema.h"
#include "host/brantel.h"
#include "refhost/iso_date.h"

namespace trelm::store {
namespace {

using namespace db;

using testing::PgTest;

struct ReadRow {
    std::string origin;
    std::string date;
    double v1;
    double v2;
};

// Every row of the statement's result, or the failure text ("run: ..." or "read: ...").
std::vector<ReadRow> read_all(refhost::IndexBackend& index, const std::string& statement, std::string& failure) {
    std::vector<ReadRow> rows;
    failure.clear();
    std::string error;
    auto cursor = index.run(statement, error);
    if (!cursor) {
        failure = "run: " + error;
        return rows;
    }
    MNDC_Record record{};
    while (cursor->next(record, error)) {
        rows.push_back({std::string(record.ORIGEN, strnlen(record.ORIGEN, sizeof record.ORIGEN)),
                        refhost::format_iso_date(record.FECHA), record.VALOR_1, record.VALOR_2});
    }
    if (!error.empty()) failure = "read: " + error;
    return rows;
}

// The module's statement for an origin, with its literal from the function library.
std::string statement_for(const std::string& origin) {
    std::string literal(FNSQLFMT(origin.c_str(), nullptr, 0) + 1, '\0');
    literal.resize(FNSQLFMT(origin.c_str(), literal.data(), literal.size()));
    return "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + literal + " ORDER BY MNDC.FECHA";
}

std::int64_t mndc_rows(Connection& db) {
    auto statement = db.prepare("SELECT COUNT(*) FROM MNDC");
    statement->step();
    return std::get<std::int64_t>(statement->column(0));
}

// Origins that a statement built by string concatenation would get wrong in some way.
const std::vector<std::string> kHostileOrigins = {
    "O'R", "'", "''", "'';", "\\", "\\'", "a\\", "a;b", ";--", "--", "/*", "*/", "%", "_", "a%", "?", "$1", "$$",
    "\xc3\xb1", "\xe2\x82\xac", "\x01\t", " A ", "A", "a", "",
    "' OR '1'='1", "x'; DELETE FROM MNDC; --", "\\'; DELETE FROM MNDC; --", "E'\\''",
};

class PgIndexTest : public PgTest {
  protected:
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db_ = connect();
        create_schema(*db_);
    }

    // Two rows for each origin, later date first, VALOR_1 telling the origin, VALOR_2 the row.
    void load_hostile_origins() {
        auto insert = db_->prepare("INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?, ?, ?, ?)");
        for (std::size_t i = 0; i < kHostileOrigins.size(); ++i) {
            for (const char* date : {"2021-06-01", "2021-05-01"}) {
                insert->bind(1, kHostileOrigins[i]);
                insert->bind(2, std::string(date));
                insert->bind(3, static_cast<double>(i));
                insert->bind(4, std::strcmp(date, "2021-05-01") == 0 ? 1.0 : 2.0);
                insert->step();
                insert->reset();
            }
        }
    }

    std::unique_ptr<Connection> db_;
};

TEST_F(PgIndexTest, EveryHostileOriginSelectsExactlyItsOwnRowsInDateOrder) {
    load_hostile_origins();
    const std::int64_t total = mndc_rows(*db_);
    auto index = index_backend(*db_);
    for (bool in_transaction : {false, true}) {
        if (in_transaction) db_->begin();
        for (std::size_t i = 0; i < kHostileOrigins.size(); ++i) {
            const std::string statement = statement_for(kHostileOrigins[i]);
            std::string failure;
            const std::vector<ReadRow> rows = read_all(*index, statement, failure);
            EXPECT_EQ(failure, "") << statement;
            ASSERT_EQ(rows.size(), 2u) << statement;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                EXPECT_EQ(rows[r].origin, kHostileOrigins[i].substr(0, sizeof(MNDC_Record::ORIGEN) - 1)) << statement;
                EXPECT_EQ(rows[r].v1, static_cast<double>(i)) << statement;
                EXPECT_EQ(rows[r].v2, r == 0 ? 1.0 : 2.0) << statement << " (rows out of date order)";
            }
        }
        std::string failure;
        EXPECT_TRUE(read_all(*index, statement_for("none"), failure).empty());
        EXPECT_EQ(failure, "");
        if (in_transaction) db_->commit();
    }
    EXPECT_EQ(mndc_rows(*db_), total);
}

TEST_F(PgIndexTest, LiteralsReadAsWrittenWhateverTheServersDefaultAndNeverWhenItChanges) {
    load_hostile_origins();
    // A server or user whose default is the old, non-standard reading of backslashes.
    auto db = open_postgres(scratch().target() + "&options=-cstandard_conforming_strings%3Doff -csearch_path%3D" + scratch().name(),
                            OpenMode::read_write);
    auto index = index_backend(*db);
    std::string failure;
    EXPECT_EQ(read_all(*index, statement_for("\\'"), failure).size(), 2u);
    EXPECT_EQ(failure, "");

    // Should the session's setting change after the connection was made, no statement runs.
    db->exec("SET standard_conforming_strings = off");
    EXPECT_TRUE(read_all(*index, statement_for("\\'"), failure).empty());
    EXPECT_NE(failure.find("standard_conforming_strings"), std::string::npos) << failure;
}

TEST_F(PgIndexTest, AFailedStatementLeavesTheTransactionAroundItUsable) {
    db_->begin();
    db_->exec("INSERT INTO MNDC (ORIGEN, FECHA) VALUES ('UVR', '2021-05-01')");
    auto index = index_backend(*db_);
    std::string failure;
    EXPECT_TRUE(read_all(*index, "SELECT * FROM NO_SUCH_TABLE", failure).empty());
    EXPECT_NE(failure.find("no_such_table"), std::string::npos) << failure;
    EXPECT_TRUE(read_all(*index, "SELECT * FROM MNDC WHERE", failure).empty());
    EXPECT_NE(failure.find("syntax error"), std::string::npos) << failure;
    // The statements of the run go on, and land.
    db_->exec("INSERT INTO MNDC (ORIGEN, FECHA) VALUES ('UVR', '2021-06-01')");
    EXPECT_EQ(read_all(*index, statement_for("UVR"), failure).size(), 2u);
    db_->commit();
    EXPECT_EQ(mndc_rows(*connect()), 2);
}

TEST_F(PgIndexTest, StatementsOnlyReadAndRunOneAtATime) {
    db_->exec("INSERT INTO MNDC (ORIGEN, FECHA) VALUES ('UVR', '2021-05-01')");
    auto index = index_backend(*db_);
    const char* const writers[] = {
        "DELETE FROM MNDC",
        "SELECT * FROM MNDC; DELETE FROM MNDC",
        "WITH gone AS (DELETE FROM MNDC RETURNING *) SELECT * FROM gone",
        "SELECT * FROM MNDC FOR UPDATE",
    };
    for (bool in_transaction : {false, true}) {
        if (in_transaction) db_->begin();
        for (const char* statement : writers) {
            std::string failure;
            EXPECT_TRUE(read_all(*index, statement, failure).empty()) << statement;
            EXPECT_NE(failure, "") << statement;
        }
        if (in_transaction) db_->commit();
        EXPECT_EQ(mndc_rows(*db_), 1);
    }
}

TEST_F(PgIndexTest, ColumnsOfOtherTypesReadAsOnSqlite) {
    db_->exec("DROP TABLE MNDC");
    db_->exec("CREATE TABLE MNDC (ORIGEN VARCHAR(3), FECHA DATE, VALOR_1 NUMERIC, VALOR_2 REAL, EXTRA TEXT)");
    db_->exec("INSERT INTO MNDC VALUES ('DTF', DATE '2021-05-31', 18.125, 0.5, 'x'), (NULL, DATE '0001-01-01', 1, 2, '')");
    auto index = index_backend(*db_);
    std::string failure;
    const std::vector<ReadRow> rows = read_all(*index, "SELECT * FROM MNDC ORDER BY FECHA DESC", failure);
    EXPECT_EQ(failure, "");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].origin, "DTF");
    EXPECT_EQ(rows[0].date, "2021-05-31");
    EXPECT_EQ(rows[0].v1, 18.125);
    EXPECT_EQ(rows[0].v2, 0.5);
    EXPECT_EQ(rows[1].origin, "");
    EXPECT_EQ(rows[1].date, "0001-01-01");
}

TEST_F(PgIndexTest, AValueThatDoesNotConvertIsAFailedReadNamingIt) {
    struct BadRow {
        const char* values;
        const char* message;
    };
    const BadRow cases[] = {
        {"('A', '2021-13-1x', 1, 1)", "MNDC column FECHA holds '2021-13-1x', which is not a date YYYY-MM-DD"},
        {"('A', NULL, 1, 1)", "MNDC column FECHA holds NULL, which is not a date"},
        {"('A', '2021-05-01', NULL, 1)", "MNDC column VALOR_1 holds NULL, which is not a number"},
        {"('A', '2021-05-01', 'NaN', 1)", "MNDC row ORIGEN 'A', FECHA '2021-05-01': column VALOR_1 holds NaN, which is not a finite number"},
        {"('A', '2021-05-01', 1, '-Infinity')",
         "MNDC row ORIGEN 'A', FECHA '2021-05-01': column VALOR_2 holds -Infinity, which is not a finite number"},
    };
    // A table of the server's own that lets NULLs in, as an index table kept by other
    // software may.
    db_->exec("DROP TABLE MNDC");
    db_->exec("CREATE TABLE MNDC (ORIGEN TEXT, FECHA TEXT, VALOR_1 DOUBLE PRECISION, VALOR_2 DOUBLE PRECISION)");
    auto index = index_backend(*db_);
    for (const BadRow& c : cases) {
        db_->exec("DELETE FROM MNDC");
        db_->exec(std::string("INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES ('A', '2021-04-01', 5, 5), ") + c.values);
        std::string failure;
        const std::vector<ReadRow> rows = read_all(*index, "SELECT * FROM MNDC ORDER BY FECHA NULLS LAST", failure);
        EXPECT_EQ(rows.size(), 1u) << c.values;
        EXPECT_NE(failure.find(c.message), std::string::npos) << c.values << ": " << failure;
    }
    db_->exec("DELETE FROM MNDC");
    std::string failure;
    read_all(*index, "SELECT ORIGEN, FECHA FROM MNDC", failure);
    EXPECT_EQ(failure, "run: the statement's result has no column VALOR_1 of MNDC");
}

} // namespace
} // namespace trelm::store
