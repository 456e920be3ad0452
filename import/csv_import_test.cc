// `trelm import`: typed loading of a CSV file into an input table, all of it or nothing.
#include "import/csv_import.h"

#include <sstream>

#include <gtest/gtest.h>

#include "base/error.h"
#include "db/schema.h"
#include "db/sqlite_connection.h"

namespace trelm::payroll {
namespace {

// Fixture for the import tests. GoogleTest builds a new object for each test, so every test starts
// with its own empty database, while all imports made within one test share it.
class CsvImport : public ::testing::Test {
  protected:
    void SetUp() override {
        // An in-memory SQLite database lives as long as its connection, so nothing has to be
        // cleaned up after a test.
        db_ = db::open_sqlite(":memory:", db::OpenMode::create);
        db::create_schema(*db_);
    }

    // Imports in the default mode, ImportMode::add, where a stored key is an error. The source
    // name given here is what the expected messages start with.
    std::size_t import(const std::string& table, const std::string& text) {
        std::istringstream in(text);
        return import_csv(*db_, table, in, "in.csv");
    }

    // The message of a failed import, "" when it succeeded.
    std::string failure(const std::string& table, const std::string& text) {
        // Only base::Error is turned into a message; an exception of another type escapes and
        // fails the test.
        try {
            import(table, text);
        } catch (const base::Error& error) {
            return error.what();
        }
        return "";
    }

    // The table name is joined into the statement because SQL parameters can stand for values but
    // not for identifiers. COUNT(*) yields one row even for an empty table, so the answer of
    // step() needs no check.
    std::int64_t rows(const std::string& table) {
        auto statement = db_->prepare("SELECT COUNT(*) FROM " + table);
        statement->step();
        return std::get<std::int64_t>(statement->column(0));
    }

    std::unique_ptr<db::Connection> db_;
};

TEST_F(CsvImport, StoresTypedValuesAndDefaultsForColumnsLeftOut) {
    // The lower-case table name and first column show that both are matched without regard to
    // case. The second line ends in a comma, which gives an empty EMPLEADO as its fifth field;
    // without it the row would have four fields and be refused.
    EXPECT_EQ(import("msp", "n_prestamo,CANT_1,MONTO_T,FECHA_K,EMPLEADO\nL-1,12,2400000.5,2021-03-15,\" E-1 \"\nL-2,-3,1e3,0000-00-00,\n"), 2u);
    // The ORDER BY makes L-1 the first row and L-2 the second, which the checks below rely on.
    auto statement = db_->prepare("SELECT CANT_1, MONTO_T, FECHA_K, EMPLEADO, DIVISOR, AJUSTE, FECHA_I FROM MSP ORDER BY N_PRESTAMO");
    ASSERT_TRUE(statement->step());
    // A Value compares equal only when its type matches too, so these checks cover the stored type
    // as well as the number: an integer 12 would not equal a real 12.0.
    EXPECT_EQ(statement->column(0), db::Value(std::int64_t{12}));
    EXPECT_EQ(statement->column(1), db::Value(2400000.5));
    EXPECT_EQ(statement->column(2), db::Value(std::string("2021-03-15")));
    EXPECT_EQ(statement->column(3), db::Value(std::string(" E-1 "))); // blanks are kept
    EXPECT_EQ(statement->column(4), db::Value(std::int64_t{0}));
    EXPECT_EQ(statement->column(5), db::Value(std::string("")));
    EXPECT_EQ(statement->column(6), db::Value(std::string("0000-00-00")));
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column(0), db::Value(std::int64_t{-3}));
    EXPECT_EQ(statement->column(1), db::Value(1000.0));
}

TEST_F(CsvImport, Utf8TextsOfEveryLengthOfCharacterAreStoredAsTheyAre) {
    // Two-, three- and four-byte characters (Ñ, €, a musical symbol): 20 bytes, all EMPLEADO holds.
    const std::string employee = "\xc3\x91\xe2\x82\xac\xf0\x9d\x84\x9e" "ABCDEFGHIJK";
    // The bytes add up as 2 + 3 + 4 + 11 = 20. The literal above is split before the letters
    // because a hex escape takes in every hex digit that follows, so \x9e would otherwise swallow
    // A to F.
    EXPECT_EQ(import("MSP", "N_PRESTAMO,EMPLEADO,CANT_1\nL-1," + employee + ",+5\n"), 1u);
    auto statement = db_->prepare("SELECT EMPLEADO, CANT_1 FROM MSP");
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column(0), db::Value(employee));
    EXPECT_EQ(statement->column(1), db::Value(std::int64_t{5})); // one plus sign is a sign
}

