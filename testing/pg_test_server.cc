#include "testing/pg_test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "testing/skip_or_fail.h"
#include "store/open_database.h"

namespace trelm::testing {

std::optional<std::string> pg_test_server() {
    const char* url = std::getenv("TRELM_PG_URL");
    if (url == nullptr || *url == '\0') return std::nullopt;
    return std::string(url);
}

std::string with_search_path(const std::string& target, const std::string& schema) {
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0)
        return target + (target.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
    return target + " options='-csearch_path=" + schema + "'";
}

namespace {

// A schema name that no other test, here or in another process, uses at the same time.
std::string unique_schema_name() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "trelm_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(random() % 100000);
}

} // namespace

PgScratchSchema::PgScratchSchema(const std::string& server)
    : admin_(store::open_database(server, db::OpenMode::read_write)), name_(unique_schema_name()), target_(with_search_path(server, name_)) {
    admin_->exec("CREATE SCHEMA " + name_);
}

PgScratchSchema::~PgScratchSchema() {
    try {
        admin_->exec("DROP SCHEMA " + name_ + " CASCADE");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "scratch schema " << name_ << " could not be dropped: " << e.what();
    }
}

std::unique_ptr<db::Connection> PgScratchSchema::connect(db::OpenMode mode) const { return store::open_database(target_, mode); }

void PgTest::SetUp() {
    const std::optional<std::string> server = pg_test_server();
    if (!server) {
        if (under_ci()) FAIL() << "TRELM_PG_URL is not set under CI: run the tests through scripts/with_postgres.sh";
        GTEST_SKIP() << "TRELM_PG_URL is not set: no PostgreSQL server to test against (scripts/with_postgres.sh starts one)";
    }
    scratch_ = std::make_unique<PgScratchSchema>(*server);
}

} // namespace trelm::testing
