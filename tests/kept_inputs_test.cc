// What a run keeps of each loan's inputs: every loan of a past run, called again from its
// record after every kind of input has changed, gives back bit for bit the lines and the loan
// row rewrite the run stored; pruning removes the record, a void keeps it. On every back end.
#include "record/kept_inputs.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/number_text.h"
#include "call/call_once.h"
#include "call/host_setup.h"
#include "import/csv_import.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"
#include "payroll/period_run.h"
#include "payroll/replay.h"
#include "record/run_loan_types.h"
#include "record/run_store.h"
#include "store/open_database.h"
#include "testing/run_test_support.h"

namespace trelm::payroll {
namespace {

using testing::QuietObserver;

using testing::TempDb;

const Period kPeriod{2024, 6};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one run stored: its lines by loan, and each loan row's VLR_K right after it landed.
struct Stored {
    std::int64_t run = 0;
    std::map<std::string, std::vector<PostedLine>> lines;
    std::map<std::string, double> vlr_k;
};

Stored run_and_snapshot(db::Connection& connection, const call::Module& module, const std::string& codes) {
    RunOptions options;
    options.period = kPeriod;
    options.codes = codes;
    QuietObserver observer;
    Stored stored;
    stored.run = run_period(connection, module, options, observer).run_id;
    for_each_line(connection, stored.run, [&](const PostedLine& line) { stored.lines[line.loan].push_back(line); });
    LoanReader reader(connection);
    for (LoanRow loan; reader.next(loan);) stored.vlr_k[loan.msp.N_PRESTAMO] = loan.msp.VLR_K;
    return stored;
}

// The index table replaced by import --replace with every value changed.
void replace_index(db::Connection& connection) {
    std::ostringstream csv;
    csv << "ORIGEN,FECHA,VALOR_1,VALOR_2\n";
    for (const call::CaseMndcRow& row : testing::index_rows(connection))
        csv << row.ORIGEN << "," << DATE_year(row.FECHA) << "-" << (row.FECHA.month < 10 ? "0" : "") << int{row.FECHA.month} << "-"
            << (row.FECHA.day < 10 ? "0" : "") << int{row.FECHA.day} << "," << base::plain_decimal(row.VALOR_1 * 1.5 + 1) << ","
            << base::plain_decimal(row.VALOR_2 * 0.5 + 2) << "\n";
    std::istringstream in(csv.str());
    import_csv(connection, "MNDC", in, "changed index", ImportMode::replace);
}

// Every kind of input a loan is computed from, changed.
void change_every_input(db::Connection& connection, const std::string& path) {
    testing::exec_sql(path, "UPDATE BALANCES SET BALANCE = BALANCE * 0.9 + 1");
    testing::exec_sql(path, "UPDATE MSP SET MONTO_T = MONTO_T * 1.1, VLR_K = VLR_K + 7, CANT_1 = CANT_1 + 1, CANT_2 = CANT_2 + 1, "
                            "FECHA_I = '2024-06-10', AJUSTE = 'X'");
    testing::exec_sql(path, "UPDATE MSP SET GLO_NUMERO = GLO_NUMERO + 2, GLO_VALORES = GLO_VALORES * 1.5 + 3, GLO_TASA = GLO_TASA + 0.5");
    testing::exec_sql(path, "UPDATE CMP SET Tasa_i = Tasa_i + 0.1, Tasa_S = Tasa_S + 0.05, Ptos_i = Ptos_i + 1, Ptos_iM = Ptos_iM + 1, "
                            "Tasa_iM = Tasa_iM + 0.2");
    testing::exec_sql(path, "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    testing::exec_sql(path, "UPDATE PCPR SET F_INICIAL = '2024-06-05'");
    replace_index(connection);
}

class KeptInputs : public testing::OnBackend {
  protected:
    KeptInputs() : module_(testing::module_path()) {}
    call::Module module_;
};

TEST_P(KeptInputs, EveryLoanOfAPastRunReplaysBitForBitAfterEveryInputChanged) {
    if (HasFatalFailure() || IsSkipped()) return;
    TempDb db("kept_inputs", GetParam());
    testing::make_demo_db(db.path(), 300, 3);
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    // A run of each process type, so that the caller-supplied inputs of P are read too.
    std::vector<Stored> runs{run_and_snapshot(*connection, module_, ""), run_and_snapshot(*connection, module_, "P")};
    std::set<std::string> loans;
    for (const auto& [loan, vlr_k] : runs[0].vlr_k) loans.insert(loan);

    change_every_input(*connection, db.path());
    const std::vector<call::CaseMndcRow> index_now = testing::index_rows(*connection);

    for (const Stored& stored : runs) {
        SCOPED_TRACE("run " + std::to_string(stored.run));
        const KeptRun kept = read_kept_run(*connection, stored.run);
        const RunInputs today = load_run_inputs(*connection, kPeriod, kept.inputs.codes);
        std::set<std::string> replayed;
        bool today_differs = false;
        for_each_kept_loan(*connection, stored.run, [&](const KeptLoan& loan) {
            const std::string& number = loan.loan.msp.N_PRESTAMO;
            SCOPED_TRACE("loan " + number);
            replayed.insert(number);
            const call::Effects replay = replay_loan(module_, kept, loan, ReplayTrace::as_run);
            const auto found = stored.lines.find(number);
            const std::vector<PostedLine> none;
            const std::vector<PostedLine>& posted = found == stored.lines.end() ? none : found->second;
            ASSERT_EQ(replay.tab_n.size(), posted.size());
            for (std::size_t i = 0; i < posted.size(); ++i) {
                EXPECT_EQ(replay.tab_n[i].Concepto, posted[i].concepto);
                EXPECT_TRUE(same_bits(replay.tab_n[i].Valor, posted[i].valor))
                    << base::plain_decimal(replay.tab_n[i].Valor) << " posted " << base::plain_decimal(posted[i].valor);
                EXPECT_EQ(replay.tab_n[i].Origen, posted[i].origen);
                EXPECT_TRUE(same_bits(replay.tab_n[i].Factor, posted[i].factor));
            }
            // The loan row as the run left it: what its rewrite wrote, which the record keeps too.
            EXPECT_EQ(loan.rewritten, replay.rewritten);
            if (replay.rewritten) {
                EXPECT_TRUE(same_bits(replay.vlr_k, stored.vlr_k.at(number)));
                EXPECT_TRUE(same_bits(loan.vlr_k_written, replay.vlr_k));
            }
            EXPECT_TRUE(replay_differences(posted, loan, replay).empty());
            // The same loan settled on today's tables: the changes must reach the calculation.
            call::Case now = loan_case(today, *read_loan(*connection, number));
            now.mndc = index_now;
            call::Effects recomputed = call::call_once(module_, now);
            call::reset_host_state();
            today_differs = today_differs || !replay_differences(posted, loan, recomputed).empty();
        });
        EXPECT_EQ(replayed, loans);
        EXPECT_TRUE(today_differs);
    }
}

TEST_P(KeptInputs, PruningRemovesTheRecordAndAVoidKeepsIt) {
    if (HasFatalFailure() || IsSkipped()) return;
    TempDb db("kept_prune", GetParam());
    testing::make_demo_db(db.path(), 20, 1);
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    const std::int64_t first = run_and_snapshot(*connection, module_, "").run;
    const std::int64_t second = run_and_snapshot(*connection, module_, "").run;
    const std::int64_t third = run_and_snapshot(*connection, module_, "").run;
    void_run(*connection, third, VoidRecord{"2024-07-01T00:00:00Z", "test", "kept inputs stay"});
    prune_runs(*connection, 1);

    EXPECT_EQ(kept_state(*connection, first), KeptState::pruned);
    EXPECT_EQ(kept_state(*connection, second), KeptState::kept);
    EXPECT_EQ(kept_state(*connection, third), KeptState::kept);
    EXPECT_TRUE(read_kept_loan(*connection, third, "P-0000001"));
    EXPECT_FALSE(read_kept_loan(*connection, third, "P-9999999"));
    try {
        read_kept_run(*connection, first);
        ADD_FAILURE() << "a pruned run gave its inputs";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
        EXPECT_EQ(std::string(e.what()), "run " + std::to_string(first) + " was pruned: its lines and the inputs it kept were removed");
    }
    // A run made before the inputs were kept says so.
    testing::exec_sql(db.path(), "DELETE FROM RUN_LOAN_INPUTS WHERE RUN_ID = " + std::to_string(second));
    testing::exec_sql(db.path(), "DELETE FROM RUN_INPUTS WHERE RUN_ID = " + std::to_string(second));
    EXPECT_EQ(kept_state(*connection, second), KeptState::before_kept);
    try {
        read_kept_loan(*connection, second, "P-0000001");
        ADD_FAILURE() << "a run made before the inputs were kept gave a loan's";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
    }
}

// The loans asked for are read from the rows that hold them alone: each is found whatever
// row it lies in (the first, at a row's edge, the last), with what the whole record holds of it,
// and a loan the run did not settle is not made up.
TEST_P(KeptInputs, TheLoansAskedForAreThoseOfTheWholeRecord) {
    if (HasFatalFailure() || IsSkipped()) return;
    TempDb db("kept_wanted", GetParam());
    testing::make_demo_db(db.path(), 600, 1); // three stored rows of loans
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    const std::int64_t run = run_and_snapshot(*connection, module_, "").run;
    std::map<std::string, KeptLoan> every;
    for_each_kept_loan(*connection, run, [&](const KeptLoan& loan) { every.emplace(loan.loan.msp.N_PRESTAMO, loan); });
    ASSERT_EQ(every.size(), 600u);
    std::vector<std::string> numbers;
    for (const auto& [number, loan] : every) numbers.push_back(number);
    std::set<std::string> all(numbers.begin(), numbers.end());
    const std::set<std::string> cases[] = {
        {},
        {numbers.front()},
        {numbers.back()},
        {numbers[255], numbers[256], numbers[511], numbers[512]}, // either side of the rows' edges
        {"", "P-0000000", numbers[10] + "0", "Z"},                // none of them settled
        {numbers[3], "P-9999999"},
        all,
    };
    for (const std::set<std::string>& wanted : cases) {
        SCOPED_TRACE(::testing::PrintToString(wanted));
        std::vector<std::string> found;
        for_each_kept_loan_of(*connection, run, wanted, [&](const KeptLoan& loan) {
            found.push_back(loan.loan.msp.N_PRESTAMO);
            const KeptLoan& whole = every.at(loan.loan.msp.N_PRESTAMO);
            EXPECT_EQ(loan.loan.msp.EMPLEADO, whole.loan.msp.EMPLEADO);
            EXPECT_TRUE(same_bits(loan.loan.balances.outstanding, whole.loan.balances.outstanding));
            EXPECT_EQ(loan.rewritten, whole.rewritten);
        });
        std::vector<std::string> expected;
        for (const std::string& number : wanted)
            if (every.count(number) != 0) expected.push_back(number);
        EXPECT_EQ(found, expected);

        // One reader asked for them in order and then back again: the same loans.
        KeptLoanReader reader(*connection, run);
        std::vector<std::string> asked(wanted.begin(), wanted.end());
        asked.insert(asked.end(), wanted.rbegin(), wanted.rend());
        for (const std::string& number : asked) {
            const std::optional<KeptLoan> loan = reader.read(number);
            ASSERT_EQ(loan.has_value(), every.count(number) != 0) << number;
            if (!loan) continue;
            EXPECT_EQ(loan->loan.msp.N_PRESTAMO, number);
            EXPECT_TRUE(same_bits(loan->loan.balances.outstanding, every.at(number).loan.balances.outstanding)) << number;
        }
    }

    // A stored row whose range was edited to start inside the row before: a loan past its start
    // is looked for in it, as a lookup by key finds it, by a reader that holds the row before.
    testing::exec_sql(db.path(), "UPDATE RUN_LOAN_INPUTS SET FIRST_LOAN = '" + numbers[200] + "' WHERE RUN_ID = " + std::to_string(run) +
                                     " AND FIRST_LOAN = '" + numbers[256] + "'");
    KeptLoanReader reader(*connection, run);
    for (const std::string& number : {numbers[100], numbers[199], numbers[210], numbers[300], numbers[100]})
        EXPECT_EQ(reader.read(number).has_value(), read_kept_loan(*connection, run, number).has_value()) << number;
    EXPECT_FALSE(read_kept_loan(*connection, run, numbers[210]));
    EXPECT_TRUE(read_kept_loan(*connection, run, numbers[199]));
}

// Each loan's type is the one the run kept, however the loan table changed since, read a
// stored row of loans at a time: asked in loan order, back again, either side of a row's edge,
// for loans the run did not settle. For a run that kept no inputs it is the loan table's now,
// read a batch of rows at a time.
TEST_P(KeptInputs, EachLoansTypeIsTheOneTheRunKept) {
    if (HasFatalFailure() || IsSkipped()) return;
    TempDb db("kept_types", GetParam());
    testing::make_demo_db(db.path(), 600, 1); // three stored rows of loans
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    const std::int64_t run = run_and_snapshot(*connection, module_, "").run;
    std::vector<std::pair<std::string, std::string>> kept;
    for_each_kept_loan(*connection, run, [&](const KeptLoan& loan) { kept.emplace_back(loan.loan.msp.N_PRESTAMO, loan.loan.loan_type); });
    ASSERT_EQ(kept.size(), 600u);
    testing::exec_sql(db.path(), "UPDATE MSP SET TIPO = 'CHANGED'");

    auto asked = [&](const std::vector<std::string>& loans) {
        std::vector<std::string> types;
        RunLoanTypes reader(*connection, run);
        for (const std::string& loan : loans) types.emplace_back(reader.type_of(loan));
        return std::pair(reader.source(), types);
    };
    std::vector<std::string> in_order, expected;
    for (const auto& [loan, type] : kept) {
        in_order.push_back(loan);
        expected.push_back(type);
    }
    EXPECT_EQ(asked(in_order), std::pair(LoanTypeSource::run, expected));
    const std::vector<std::string> mixed = {kept[300].first, kept[10].first,        "P-0000000", kept[255].first,
                                            kept[256].first, kept[256].first + "0", "Z",         kept[599].first};
    const std::vector<std::string> mixed_types = {kept[300].second, kept[10].second, "", kept[255].second, kept[256].second, "", "",
                                                  kept[599].second};
    EXPECT_EQ(asked(mixed), std::pair(LoanTypeSource::run, mixed_types));

    testing::exec_sql(db.path(), "DELETE FROM RUN_LOAN_INPUTS WHERE RUN_ID = " + std::to_string(run));
    testing::exec_sql(db.path(), "DELETE FROM RUN_INPUTS WHERE RUN_ID = " + std::to_string(run));
    EXPECT_EQ(asked(in_order), std::pair(LoanTypeSource::loan_table, std::vector<std::string>(in_order.size(), "CHANGED")));
    EXPECT_EQ(asked(mixed), std::pair(LoanTypeSource::loan_table,
                                      std::vector<std::string>{"CHANGED", "CHANGED", "", "CHANGED", "CHANGED", "", "", "CHANGED"}));
}

// A damaged row of kept loans is refused as a database fault naming the byte where its reading
// stopped: the start of the token it could not end (numbers cut short, or with no end mark at
// all), or just past a text's length that is no number. Whether a loan's inputs or its type is
// read.
TEST_P(KeptInputs, ADamagedRowIsRefusedAtTheByteWhereItsReadingStopped) {
    if (HasFatalFailure() || IsSkipped()) return;
    TempDb db("kept_damaged", GetParam());
    testing::make_demo_db(db.path(), 20, 1);
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    const std::int64_t run = run_and_snapshot(*connection, module_, "").run;
    auto read = connection->prepare("SELECT FIRST_LOAN, INPUTS FROM RUN_LOAN_INPUTS WHERE RUN_ID = ?");
    read->bind_integer(1, run);
    ASSERT_TRUE(read->step());
    const std::string first_loan = std::get<std::string>(read->column(0)), text = std::get<std::string>(read->column(1));
    read.reset();
    // The sixth ';' ends the first loan's fifth number (the first ends the encoding's version).
    std::size_t sixth = 0;
    for (int n = 0; n < 6; ++n) sixth = text.find(';', n == 0 ? 0 : sixth + 1);
    ASSERT_NE(sixth, std::string::npos);
    std::string no_end_marks = text;
    std::replace(no_end_marks.begin() + static_cast<std::ptrdiff_t>(sixth) + 1, no_end_marks.end(), ';', ',');
    std::string signed_length = text;
    signed_length[text.find(';') + 1] = '+';
    const std::pair<std::string, std::size_t> cases[] = {
        {text.substr(0, sixth + 3), sixth + 1},
        {no_end_marks, sixth + 1},
        {signed_length, text.find(':') + 1},
    };
    for (const auto& [damaged, byte] : cases) {
        SCOPED_TRACE("damaged at byte " + std::to_string(byte));
        auto write = connection->prepare("UPDATE RUN_LOAN_INPUTS SET INPUTS = ? WHERE RUN_ID = ? AND FIRST_LOAN = ?");
        write->bind_text(1, damaged);
        write->bind_integer(2, run);
        write->bind_text(3, first_loan);
        write->step();
        write.reset();
        for (const auto& read_it : std::vector<std::function<void()>>{[&] { (void)read_kept_loan(*connection, run, first_loan); },
                                                                      [&] { (void)RunLoanTypes(*connection, run).type_of(first_loan); }}) {
            try {
                read_it();
                ADD_FAILURE() << "a damaged row was read";
            } catch (const base::Error& e) {
                EXPECT_EQ(e.kind(), base::ErrorKind::database) << e.what();
                EXPECT_NE(std::string(e.what()).find("(damaged at byte " + std::to_string(byte) + ")"), std::string::npos) << e.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, KeptInputs, ::testing::ValuesIn(testing::test_backends()),
                         [](const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); });

} // namespace
} // namespace trelm::payroll