TEST_F(CsvImport, ABadCellNamesFileLineAndColumnAndLoadsNothing) {
    struct Case {
        const char* table;
        const char* csv;
        const char* message;
    };
    const Case cases[] = {
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,1\nL-2,12x\n", "in.csv:3:2: column CANT_1: \"12x\" is not a whole number"},
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,2147483648\n", "in.csv:2:2: column CANT_1: \"2147483648\" is out of range"},
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,\n", "in.csv:2:2: column CANT_1: \"\" is not a whole number"},
        {"MSP", "N_PRESTAMO,MONTO_T\nL-1,1,5\n", "in.csv:2: the row has 3 fields, the header 2"},
        {"MSP", "N_PRESTAMO,MONTO_T\nL-1,abc\n", "in.csv:2:2: column MONTO_T: \"abc\" is not a number"},
        {"MSP", "N_PRESTAMO,MONTO_T\nL-1,inf\n", "in.csv:2:2: column MONTO_T: \"inf\" is not a number"},
        {"MSP", "N_PRESTAMO,FECHA_I\nL-1,2021-3-15\n", "in.csv:2:2: column FECHA_I: \"2021-3-15\" is not a date YYYY-MM-DD"},
        {"MSP", "N_PRESTAMO,FECHA_I\nL-1,2021-13-01\n", "in.csv:2:2: column FECHA_I: \"2021-13-01\" is not a date"},
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,ABCDEFGHIJKLMNOPQRSTU\n", "in.csv:2:2: column EMPLEADO: \"ABCDEFGHIJKLMNOPQRSTU\" is 21 bytes long; the field holds at most 20 bytes"},
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,E-1\nL-1,E-2\n", "in.csv:3: N_PRESTAMO \"L-1\" is given twice in the file, on lines 2 and 3"},
        {"MSP", "N_PRESTAMO,\"EMP\nLEADO\"\nL-1,\"x\ny\",\n", "in.csv:1:2: table MSP has no column \"EMP\nLEADO\""},
        {"MSP", "N_PRESTAMO,EMPLEADO\n\"L-1\",\"open\n", "in.csv: line 2, column 2: the quoted field is never closed"},
        {"CMP", "TIPO,Tasa_i\nF,1.5\nM,\"1,5\"\n", "in.csv:3:2: column Tasa_i: \"1,5\" is not a number"},
        {"PCPR", "ANO,MES,F_INICIAL\n2021,13,2021-10-01\n", "in.csv:2:2: column MES: \"13\" is out of range: expected a whole number from 1 to 12"},
        {"BALANCES", "N_PRESTAMO,KIND,BALANCE\nL-1,total,5\n", "in.csv:2:2: column KIND: \"total\" is not one of \"outstanding\", \"interest_base\" or \"im_base\""},
        {"MNDC", "ORIGEN,FECHA,VALOR_1\nUVRX,2021-01-01,1\n", "in.csv:2:1: column ORIGEN: \"UVRX\" is 4 bytes long; the field holds at most 3 bytes"},
        {"MNDC", "ORIGEN,FECHA,VALOR_1\n\xc3\x91\xc3\x91,2021-01-01,1\n", "in.csv:2:1: column ORIGEN: \"\xc3\x91\xc3\x91\" is 4 bytes long; the field holds at most 3 bytes"},
        // One sign at most: a plus sign before a minus sign is no number.
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,+-5\n", "in.csv:2:2: column CANT_1: \"+-5\" is not a whole number"},
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,++5\n", "in.csv:2:2: column CANT_1: \"++5\" is not a whole number"},
        {"MSP", "N_PRESTAMO,CANT_1\nL-1,+\n", "in.csv:2:2: column CANT_1: \"+\" is not a whole number"},
        {"MSP", "N_PRESTAMO,MONTO_T\nL-1,+-5\n", "in.csv:2:2: column MONTO_T: \"+-5\" is not a number"},
        {"MSP", "N_PRESTAMO,MONTO_T\nL-1,+-inf\n", "in.csv:2:2: column MONTO_T: \"+-inf\" is not a number"},
        // Texts are UTF-8: Latin-1 bytes are named, shown escaped.
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,Jos\xe9\n", "in.csv:2:2: column EMPLEADO: \"Jos\\xE9\" is not UTF-8 text (byte 4 is 0xE9)"},
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,\xed\xa0\x80\n", "in.csv:2:2: column EMPLEADO: \"\\xED\\xA0\\x80\" is not UTF-8 text (byte 1 is 0xED)"},
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,\xc0\xaf\n", "is not UTF-8 text (byte 1 is 0xC0)"},
        {"MSP", "N_PRESTAMO,EMPLEADO\nL-1,ab\xc3\n", "is not UTF-8 text (byte 3 is 0xC3)"},
    };
    for (const Case& c : cases) {
        std::string message = failure(c.table, c.csv);
        // Each expected text is a fragment to be found anywhere in the message. An import that
        // wrongly succeeds gives an empty message, which contains none of them.
        EXPECT_NE(message.find(c.message), std::string::npos) << "csv: " << c.csv << "\nmessage: " << message;
        // The cases share one database, so a row left behind by one would also fail the later
        // cases on the same table.
        EXPECT_EQ(rows(c.table), 0) << "csv: " << c.csv;
    }
}

