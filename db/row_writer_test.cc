// Rows written through a connection's row writers (insert_rows, update_rows) and bound texts,
// on each back end: what is read back is what was written, byte for byte, whichever way the
// back end sends the rows (one statement a row on SQLite, COPY in bulk on PostgreSQL); a row
// that finds nothing to update, or that the database refuses, is named by its key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "db/connection.h"
#include "db/row_not_written.h"
#include "store/open_database.h"
#include "testing/run_test_support.h"

namespace trelm::db {
namespace {

using testing::TempDb;

class RowWriterOn : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        db_ = std::make_unique<TempDb>("row_writer", GetParam());
        connection_ = store::open_database(db_->path(), OpenMode::create);
        connection_->exec("CREATE TABLE T (K TEXT NOT NULL, N INTEGER NOT NULL, V DOUBLE PRECISION NOT NULL, S TEXT NOT NULL, "
                          "PRIMARY KEY (K))");
    }
    bool on_server() const { return GetParam() == testing::Backend::postgres; }

    // K, N, V, S of every row, in key order.
    std::string rows() {
        auto statement = connection_->prepare("SELECT K, N, V, S FROM T ORDER BY K");
        std::string out;
        while (statement->step()) {
            out += std::get<std::string>(statement->column(0)) + "|" + std::to_string(std::get<std::int64_t>(statement->column(1))) + "|";
            char number[40];
            std::snprintf(number, sizeof number, "%a", std::get<double>(statement->column(2)));
            out += std::string(number) + "|" + std::get<std::string>(statement->column(3)) + "\n";
        }
        return out;
    }

    void insert(RowWriter& writer, const std::string& key, std::int64_t n, double v, const std::string& s) {
        writer.text(key);
        writer.integer(n);
        writer.real(v);
        writer.text(s);
        writer.end_row();
    }

    std::unique_ptr<TempDb> db_;
    std::unique_ptr<Connection> connection_;
};

TEST_P(RowWriterOn, RowsReadBackAsWrittenAndUpdatesFindTheirRowsByKey) {
    in_transaction(*connection_, [&] {
        auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
        // Texts of every length and the characters that COPY's text format escapes.
        insert(*writer, "a", 1, 0.1, "");
        insert(*writer, "b\\tab\tnew\nline\rend", -2, -1e300, "a text longer than any short-string buffer holds");
        insert(*writer, "c", 3, 5e-324, "x");
        writer->flush();
        auto update = connection_->update_rows("T", {"N", "S"}, {"K"});
        update->integer(10);
        update->text("first");
        update->text("c");
        update->end_row();
        update->integer(11); // the same row again: what is given last is kept
        update->text("last");
        update->text("c");
        update->end_row();
        update->flush();
    });
    char small[40], large[40], least[40];
    std::snprintf(small, sizeof small, "%a", 0.1);
    std::snprintf(large, sizeof large, "%a", -1e300);
    std::snprintf(least, sizeof least, "%a", 5e-324);
    EXPECT_EQ(rows(), std::string("a|1|") + small + "|\n" + "b\\tab\tnew\nline\rend|-2|" + large +
                          "|a text longer than any short-string buffer holds\nc|11|" + least + "|last\n");
}

TEST_P(RowWriterOn, AnUpdateThatFindsNoRowOrIsRefusedNamesItsKeyAndLandsNothing) {
    in_transaction(*connection_, [&] {
        auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
        for (const char* key : {"k1", "k2", "k3"}) insert(*writer, key, 0, 0.0, "");
        writer->flush();
    });
    const std::string before = rows();
    // A row of no key, then a row that a check of the table refuses, each after a good one.
    connection_->exec(on_server()
                          ? "ALTER TABLE T ADD CONSTRAINT small CHECK (N < 100)"
                          : "CREATE TRIGGER small BEFORE UPDATE ON T WHEN NEW.N >= 100 BEGIN SELECT RAISE(ABORT, 'N too large'); END");
    struct Case {
        const char* key;
        std::int64_t n;
        const char* why;
    };
    for (const Case& c : {Case{"gone", 1, "there is no such row to update"}, Case{"k3", 100, on_server() ? "small" : "N too large"}}) {
        SCOPED_TRACE(c.key);
        try {
            in_transaction(*connection_, [&] {
                auto update = connection_->update_rows("T", {"N"}, {"K"});
                update->integer(5);
                update->text("k1");
                update->end_row();
                update->integer(c.n);
                update->text(c.key);
                update->end_row();
                update->flush();
            });
            ADD_FAILURE() << "the update landed";
        } catch (const RowNotWritten& refused) {
            EXPECT_EQ(refused.key(), std::string("\"") + c.key + "\"");
            EXPECT_NE(refused.why().find(c.why), std::string::npos) << refused.what();
            EXPECT_NE(std::string(refused.what()).find(std::string("table T, row K \"") + c.key + "\""), std::string::npos)
                << refused.what();
        }
        EXPECT_EQ(rows(), before);
    }
}

