#include "payroll/run_store.h"

#include <limits>

#include "db/checked_row.h"
#include "db/db_error.h"
#include "db/schema.h"

namespace trelm::payroll {
namespace {

const char* const kRunColumns = "SELECT RUN_ID, ANO, MES, CODES, STARTED, FINISHED, LOANS, ENTRIES, PROMPTS, STATUS FROM RUNS ";

RunRecord read_run(const db::Statement& statement) {
    db::CheckedRow row(statement, db::table_def("RUNS"));
    RunRecord run;
    run.id = row.integer(0, "RUN_ID");
    row.set_label("RUN_ID " + std::to_string(run.id));
    run.period.year = static_cast<int>(row.integer(1, "ANO"));
    run.period.month = static_cast<int>(row.integer(2, "MES"));
    run.codes = row.text(3, "CODES");
    run.started = row.text(4, "STARTED");
    run.finished = row.text(5, "FINISHED");
    run.loans = row.integer(6, "LOANS");
    run.entries = row.integer(7, "ENTRIES");
    run.prompts = row.integer(8, "PROMPTS");
    run.status = row.text(9, "STATUS");
    return run;
}

} // namespace

RunWriter::RunWriter(db::Connection& connection, const Period& period, const std::string& codes, const std::string& started) {
    auto last = connection.prepare("SELECT MAX(RUN_ID) FROM RUNS");
    last->step();
    db::Value max = last->column(0);
    if (const auto* highest = std::get_if<std::int64_t>(&max); highest && *highest == std::numeric_limits<std::int64_t>::max())
        throw db::BadInput("table RUNS, row RUN_ID " + std::to_string(*highest) + ": it is the highest run id there can be, so no run can follow it");
    id_ = std::holds_alternative<std::int64_t>(max) ? std::get<std::int64_t>(max) + 1 : 1;

    // The row lands with the transaction: until it commits, no other connection sees the run.
    auto insert = connection.prepare("INSERT INTO RUNS (RUN_ID, ANO, MES, CODES, STARTED, STATUS) VALUES (?, ?, ?, ?, ?, 'running')");
    insert->bind(1, id_);
    insert->bind(2, std::int64_t{period.year});
    insert->bind(3, std::int64_t{period.month});
    insert->bind(4, codes);
    insert->bind(5, started);
    insert->step();

    insert_line_ = connection.insert_rows("TAB_N", {"RUN_ID", "N_PRESTAMO", "LINE_NO", "EMPLEADO", "Concepto", "Valor", "Origen", "Factor"});
    insert_prompt_ = connection.insert_rows("RUN_PROMPTS", {"RUN_ID", "SEQ", "N_PRESTAMO", "PROMPT_TEXT"});
    finish_ = connection.prepare("UPDATE RUNS SET FINISHED = ?, LOANS = ?, ENTRIES = ?, PROMPTS = ?, STATUS = ? WHERE RUN_ID = ?");
}

void RunWriter::add_line(const PostedLine& line) {
    insert_line_->integer(id_);
    insert_line_->text(line.loan);
    insert_line_->integer(line.line_no);
    insert_line_->text(line.employee);
    insert_line_->text(line.concepto);
    insert_line_->real(line.valor);
    insert_line_->text(line.origen);
    insert_line_->real(line.factor);
    insert_line_->end_row();
    if (insert_line_->due()) insert_line_->flush();
}

void RunWriter::add_prompt(const std::string& loan, const std::string& text) {
    insert_prompt_->integer(id_);
    insert_prompt_->integer(++prompts_);
    insert_prompt_->text(loan);
    insert_prompt_->text(text);
    insert_prompt_->end_row();
    if (insert_prompt_->due()) insert_prompt_->flush();
}

void RunWriter::finish(std::int64_t loans, std::int64_t entries, const std::string& finished) {
    insert_line_->flush();
    insert_prompt_->flush();
    finish_->bind(1, finished);
    finish_->bind(2, loans);
    finish_->bind(3, entries);
    finish_->bind(4, prompts_);
    finish_->bind(5, std::string(kRunComplete));
    finish_->bind(6, id_);
    finish_->step();
    finish_->reset();
}

std::vector<RunRecord> list_runs(db::Connection& connection) {
    auto statement = connection.prepare(std::string(kRunColumns) + "ORDER BY RUN_ID");
    std::vector<RunRecord> runs;
    while (statement->step()) runs.push_back(read_run(*statement));
    return runs;
}

std::optional<RunRecord> find_run(db::Connection& connection, std::int64_t id) {
    auto statement = connection.prepare(std::string(kRunColumns) + "WHERE RUN_ID = ?");
    statement->bind(1, id);
    if (!statement->step()) return std::nullopt;
    return read_run(*statement);
}

std::optional<std::int64_t> run_in_force(db::Connection& connection, const Period& period) {
    auto statement = connection.prepare("SELECT MAX(RUN_ID) FROM RUNS WHERE ANO = ? AND MES = ? AND STATUS = ?");
    statement->bind(1, std::int64_t{period.year});
    statement->bind(2, std::int64_t{period.month});
    statement->bind(3, std::string(kRunComplete));
    statement->step();
    db::Value id = statement->column(0);
    if (!std::holds_alternative<std::int64_t>(id)) return std::nullopt;
    return std::get<std::int64_t>(id);
}

void for_each_line(db::Connection& connection, std::int64_t run, const std::function<void(const PostedLine&)>& each) {
    for_each_line_of_runs(connection, {run}, each);
}

void for_each_line_of_runs(db::Connection& connection, const std::vector<std::int64_t>& runs,
                           const std::function<void(const PostedLine&)>& each) {
    if (runs.empty()) return;
    std::string marks;
    for (std::size_t i = 0; i < runs.size(); ++i) marks += i ? ", ?" : "?";
    const db::TableDef& table = db::table_def("TAB_N");
    // One run's lines kept in the order written are in loan and line order already.
    const std::string order = runs.size() == 1 && db::kept_in_written_order(table, connection.dialect())
                                  ? std::string("rowid")
                                  : "N_PRESTAMO" + std::string(db::byte_order(connection)) + ", RUN_ID, LINE_NO";
    auto statement = connection.prepare(
        "SELECT RUN_ID, N_PRESTAMO, LINE_NO, EMPLEADO, Concepto, Valor, Origen, Factor FROM TAB_N WHERE RUN_ID IN (" + marks +
        ") ORDER BY " + order);
    for (std::size_t i = 0; i < runs.size(); ++i) statement->bind(static_cast<int>(i + 1), runs[i]);
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        PostedLine line;
        line.run = row.integer(0, "RUN_ID");
        line.loan = row.text(1, "N_PRESTAMO");
        line.line_no = static_cast<int>(row.integer(2, "LINE_NO"));
        row.set_label("RUN_ID " + std::to_string(line.run) + ", N_PRESTAMO " + db::quote_value(line.loan) + ", LINE_NO " +
                      std::to_string(line.line_no));
        line.employee = row.text(3, "EMPLEADO");
        line.concepto = row.text(4, "Concepto");
        line.valor = row.real(5, "Valor");
        line.origen = row.text(6, "Origen");
        line.factor = row.real(7, "Factor");
        each(line);
    }
}

std::vector<std::pair<std::string, std::string>> run_prompts(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare("SELECT N_PRESTAMO, PROMPT_TEXT FROM RUN_PROMPTS WHERE RUN_ID = ? ORDER BY SEQ");
    statement->bind(1, run);
    std::vector<std::pair<std::string, std::string>> prompts;
    while (statement->step()) prompts.emplace_back(std::get<std::string>(statement->column(0)), std::get<std::string>(statement->column(1)));
    return prompts;
}

} // namespace trelm::payroll
