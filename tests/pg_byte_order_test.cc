// Loans are settled, traced and exported in the order of their bytes on a PostgreSQL database
// whose own collation is not C (ICU's en-US, which sorts "a-2" before "B-1"), also once a
// database of schema version 1 (its texts in the database's collation) has been upgraded.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/schema_version.h"
#include "testing/pg_test_server.h"
#include "testing/skip_or_fail.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm::db {
namespace {

using trelm::testing::run_trelm;

// target naming another database of the same server.
std::string on_database(const std::string& target, const std::string& database) {
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) {
        const std::size_t query = target.find('?');
        const std::size_t slash = target.rfind('/', query == std::string::npos ? target.size() : query);
        return target.substr(0, slash + 1) + database + (query == std::string::npos ? "" : target.substr(query));
    }
    return target + " dbname=" + database;
}

// A database of its own whose default collation is ICU's en-US, dropped when the object goes.
class IcuDatabase {
  public:
    explicit IcuDatabase(const std::string& server) : admin_(store::open_database(server, OpenMode::read_write)) {
        name_ = "trelm_icu_" + std::to_string(::getpid());
        admin_->exec("DROP DATABASE IF EXISTS " + name_);
        admin_->exec("CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'");
        target_ = on_database(server, name_);
    }
    ~IcuDatabase() {
        try {
            admin_->exec("DROP DATABASE " + name_ + " WITH (FORCE)");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "database " << name_ << " could not be dropped: " << e.what();
        }
    }
    const std::string& target() const { return target_; }

  private:
    std::unique_ptr<Connection> admin_;
    std::string name_;
    std::string target_;
};

// The loans in the order in which the trace file's lines start them.
std::vector<std::string> traced_loans(const std::string& trace) {
    std::vector<std::string> loans;
    std::istringstream lines(trace);
    const std::string start = " INICIA TRELM ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) != 0) continue;
        loans.push_back(line.substr(start.size(), line.find(' ', start.size()) - start.size()));
    }
    return loans;
}

std::vector<std::string> exported_loans(const std::string& csv) {
    std::vector<std::string> loans;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header: PERIOD,RUN_ID,N_PRESTAMO,...
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(',', line.find(',') + 1);
        const std::string loan = line.substr(first + 1, line.find(',', first + 1) - first - 1);
        if (loans.empty() || loans.back() != loan) loans.push_back(loan);
    }
    return loans;
}

TEST(PgByteOrder, LoansGoInByteOrderWhateverTheDatabasesCollation) {
    const std::optional<std::string> server = testing::pg_test_server();
    if (!server) return testing::skip_or_fail("TRELM_PG_URL is not set");
    for (bool from_version_1 : {false, true}) {
        SCOPED_TRACE(from_version_1 ? "upgraded from version 1" : "made by init");
        IcuDatabase db(*server);
        testing::make_demo_db(db.target(), 6);
        {
            auto connection = store::open_database(db.target(), OpenMode::read_write);
            // The database's collation itself sorts otherwise than the bytes do.
            auto sorted = connection->prepare("SELECT string_agg(x, ' ' ORDER BY x) FROM (VALUES ('B-1'), ('a-2')) AS t(x)");
            ASSERT_TRUE(sorted->step());
            ASSERT_EQ(std::get<std::string>(sorted->column(0)), "a-2 B-1");
            if (from_version_1) {
                connection->exec("ALTER TABLE MSP ALTER COLUMN N_PRESTAMO TYPE TEXT COLLATE \"default\"; "
                                 "ALTER TABLE TAB_N ALTER COLUMN N_PRESTAMO TYPE TEXT COLLATE \"default\"; "
                                 "ALTER TABLE TAB_N ALTER COLUMN RUN_ID TYPE INTEGER; UPDATE TRELM_SCHEMA SET SCHEMA_VERSION = 1");
            }
            const char* const renamed[][2] = {{"P-0000001", "b-0"}, {"P-0000002", "B-1"}, {"P-0000003", "a-2"},
                                              {"P-0000004", "A-3"}, {"P-0000005", "_x"},  {"P-0000006", "Z"}};
            for (const auto& [from, to] : renamed) {
                connection->exec(std::string("UPDATE MSP SET N_PRESTAMO = '") + to + "' WHERE N_PRESTAMO = '" + from + "'");
                connection->exec(std::string("UPDATE BALANCES SET N_PRESTAMO = '") + to + "' WHERE N_PRESTAMO = '" + from + "'");
            }
            connection->exec("UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
        }
        const std::vector<std::string> bytes = {"A-3", "B-1", "Z", "_x", "a-2", "b-0"};
        trelm::testing::TempFile trace("", ".txt");
        auto run = run_trelm({"run", "--db", db.target(), "--period", "2024-06", "--trace", trace.path().string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(traced_loans(trelm::testing::read_file(trace.path())), bytes);
        auto exported = run_trelm({"export", "--db", db.target(), "--period", "2024-06"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        // Every loan that posted lines, in the same order (one of them posts none).
        std::vector<std::string> posted = exported_loans(exported.out);
        EXPECT_GE(posted.size(), 5u) << exported.out;
        EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end())) << exported.out; // std::string compares bytes
        auto connection = store::open_database(db.target(), OpenMode::read_only);
        EXPECT_EQ(connection->schema_mark().version, current_schema_version());
        auto collation = connection->prepare(
            "SELECT collation_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = 'msp' "
            "AND column_name = 'n_prestamo'");
        ASSERT_TRUE(collation->step());
        EXPECT_EQ(std::get<std::string>(collation->column(0)), "C");
    }
}

} // namespace
} // namespace trelm::db