TEST_P(RowWriterOn, AnUpdateOfMoreRowsThanOneMessageHoldsSetsEveryRowToWhatWasGivenLast) {
    // Enough rows that a bulk writer sends them in several messages before its flush: each
    // key's first update goes in an early message, its last in a later one.
    constexpr int kRows = 12000;
    const std::string padding(100, 'p');
    auto key = [](int i) { return "k" + std::to_string(100000 + i); };
    in_transaction(*connection_, [&] {
        auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
        for (int i = 0; i < kRows; ++i) insert(*writer, key(i), 0, 0.0, "");
        writer->flush();
        auto update = connection_->update_rows("T", {"N", "S"}, {"K"});
        for (const int round : {1, 2}) {
            const std::string text = padding + std::to_string(round);
            for (int i = 0; i < kRows; ++i) {
                const std::string loan = key(i); // a text given must last until end_row()
                update->integer(round * kRows + i);
                update->text(text);
                update->text(loan);
                update->end_row();
            }
        }
        update->flush();
    });
    auto read = connection_->prepare("SELECT K, N, S FROM T ORDER BY K");
    int i = 0, wrong = 0;
    for (; read->step(); ++i) {
        if (std::get<std::string>(read->column(0)) != key(i) || std::get<std::int64_t>(read->column(1)) != 2 * kRows + i ||
            std::get<std::string>(read->column(2)) != padding + "2")
            ++wrong;
    }
    EXPECT_EQ(i, kRows);
    EXPECT_EQ(wrong, 0);
}

TEST_P(RowWriterOn, ARowShortOfValuesFailsTheWriteAndLandsNothing) {
    // Written on SQLite with the texts the caller gave, bound in place: a short row must not
    // run with what the row before it left bound.
    EXPECT_THROW(in_transaction(*connection_,
                                [&] {
                                    auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
                                    insert(*writer, "a", 1, 0.5, "first");
                                    writer->text("b");
                                    writer->integer(2);
                                    writer->end_row();
                                    writer->flush();
                                }),
                 base::Error);
    EXPECT_EQ(rows(), "");
}

TEST_P(RowWriterOn, ABoundTextIsStoredAsBoundWhateverWasBoundBeforeIt) {
    // Parameters bound one after the other, short and long texts, first row included.
    auto insert = connection_->prepare("INSERT INTO T (K, N, V, S) VALUES (?, ?, ?, ?)");
    const std::string texts[][2] = {{"p", std::string(100, 'q')}, {std::string(40, 'r'), "s"}, {"t", "u"}};
    for (const auto& row : texts) {
        insert->bind_text(1, row[0]);
        insert->bind_integer(2, 7);
        insert->bind_real(3, 1.5);
        insert->bind_text(4, row[1]);
        insert->step();
        insert->reset();
    }
    EXPECT_EQ(rows(), "p|7|0x1.8p+0|" + std::string(100, 'q') + "\n" + std::string(40, 'r') + "|7|0x1.8p+0|s\nt|7|0x1.8p+0|u\n");
    if (!on_server()) {
        auto check = connection_->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check->step());
        EXPECT_EQ(std::get<std::string>(check->column(0)), "ok");
    }
}

TEST_P(RowWriterOn, AValueGivenAgainWhereItLiesIsStoredAsItReadsWhenTheRowIsWritten) {
    // The key and S come from the same two buffers on every row, changed in place (same address,
    // same length); N and V repeat and then change.
    in_transaction(*connection_, [&] {
        auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
        char key[] = "k0", text[] = "same";
        for (int row = 0; row < 3; ++row) {
            key[1] = static_cast<char>('0' + row);
            text[0] = static_cast<char>('a' + row);
            writer->text(std::string_view(key, 2));
            writer->integer(row < 2 ? 7 : 8);
            writer->real(row < 2 ? 0.5 : 2.5);
            writer->text(std::string_view(text, 4));
            writer->end_row();
        }
        writer->flush();
    });
    EXPECT_EQ(rows(), "k0|7|0x1p-1|aame\nk1|7|0x1p-1|bame\nk2|8|0x1.4p+1|came\n");
}

TEST_P(RowWriterOn, ManyRowsLandEachWithTheValuesGivenForIt) {
    // Every count of rows up to a full statement and past it, flushed when due or only at the
    // end: full statements of many rows, a partial one run row by row, rows given past a full
    // statement before its flush. Texts of every length, in buffers the caller reuses at once.
    struct Case {
        int rows;
        bool flush_when_due;
    };
    std::vector<Case> cases;
    for (int rows = 0; rows <= kRowsInsertedAtOnce + 1; ++rows) cases.push_back({rows, true});
    for (const int rows :
         {kRowsInsertedAtOnce - 1, kRowsInsertedAtOnce, kRowsInsertedAtOnce + 1, 2 * kRowsInsertedAtOnce + 3, 3 * kRowsInsertedAtOnce})
        cases.push_back({rows, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.flush_when_due ? " rows, flushed when due" : " rows, flushed at the end"));
        connection_->exec("DELETE FROM T");
        std::string expected;
        in_transaction(*connection_, [&] {
            auto writer = connection_->insert_rows("T", {"K", "N", "V", "S"});
            std::string key, text;
            for (int row = 0; row < c.rows; ++row) {
                key = "k" + std::string(1, static_cast<char>('a' + row / 26)) + std::string(1, static_cast<char>('a' + row % 26));
                text.assign(static_cast<std::size_t>(row * 7 % 41), static_cast<char>('A' + row % 26));
                insert(*writer, key, row - 5, row * 0.25, text);
                char number[40];
                std::snprintf(number, sizeof number, "%a", row * 0.25);
                expected += key + "|" + std::to_string(row - 5) + "|" + number + "|" + text + "\n";
                if (c.flush_when_due && writer->due()) writer->flush();
            }
            writer->flush();
        });
        EXPECT_EQ(rows(), expected);
    }
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, RowWriterOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::db
