// The schema: what `trelm init` creates, and how a database that lacks part of it is reported.
#include "db/schema.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/error.h"
#include "db/sqlite_connection.h"

namespace trelm::db {
namespace {

std::string failure_of(Connection& connection) {
    try {
        check_schema(connection);
    } catch (const base::Error& error) {
        return error.what();
    }
    return "";
}

TEST(Schema, InitCreatesEveryTableAndIsRepeatable) {
    auto db = open_sqlite(":memory:", OpenMode::create);
    create_schema(*db);
    create_schema(*db); // a second init changes nothing and does not fail
    EXPECT_EQ(failure_of(*db), "");
    for (const TableDef& table : payroll_tables()) {
        auto names = db->table_columns(table.name);
        ASSERT_EQ(names.size(), table.columns.size()) << table.name;
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], table.columns[i].name) << table.name;
    }
}

TEST(Schema, NamesWhatIsMissing) {
    struct Case {
        const char* damage;
        const char* message;
    };
    const Case cases[] = {
        {"DROP TABLE PCPR", "table PCPR is missing"},
        {"ALTER TABLE MSP DROP COLUMN CANT_2", "table MSP has no column CANT_2"},
        {"ALTER TABLE CMP RENAME COLUMN Origen_iM TO Origen_x", "table CMP has no column Origen_iM"},
    };
    for (const Case& c : cases) {
        auto db = open_sqlite(":memory:", OpenMode::create);
        create_schema(*db);
        db->exec(c.damage);
        EXPECT_NE(failure_of(*db).find(c.message), std::string::npos) << c.damage << ": " << failure_of(*db);
    }
}

TEST(Schema, AnotherDatabaseIsNotAPayrollDatabase) {
    auto db = open_sqlite(":memory:", OpenMode::create);
    db->exec("CREATE TABLE orders (id INTEGER)");
    EXPECT_NE(failure_of(*db).find("not a payroll database"), std::string::npos) << failure_of(*db);
}

TEST(Schema, AFileThatIsNotSqliteIsRefusedOnOpen) {
    auto path = std::filesystem::temp_directory_path() / ("trelm_schema_test_" + std::to_string(::getpid()) + ".db");
    std::ofstream(path) << "EMPLEADO,N_PRESTAMO\nE-1,L-1\n this is a CSV file, not a database, and long enough to have a header\n";
    try {
        open_sqlite(path.string(), OpenMode::read_write);
        ADD_FAILURE() << "a text file opened as a database";
    } catch (const base::Error& error) {
        EXPECT_NE(std::string(error.what()).find("not a payroll database"), std::string::npos) << error.what();
    }
    std::filesystem::remove(path);
}

TEST(Schema, AMissingFileIsNotCreatedUnlessAsked) {
    auto path = std::filesystem::temp_directory_path() / ("trelm_schema_missing_" + std::to_string(::getpid()) + ".db");
    EXPECT_THROW(open_sqlite(path.string(), OpenMode::read_write), base::Error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace trelm::db