TEST_F(CsvImport, ANulByteIsShownEscapedWithWhatFollowsIt) {
    const char csv[] = "N_PRESTAMO,EMPLEADO\nL-1,E-\0tail\n";
    // The length is passed explicitly because a string built from the bare pointer would end at
    // the embedded NUL. sizeof counts that NUL and the closing terminator, and the 1 taken off is
    // the terminator.
    const std::string message = failure("MSP", std::string(csv, sizeof csv - 1));
    EXPECT_NE(message.find("in.csv:2:2: column EMPLEADO: \"E-\\0tail\" holds a NUL byte (at byte 3)"), std::string::npos) << message;
    EXPECT_EQ(rows("MSP"), 0);
}

TEST_F(CsvImport, ABadHeaderIsRefusedBeforeAnyRow) {
    struct Case {
        const char* table;
        const char* csv;
        const char* message;
    };
    // A repeated column is found after the name lookup, so cant_1 counts as CANT_1 and the message
    // uses the table's spelling. The last two cases are refused for their table before the CSV
    // text is read. The list of input tables follows the schema, so a new input table changes the
    // text expected for RUNS.
    const Case cases[] = {
        {"MSP", "N_PRESTAMO,SALARY\nL-1,5\n", "in.csv:1:2: table MSP has no column \"SALARY\""},
        {"MSP", "N_PRESTAMO,CANT_1,cant_1\nL-1,5,5\n", "in.csv:1:3: column CANT_1 is named twice"},
        {"MSP", "EMPLEADO\nE-1\n", "in.csv:1: the header lacks the key column N_PRESTAMO of table MSP"},
        {"PCPR", "ANO,F_INICIAL\n2021,2021-01-01\n", "the header lacks the key column MES"},
        {"MSP", "", "in.csv: the file is empty"},
        {"RUNS", "RUN_ID\n1\n", "cannot import into \"RUNS\": the input tables are MSP, CMP, PCPR, MNDC, SETTINGS, BALANCES"},
        {"PAYROLL", "A\n1\n", "cannot import into \"PAYROLL\""},
    };
    // No rows are counted here: these errors are thrown before the import opens its transaction.
    for (const Case& c : cases) {
        std::string message = failure(c.table, c.csv);
        EXPECT_NE(message.find(c.message), std::string::npos) << "csv: " << c.csv << "\nmessage: " << message;
    }
}

TEST_F(CsvImport, AClashWithAStoredRowLeavesTheStoredRowsAsTheyWere) {
    import("MSP", "N_PRESTAMO,EMPLEADO\nL-1,E-1\n");
    std::string message = failure("MSP", "N_PRESTAMO,EMPLEADO\nL-2,E-2\nL-1,E-9\n");
    EXPECT_NE(message.find("in.csv:3: table MSP already has a row with N_PRESTAMO \"L-1\""), std::string::npos) << message;
    auto statement = db_->prepare("SELECT N_PRESTAMO, EMPLEADO FROM MSP");
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->column(1), db::Value(std::string("E-1")));
    EXPECT_FALSE(statement->step()); // L-2 of the failed file did not land
}

} // namespace
} // namespace trelm::payroll
