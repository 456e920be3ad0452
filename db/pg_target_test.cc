// Reading --db targets: which name a PostgreSQL database, which carry a password, and how
// messages show them.
#include "db/pg_target.h"

#include <gtest/gtest.h>

namespace trelm::db {
namespace {

struct TargetCase {
    const char* target;
    bool postgres;
    bool password;
    const char* shown;
};

const TargetCase kTargets[] = {
    {"payroll.db", false, false, "payroll.db"},
    {"/var/lib/trelm/payroll.db", false, false, "/var/lib/trelm/payroll.db"},
    {"./a=b.db", false, false, "./a=b.db"},
    {":memory:", false, false, ":memory:"},
    {"postgresql://trelm@db1:5432/payroll", true, false, "postgresql://trelm@db1:5432/payroll"},
    {"postgres://db1/payroll", true, false, "postgres://db1/payroll"},
    // A URI's scheme is read in any case.
    {"POSTGRESQL://user:SECRET@host/db", true, true, "POSTGRESQL://user:***@host/db"},
    {"Postgres://db1/payroll", true, false, "Postgres://db1/payroll"},
    {"postgresql:/db1/payroll", false, false, "postgresql:/db1/payroll"},
    {"postgresql://trelm:s3cret@db1/payroll", true, true, "postgresql://trelm:***@db1/payroll"},
    {"postgresql://trelm:@db1/payroll", true, false, "postgresql://trelm:@db1/payroll"},
    {"postgresql://db1/payroll?user=trelm&password=s3cret&sslmode=require", true, true,
     "postgresql://db1/payroll?user=trelm&password=***&sslmode=require"},
    {"postgresql://u:p%40ss@db1/x?password=two", true, true, "postgresql://u:***@db1/x?password=***"},
    {"host=db1 dbname=payroll user=trelm", true, false, "host=db1 dbname=payroll user=trelm"},
    {"  dbname = payroll", true, false, "  dbname = payroll"},
    {"host=db1 password=s3cret dbname=payroll", true, true, "host=db1 password=*** dbname=payroll"},
    {"host=db1 password = 'it\\'s me' dbname=x", true, true, "host=db1 password = *** dbname=x"},
    {"password='it''s' dbname=x", true, true, "password=***"},
    {"password=a\\ b host=db1", true, true, "password=*** host=db1"},
    // libpq decodes %-escapes in a URI's keys and values: the password is found all the same.
    {"postgresql://db1/payroll?user=trelm&%70assword=SECRET", true, true, "postgresql://db1/payroll?user=trelm&%70assword=***"},
    {"postgresql://db1/payroll?pass%77ord=SECRET", true, true, "postgresql://db1/payroll?pass%77ord=***"},
    {"postgresql://db1/payroll?password=%53ECRET", true, true, "postgresql://db1/payroll?password=***"},
    {"postgresql://tr%2Felm:SECRET@db1/payroll", true, true, "postgresql://tr%2Felm:***@db1/payroll"},
    // A '/' in the user name ends the host for libpq, which then takes "elm:SECRET@db1/payroll"
    // for the database name: the server would show it back in its messages.
    {"postgresql://tr/elm:SECRET@db1/payroll", true, true, "postgresql://tr/elm:***@db1/payroll"},
    // A connection string given as the database name: the server would show it back.
    {"dbname='postgresql://trelm:SECRET@db1/payroll'", true, true, "dbname=***"},
    {"host=db1 dbname='host=db2 password=SECRET'", true, true, "host=db1 dbname=***"},
    {"postgresql://db1/x?dbname=postgresql%3A%2F%2Ftrelm%3ASECRET%40db2%2Fy", true, true, "postgresql://db1/x?dbname=***"},
    {"host=db1 dbname='postgresql://db2/payroll'", true, false, "host=db1 dbname='postgresql://db2/payroll'"},
    // The password shows elsewhere too: the target is rebuilt from libpq's reading, masked.
    {"postgresql://trelm:SECRET@db1/SECRET", true, true, "user=trelm password=*** dbname=*** host=db1"},
    // libpq cannot read it, and it may hold a password: all that follows the password goes, or
    // nothing of it is shown.
    {"host=db1 password=SECRET and more", true, true, "host=db1 password=***"},
    {"postgresql://db1/x?PASSWORD=SECRET", true, true, "(a PostgreSQL connection string that holds a password)"},
};

TEST(PgTarget, TellsServersFromFilesAndMasksPasswords) {
    for (const TargetCase& c : kTargets) {
        EXPECT_EQ(is_postgres_target(c.target), c.postgres) << c.target;
#ifdef TRELM_HAVE_POSTGRES
        EXPECT_EQ(target_has_password(c.target), c.password) << c.target;
        EXPECT_EQ(masked_target(c.target), c.shown) << c.target;
#else
        // Without libpq to read it, whatever may hold a password counts as one (a connection
        // string given as the database name too), and such a target is not shown at all.
        EXPECT_TRUE(target_has_password(c.target) || !c.password) << c.target;
        const std::string shown = target_has_password(c.target) ? "(a PostgreSQL connection string that holds a password)" : c.shown;
        EXPECT_EQ(masked_target(c.target), shown) << c.target;
#endif
        EXPECT_EQ(masked_target(c.target).find("SECRET"), std::string::npos) << c.target;
    }
}

TEST(PgTarget, ScrubsEveryOccurrenceOfTheSecret) {
    EXPECT_EQ(scrub_secret("pw: hunter2, again hunter2.", "hunter2"), "pw: ***, again ***.");
    EXPECT_EQ(scrub_secret("nothing to hide", ""), "nothing to hide");
    EXPECT_EQ(scrub_secret("aaaa", "aa"), "******");
}

} // namespace
} // namespace trelm::db
