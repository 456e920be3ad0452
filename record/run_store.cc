#include "record/run_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "base/batch_handoff.h"
#include "base/error.h"
#include "db/checked_row.h"
#include "db/schema.h"
#include "record/period_lock.h"

namespace trelm::payroll {
namespace {

// The RUNS columns, and whether a void run had been pruned (RUN_VOIDS.PRUNED, NULL when not void).
const char* const kRunColumns = "SELECT RUN_ID, ANO, MES, CODES, STARTED, FINISHED, LOANS, ENTRIES, PROMPTS, STATUS, "
                                "(SELECT PRUNED FROM RUN_VOIDS WHERE RUN_VOIDS.RUN_ID = RUNS.RUN_ID) FROM RUNS ";

// Each status beside its stored text: the one place either becomes the other.
struct StatusText {
    RunStatus status;
    const char* text;
};
constexpr StatusText kStatusTexts[] = {
    {RunStatus::running, "running"}, {RunStatus::complete, "complete"}, {RunStatus::voided, "void"}, {RunStatus::pruned, "pruned"}};

// The status RUNS.STATUS holds in the row; throws a bad-input error naming the row for any other text.
RunStatus stored_status(const db::CheckedRow& row, int position) {
    const std::string text = row.text(position, "STATUS");
    for (const StatusText& known : kStatusTexts)
        if (text == known.text) return known.status;
    throw base::Error(base::ErrorKind::bad_input, row.where("STATUS") + ": " + db::quote_value(std::string_view(text)) +
                                                      " is not a run status (\"running\", \"complete\", \"void\" or \"pruned\")");
}

// The text a statement binds for RUNS.STATUS.
std::string status_value(RunStatus status) { return run_status_text(status); }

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
    run.status = stored_status(row, 9);
    const db::Value voided_pruned = statement.column(10);
    const auto* pruned = std::get_if<std::int64_t>(&voided_pruned);
    run.lines_pruned = run.status == RunStatus::pruned || (pruned != nullptr && *pruned != 0);
    return run;
}

// Adds the terms of a stored remainder to total; throws BadInput naming the row for text that
// is not finite numbers separated by spaces.
void add_remainder(base::ExactSum& total, const std::string& text, const std::string& code, std::int64_t run) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at != end) {
        if (*at == ' ') {
            ++at;
            continue;
        }
        double term = 0.0;
        const auto read = std::from_chars(at, end, term);
        if (read.ec != std::errc() || !std::isfinite(term) || (read.ptr != end && *read.ptr != ' '))
            throw base::Error(base::ErrorKind::bad_input, "table RUN_CONCEPTS, row RUN_ID " + std::to_string(run) + ", Concepto " +
                                                              db::quote_value(code) + ": TOTAL_REMAINDER " + db::quote_value(text) +
                                                              " is not numbers separated by spaces");
        total.add(term);
        at = read.ptr;
    }
}

// The integer the statement answers, 0 for none.
std::int64_t highest(db::Connection& connection, const char* sql) {
    auto statement = connection.prepare(sql);
    statement->step();
    const db::Value value = statement->column(0);
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : 0;
}

} // namespace

std::string remainder_text(const base::ExactSum& total) {
    const std::vector<double> terms = total.terms();
    std::string out;
    for (std::size_t i = 1; i < terms.size(); ++i) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, terms[i]);
        out += (i > 1 ? " " : "") + std::string(text, written.ptr);
    }
    return out;
}

RunWriter::RunWriter(db::Connection& connection, const Period& period, const std::string& codes, const std::string& started) {
    auto last = connection.prepare("SELECT MAX(RUN_ID) FROM RUNS");
    last->step();
    db::Value max = last->column(0);
    if (const auto* highest = std::get_if<std::int64_t>(&max); highest && *highest == std::numeric_limits<std::int64_t>::max())
        throw base::Error(base::ErrorKind::bad_input, "table RUNS, row RUN_ID " + std::to_string(*highest) +
                                                          ": it is the highest run id there can be, so no run can follow it");
    id_ = std::holds_alternative<std::int64_t>(max) ? std::get<std::int64_t>(max) + 1 : 1;

    // The row lands with the transaction: until it commits, no other connection sees the run.
    auto insert = connection.prepare("INSERT INTO RUNS (RUN_ID, ANO, MES, CODES, STARTED, STATUS) VALUES (?, ?, ?, ?, ?, ?)");
    insert->bind(1, id_);
    insert->bind(2, std::int64_t{period.year});
    insert->bind(3, std::int64_t{period.month});
    insert->bind(4, codes);
    insert->bind(5, started);
    insert->bind(6, status_value(RunStatus::running));
    insert->step();

    // The run's lines take the keys after every key taken before, the ranges of pruned runs
    // included, so that no range recorded in RUNS ever names another run's lines.
    first_line_ = std::max(highest(connection, "SELECT MAX(LINE_ID) FROM TAB_N"), highest(connection, "SELECT MAX(LAST_LINE) FROM RUNS"));
    if (first_line_ == std::numeric_limits<std::int64_t>::max())
        throw base::Error(base::ErrorKind::bad_input,
                          "table TAB_N: the highest line key there can be is taken, so no run can post a line after it");
    next_line_ = ++first_line_;
    insert_line_ = connection.insert_rows(
        "TAB_N", {"LINE_ID", "RUN_ID", "N_PRESTAMO", "LINE_NO", "EMPLEADO", "Concepto", "Valor", "Origen", "Factor"});
    // On SQLite, a line given no key takes one above the highest key in the table, the key of
    // the line written just before it (the run's write lock keeps every other writer out): the
    // lines after the run's first are appended so, without the search for a key given that
    // every insert with one costs. finish() checks that the last key is the one counted.
    if (connection.dialect() == db::Dialect::sqlite) {
        insert_next_line_ =
            connection.insert_rows("TAB_N", {"RUN_ID", "N_PRESTAMO", "LINE_NO", "EMPLEADO", "Concepto", "Valor", "Origen", "Factor"});
        last_line_ = connection.prepare("SELECT MAX(LINE_ID) FROM TAB_N");
    }
    insert_prompt_ = connection.insert_rows("RUN_PROMPTS", {"RUN_ID", "SEQ", "N_PRESTAMO", "PROMPT_TEXT"});
    insert_no_line_ = connection.insert_rows("RUN_NO_LINES", {"RUN_ID", "N_PRESTAMO", "REASON"});
    insert_vlr_k_ = connection.insert_rows("RUN_VLR_K", {"RUN_ID", "N_PRESTAMO", "VLR_K_BEFORE", "VLR_K_AFTER"});
    insert_concept_ =
        connection.prepare("INSERT INTO RUN_CONCEPTS (RUN_ID, Concepto, ENTRIES, TOTAL, TOTAL_REMAINDER) VALUES (?, ?, ?, ?, ?)");
    insert_concept_->bind(1, id_);
    finish_ = connection.prepare(
        "UPDATE RUNS SET FINISHED = ?, LOANS = ?, ENTRIES = ?, PROMPTS = ?, STATUS = ?, FIRST_LINE = ?, LAST_LINE = ? WHERE RUN_ID = ?");
}

void RunWriter::add_line(const PostedLine& line) {
    if (next_line_ == std::numeric_limits<std::int64_t>::max())
        throw base::Error(base::ErrorKind::bad_input,
                          "table TAB_N: the highest line key there can be is reached, so the run cannot post another line");
    const bool keyed_by_the_table = insert_next_line_ && next_line_ != first_line_;
    db::RowWriter& insert = keyed_by_the_table ? *insert_next_line_ : *insert_line_;
    if (!keyed_by_the_table) insert.integer(next_line_);
    ++next_line_;
    insert.integer(id_);
    insert.text(line.loan);
    insert.integer(line.line_no);
    insert.text(line.employee);
    insert.text(line.concepto);
    insert.real(line.valor);
    insert.text(line.origen);
    insert.real(line.factor);
    insert.end_row();
    // The run's first line lands at once where the lines after it take their keys from it.
    if (insert.due() || (insert_next_line_ && !keyed_by_the_table)) insert.flush();
}

void RunWriter::add_prompt(const std::string& loan, const std::string& text) {
    insert_prompt_->integer(id_);
    insert_prompt_->integer(++prompts_);
    insert_prompt_->text(loan);
    insert_prompt_->text(text);
    insert_prompt_->end_row();
    if (insert_prompt_->due()) insert_prompt_->flush();
}

void RunWriter::add_no_line(const std::string& loan, const std::string& reason) {
    insert_no_line_->integer(id_);
    insert_no_line_->text(loan);
    insert_no_line_->text(reason);
    insert_no_line_->end_row();
    if (insert_no_line_->due()) insert_no_line_->flush();
}

void RunWriter::add_vlr_k_change(const std::string& loan, double before, double after) {
    insert_vlr_k_->integer(id_);
    insert_vlr_k_->text(loan);
    insert_vlr_k_->real(before);
    insert_vlr_k_->real(after);
    insert_vlr_k_->end_row();
    if (insert_vlr_k_->due()) insert_vlr_k_->flush();
}

void RunWriter::finish(std::int64_t loans, std::int64_t entries, const std::string& finished,
                       const std::map<std::string, ConceptTotals>& concepts) {
    insert_line_->flush();
    if (insert_next_line_) insert_next_line_->flush();
    if (last_line_ && next_line_ - 1 > first_line_) {
        last_line_->step();
        const db::Value last = last_line_->column(0);
        last_line_->reset();
        const auto* key = std::get_if<std::int64_t>(&last);
        if (!key || *key != next_line_ - 1)
            throw base::Error(base::ErrorKind::internal, "internal error: the run's lines in TAB_N end at LINE_ID " +
                                                             db::quote_value(last) + ", not at " + std::to_string(next_line_ - 1) +
                                                             " as written");
    }
    insert_prompt_->flush();
    insert_no_line_->flush();
    insert_vlr_k_->flush();
    for (const auto& [code, totals] : concepts) {
        insert_concept_->bind(2, code);
        insert_concept_->bind(3, totals.entries);
        insert_concept_->bind(4, totals.total.value());
        insert_concept_->bind(5, remainder_text(totals.total));
        insert_concept_->step();
        insert_concept_->reset();
    }
    finish_->bind(1, finished);
    finish_->bind(2, loans);
    finish_->bind(3, entries);
    finish_->bind(4, prompts_);
    finish_->bind(5, status_value(RunStatus::complete));
    finish_->bind(6, first_line_);
    finish_->bind(7, next_line_ - 1); // below FIRST_LINE when the run posted no line
    finish_->bind(8, id_);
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

RunRecord run_with_lines(db::Connection& connection, std::int64_t id) {
    std::optional<RunRecord> run = find_run(connection, id);
    if (!run) throw base::Error(base::ErrorKind::bad_input, "there is no run " + std::to_string(id) + " (see `trelm runs`)");
    if (run->lines_pruned)
        throw base::Error(base::ErrorKind::bad_input, "run " + std::to_string(id) +
                                                          " was pruned: its lines are no longer kept (`trelm runs show " +
                                                          std::to_string(id) + "` shows its totals per concept, which are)");
    return *run;
}

std::optional<std::int64_t> run_in_force(db::Connection& connection, const Period& period) {
    auto statement = connection.prepare("SELECT MAX(RUN_ID) FROM RUNS WHERE ANO = ? AND MES = ? AND STATUS = ?");
    statement->bind(1, std::int64_t{period.year});
    statement->bind(2, std::int64_t{period.month});
    statement->bind(3, status_value(RunStatus::complete));
    statement->step();
    db::Value id = statement->column(0);
    if (!std::holds_alternative<std::int64_t>(id)) return std::nullopt;
    return std::get<std::int64_t>(id);
}

namespace {

// The keys of a run's lines, first to last (last below first: no line).
struct LineRange {
    std::int64_t run = 0;
    std::int64_t first = 1;
    std::int64_t last = 0;
};

LineRange line_range(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare("SELECT FIRST_LINE, LAST_LINE FROM RUNS WHERE RUN_ID = ?");
    statement->bind(1, run);
    LineRange range{run};
    if (!statement->step()) return range;
    db::CheckedRow row(*statement, db::table_def("RUNS"));
    row.set_label("RUN_ID " + std::to_string(run));
    range.first = row.integer(0, "FIRST_LINE");
    range.last = row.integer(1, "LAST_LINE");
    return range;
}

const char* const kLineColumns = "SELECT RUN_ID, N_PRESTAMO, LINE_NO, EMPLEADO, Concepto, Valor, Origen, Factor, LINE_ID FROM TAB_N ";

// The columns of kLineColumns that read_line reads, found once for a statement.
db::ResultColumns line_columns() {
    return db::ResultColumns(db::table_def("TAB_N"),
                             {"RUN_ID", "N_PRESTAMO", "LINE_NO", "EMPLEADO", "Concepto", "Valor", "Origen", "Factor"});
}

// Copies text into to. A line's texts are mostly as long as those of the line read before into
// the same PostedLine (loan numbers, employees and codes of one width): those bytes are copied
// over in place, without the general assignment's work; up to 16 of them as two pieces of
// 8 or 4 bytes that may overlap, or byte by byte below 4.
void assign_text(std::string& to, std::string_view text) {
    const std::size_t size = text.size();
    if (to.size() != size || size > 16) {
        to.assign(text);
        return;
    }
    char* out = to.data();
    const char* in = text.data();
    if (size >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + size - 8, in + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + size - 4, in + size - 4, 4);
    } else if (size > 0) {
        out[0] = in[0];
        out[size / 2] = in[size / 2];
        out[size - 1] = in[size - 1];
    }
}

// Copies line from into to, as read_line reads a line into it.
void copy_line(PostedLine& to, const PostedLine& from) {
    to.run = from.run;
    assign_text(to.loan, from.loan);
    assign_text(to.employee, from.employee);
    to.line_no = from.line_no;
    assign_text(to.concepto, from.concepto);
    to.valor = from.valor;
    assign_text(to.origen, from.origen);
    to.factor = from.factor;
}

// The current row of a statement of kLineColumns into line, every value checked by its
// column's position; the texts are assigned into line's own, so that reading line after line
// into one PostedLine makes no allocation once its texts are large enough.
void read_line(const db::Statement& statement, const db::ResultColumns& columns, PostedLine& line) {
    try {
        std::array<db::ValueView, 8> values;
        db::CheckedRow(statement, columns).views(values);
        line.run = db::stored_integer(values[0]);
        assign_text(line.loan, db::stored_text(values[1]));
        line.line_no = static_cast<int>(db::stored_integer(values[2]));
        assign_text(line.employee, db::stored_text(values[3]));
        assign_text(line.concepto, db::stored_text(values[4]));
        line.valor = db::stored_real(values[5]);
        assign_text(line.origen, db::stored_text(values[6]));
        line.factor = db::stored_real(values[7]);
    } catch (const base::Error& e) {
        if (e.kind() != base::ErrorKind::bad_input) throw;
        // Read again, naming the row by its key in the message once the key has been read.
        db::CheckedRow row(statement, columns.table());
        line.run = row.integer(0, "RUN_ID");
        line.loan = row.text(1, "N_PRESTAMO");
        line.line_no = static_cast<int>(row.integer(2, "LINE_NO"));
        row.set_label("RUN_ID " + std::to_string(line.run) + ", N_PRESTAMO " + db::quote_value(line.loan) + ", LINE_NO " +
                      std::to_string(line.line_no));
        for (int position = 3; position < columns.size(); ++position) (void)row.get(position, columns.at(position).name);
        throw;
    }
}

// Throws a bad-input error when line, read by statement (of kLineColumns) from the run's
// range, is another run's.
void check_line_of_run(const db::Statement& statement, const PostedLine& line, const LineRange& range) {
    if (line.run == range.run) return;
    throw base::Error(base::ErrorKind::bad_input, "table TAB_N, row LINE_ID " + db::quote_value(statement.column(8)) + ": a line of run " +
                                                      std::to_string(line.run) + " lies among the lines of run " +
                                                      std::to_string(range.run) + " (RUNS.FIRST_LINE to LAST_LINE " +
                                                      std::to_string(range.first) + " to " + std::to_string(range.last) + ")");
}

// What a read of a run's lines takes of each line.
enum class LineRead {
    // Every column, each value checked, RUN_ID among them.
    whole,
    // The columns a comparison looks at (all but LINE_NO): SQLite decodes each column asked
    // for. RUN_ID is compared in the query rather than returned, and a line of another run in
    // the range is looked for once the run's own lines are read, only when they are fewer than
    // the range has keys.
    compared,
};

const char* const kComparedColumns = "SELECT N_PRESTAMO, EMPLEADO, Concepto, Valor, Origen, Factor FROM TAB_N ";

db::ResultColumns compared_columns() {
    return db::ResultColumns(db::table_def("TAB_N"), {"N_PRESTAMO", "EMPLEADO", "Concepto", "Valor", "Origen", "Factor"});
}

// The lines of one run, in key order: the order the run wrote them, loan by loan.
class RunLines {
  public:
    RunLines(db::Connection& connection, const LineRange& range, LineRead read = LineRead::whole)
        : connection_(connection), range_(range), read_(read), columns_(read == LineRead::whole ? line_columns() : compared_columns()),
          statement_(connection.prepare(
              read == LineRead::whole ? std::string(kLineColumns) + "WHERE LINE_ID BETWEEN ? AND ? ORDER BY LINE_ID"
                                      : std::string(kComparedColumns) + "WHERE LINE_ID BETWEEN ? AND ? AND RUN_ID = ? ORDER BY LINE_ID")) {
        restrict_to(range.first, range.last);
    }

    // From the start again, the lines of the run's range whose keys lie from first to last.
    void restrict_to(std::int64_t first, std::int64_t last) {
        statement_->reset();
        statement_->bind_integer(1, first);
        statement_->bind_integer(2, last);
        if (read_ == LineRead::compared) statement_->bind_integer(3, range_.run);
        first_ = first;
        last_ = last;
        read_count_ = 0;
    }

    // Reads the next line into line; false at the end. Throws a bad-input error for a stored value that
    // does not pass its column, or a line in the run's range that is another run's.
    bool next(PostedLine& line) {
        if (!statement_->step()) {
            if (read_ == LineRead::compared && read_count_ <= last_ - first_) check_no_line_of_another_run();
            return false;
        }
        if (read_ == LineRead::whole) {
            read_line(*statement_, columns_, line);
            check_line_of_run(*statement_, line, range_);
            return true;
        }
        ++read_count_;
        read_compared_line(line);
        return true;
    }

  private:
    // The current row of the statement of kComparedColumns into line, as read_line reads it but
    // for LINE_NO (left as it was). A value that does not pass its column is reported as
    // read_line reports it, the row read again whole by its key (not among the
    // columns read: SQLite would find it for every line).
    void read_compared_line(PostedLine& line) {
        std::array<db::ValueView, 6> values;
        try {
            db::CheckedRow(*statement_, columns_).views(values);
        } catch (const base::Error& e) {
            if (e.kind() != base::ErrorKind::bad_input) throw;
            read_whole_line(key_of_line_read());
            throw;
        }
        line.run = range_.run;
        assign_text(line.loan, db::stored_text(values[0]));
        assign_text(line.employee, db::stored_text(values[1]));
        assign_text(line.concepto, db::stored_text(values[2]));
        line.valor = db::stored_real(values[3]);
        assign_text(line.origen, db::stored_text(values[4]));
        line.factor = db::stored_real(values[5]);
    }

    // Reads the line of key line_id with every column checked; throws as read_line throws and
    // as check_line_of_run does for a line of another run.
    void read_whole_line(std::int64_t line_id) {
        auto statement = connection_.prepare(std::string(kLineColumns) + "WHERE LINE_ID = ?");
        statement->bind_integer(1, line_id);
        if (!statement->step()) return;
        PostedLine line;
        read_line(*statement, line_columns(), line);
        check_line_of_run(*statement, line, range_);
    }

    // The key of the line read last, found again by its place among the run's lines read.
    std::int64_t key_of_line_read() {
        auto find =
            connection_.prepare("SELECT LINE_ID FROM TAB_N WHERE LINE_ID BETWEEN ? AND ? AND RUN_ID = ? ORDER BY LINE_ID LIMIT 1 OFFSET ?");
        find->bind_integer(1, first_);
        find->bind_integer(2, last_);
        find->bind_integer(3, range_.run);
        find->bind_integer(4, read_count_ - 1);
        if (!find->step()) return 0;
        return std::get<std::int64_t>(find->column_view(0));
    }

    // Throws a bad-input error for the first line in the range read that is another run's.
    void check_no_line_of_another_run() {
        auto probe = connection_.prepare(
            "SELECT LINE_ID FROM TAB_N WHERE LINE_ID BETWEEN ? AND ? AND (RUN_ID <> ? OR RUN_ID IS NULL) ORDER BY LINE_ID LIMIT 1");
        probe->bind_integer(1, first_);
        probe->bind_integer(2, last_);
        probe->bind_integer(3, range_.run);
        if (!probe->step()) return;
        const std::int64_t line_id = std::get<std::int64_t>(probe->column_view(0));
        probe.reset();
        read_whole_line(line_id);
    }

    db::Connection& connection_;
    LineRange range_;
    LineRead read_;
    db::ResultColumns columns_;
    std::unique_ptr<db::Statement> statement_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::int64_t read_count_ = 0;
};

// The lines of one loan, in buffers kept from one loan to the next: once they are as many as
// a loan's lines and their texts as long, reading a loan allocates nothing.
class LoanBuffer {
  public:
    // The slot for the loan's next line, to be read or copied into.
    PostedLine& slot() {
        if (lines_.size() == size_) lines_.emplace_back();
        return lines_[size_];
    }
    // Takes the line in slot() as the loan's next one.
    void keep() { ++size_; }
    void clear() { size_ = 0; }
    // The slot's line as the loan's first: the line read past the end of the previous loan.
    void restart() {
        if (size_ > 0) copy_line(lines_[0], lines_[size_]);
        size_ = 1;
    }
    std::span<const PostedLine> lines() const { return {lines_.data(), size_}; }
    const std::string& loan() const { return lines_[0].loan; }

  private:
    std::vector<PostedLine> lines_;
    std::size_t size_ = 0;
};

// Throws the bad-input error of a run's lines in which loan follows a loan it sorts before.
[[noreturn]] void throw_out_of_loan_order(std::int64_t run, const std::string& loan, const std::string& before) {
    throw base::Error(base::ErrorKind::bad_input, "table TAB_N: the lines of run " + std::to_string(run) +
                                                      " are not in loan-number order (loan " + db::quote_value(loan) + " follows loan " +
                                                      db::quote_value(before) + ")");
}

// The lines of one run, loan by loan, in the order the run wrote them: loan-number order.
class LoanCursor {
  public:
    LoanCursor(db::Connection& connection, const LineRange& range) : range_(range), lines_(connection, range, LineRead::compared) {
        has_next_ = lines_.next(loan_.slot());
    }

    // Moves to the next loan's lines; false when there are none. Throws a bad-input error when
    // a loan comes after a loan that it sorts before.
    bool advance() {
        if (!has_next_) {
            loan_.clear();
            return false;
        }
        loan_.restart();
        while ((has_next_ = lines_.next(loan_.slot()))) {
            const PostedLine& next = loan_.slot();
            if (next.loan == loan_.loan()) {
                loan_.keep();
                continue;
            }
            if (next.loan < loan_.loan()) throw_out_of_loan_order(range_.run, next.loan, loan_.loan());
            break;
        }
        return true;
    }
    std::span<const PostedLine> lines() const { return loan_.lines(); }
    const std::string& loan() const { return loan_.loan(); }

  private:
    LineRange range_;
    RunLines lines_;
    LoanBuffer loan_;
    bool has_next_ = false;
};

// Loans' lines, one after another, as a reader hands them from its thread to another: the
// whole loans read (closed), then the lines of the loan being read (open), read in place.
class LoanBatch {
  public:
    void clear() {
        size_ = 0;
        open_ = 0;
        ends_.clear();
    }
    // The slot for the next line, to be read or copied into.
    PostedLine& slot() {
        if (size_ == lines_.size()) lines_.emplace_back();
        return lines_[size_];
    }
    // Takes the line in slot() as the open loan's next one (or as the first of a loan).
    void keep() { ++size_; }
    bool has_open_loan() const { return size_ > open_; }
    const std::string& open_loan() const { return lines_[open_].loan; }
    // The open loan is whole.
    void close_loan() {
        ends_.push_back(size_);
        open_ = size_;
    }
    // The whole loans.
    std::size_t loans() const { return ends_.size(); }
    std::span<const PostedLine> loan(std::size_t index) const {
        const std::size_t from = index == 0 ? 0 : ends_[index - 1];
        return {lines_.data() + from, ends_[index] - from};
    }

  private:
    std::vector<PostedLine> lines_; // the first size_ are the batch's; the rest kept for reuse
    std::size_t size_ = 0;
    std::size_t open_ = 0;          // where the open loan's lines begin
    std::vector<std::size_t> ends_; // where each whole loan's lines end
};

// The lines of one run, loan by loan as LoanCursor gives them, read on a thread of its own over
// a connection of its own, a few batches of loans ahead of the caller at most. An error of the
// read (a line that does not pass, lines out of loan order) is thrown by advance where
// LoanCursor's would be: once every loan read whole before it was taken.
class LoanCursorOnThread {
  public:
    LoanCursorOnThread(std::unique_ptr<db::Connection> connection, std::int64_t run)
        : connection_(std::move(connection)), handoff_(kBatches), reader_([this, run] { read(run); }) {}
    ~LoanCursorOnThread() {
        handoff_.stop();
        reader_.join();
    }
    LoanCursorOnThread(const LoanCursorOnThread&) = delete;
    LoanCursorOnThread& operator=(const LoanCursorOnThread&) = delete;

    // Moves to the next loan's lines, waiting for them; false when there are none.
    bool advance() {
        if (batch_ != nullptr && ++loan_ < batch_->loans()) return true;
        if (batch_ != nullptr) handoff_.give_back(batch_);
        batch_ = nullptr;
        batch_ = handoff_.take_full();
        loan_ = 0;
        return batch_ != nullptr;
    }
    std::span<const PostedLine> lines() const { return batch_->loan(loan_); }
    const std::string& loan() const { return lines().front().loan; }

  private:
    // Enough loans a batch that handing one over costs next to nothing beside reading it, and
    // batches enough that the reader seldom waits for the caller.
    static constexpr std::size_t kLoansABatch = 256;
    static constexpr std::size_t kBatches = 4;

    // An emptied batch to read into; null once the caller stopped.
    LoanBatch* empty_batch() {
        LoanBatch* batch = handoff_.take_empty();
        if (batch != nullptr) batch->clear();
        return batch;
    }

    // On the reader's thread: the run's lines into batches of whole loans, handed over as
    // they fill, until the lines end or the caller stops. A loan's lines are read into the
    // batch in place; the first line of a loan that does not fit goes to the next batch.
    void read(std::int64_t run) {
        LoanBatch* batch = nullptr;
        try {
            RunLines lines(*connection_, line_range(*connection_, run), LineRead::compared);
            batch = empty_batch();
            while (batch != nullptr && lines.next(batch->slot())) {
                const PostedLine& line = batch->slot();
                if (batch->has_open_loan()) {
                    if (line.loan == batch->open_loan()) {
                        batch->keep();
                        continue;
                    }
                    if (line.loan < batch->open_loan()) throw_out_of_loan_order(run, line.loan, batch->open_loan());
                    batch->close_loan();
                    if (batch->loans() == kLoansABatch) {
                        LoanBatch* next = empty_batch();
                        if (next != nullptr) copy_line(next->slot(), batch->slot());
                        handoff_.hand_over(batch);
                        batch = next;
                        if (batch == nullptr) return;
                    }
                }
                batch->keep();
            }
            if (batch == nullptr) return;
            if (batch->has_open_loan()) batch->close_loan();
            handoff_.hand_over(batch);
            handoff_.finish();
        } catch (...) {
            if (batch != nullptr) handoff_.hand_over(batch);
            handoff_.finish(std::current_exception());
        }
    }

    std::unique_ptr<db::Connection> connection_;
    base::BatchHandoff<LoanBatch> handoff_;
    LoanBatch* batch_ = nullptr; // the batch of the loan at hand, the caller's
    std::size_t loan_ = 0;
    std::thread reader_; // last: it starts once the rest is in place
};

// Calls each with the loans of a and b merged by loan number, as for_each_loan_of_runs does.
template <typename CursorA, typename CursorB>
void merge_loans(CursorA& a, CursorB& b, const std::function<void(std::span<const PostedLine>, std::span<const PostedLine>)>& each) {
    bool has_a = a.advance(), has_b = b.advance();
    while (has_a || has_b) {
        const int order = !has_a ? 1 : !has_b ? -1 : a.loan().compare(b.loan());
        each(order <= 0 ? a.lines() : std::span<const PostedLine>(), order >= 0 ? b.lines() : std::span<const PostedLine>());
        if (order <= 0) has_a = a.advance();
        if (order >= 0) has_b = b.advance();
    }
}

// Which sides of a comparison one run's lines are on.
enum class Sides { first, second, both };

// Each loan of one run, beside itself or beside no lines.
void for_each_loan_of_one_run(db::Connection& connection, std::int64_t run, Sides sides,
                              const std::function<void(std::span<const PostedLine>, std::span<const PostedLine>)>& each) {
    LoanCursor cursor(connection, line_range(connection, run));
    while (cursor.advance()) {
        const std::span<const PostedLine> lines = cursor.lines();
        each(sides == Sides::second ? std::span<const PostedLine>() : lines, sides == Sides::first ? std::span<const PostedLine>() : lines);
    }
}

} // namespace

// A few lines at a time (a loan has up to four): a statement left before its end on a server
// still receives the rest of its result, which here would be the rest of the run.
constexpr int kLoanLinesARead = 8;

LoanLinesReader::LoanLinesReader(db::Connection& connection, std::int64_t run)
    : probe_(connection.prepare("SELECT LINE_ID, N_PRESTAMO FROM TAB_N WHERE LINE_ID BETWEEN ? AND ? ORDER BY LINE_ID LIMIT 1")),
      read_(connection.prepare(std::string(kLineColumns) + "WHERE LINE_ID BETWEEN ? AND ? ORDER BY LINE_ID LIMIT " +
                               std::to_string(kLoanLinesARead))) {
    const LineRange range = line_range(connection, run);
    first_ = range.first;
    last_ = range.last;
}

LoanLinesReader::~LoanLinesReader() = default;

std::vector<PostedLine> LoanLinesReader::lines(const std::string& loan) {
    // A run's lines lie in loan order (by bytes) along its range of the key: the loan's first
    // line is found by halving the range, one keyed read a step, then its lines are read in
    // key order up to the next loan's.
    std::int64_t low = first_, high = last_ + 1; // the first line at or past the loan lies in [low, high]
    // The keyed reads of the search before bound this one: loans asked for in loan order lie
    // near one another.
    for (const Probe& probe : probes_)
        if (probe.before(loan))
            low = std::max(low, probe.next_line);
        else
            high = std::min(high, probe.from);
    if (low > high) { // lines out of loan order: the whole range is searched
        low = first_;
        high = last_ + 1;
    }
    probes_.clear();
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        probe_->reset();
        probe_->bind_integer(1, middle);
        probe_->bind_integer(2, last_);
        Probe& probe = probes_.emplace_back();
        probe.from = middle;
        if (!probe_->step()) {
            high = middle;
            continue;
        }
        const db::ValueView found = probe_->column_view(1);
        const auto* number = std::get_if<std::string_view>(&found);
        if (number != nullptr) probe.number.emplace(*number);
        probe.next_line = std::get<std::int64_t>(probe_->column_view(0)) + 1;
        if (number == nullptr || *number >= std::string_view(loan))
            high = middle;
        else
            low = probe.next_line;
    }
    probe_->reset();
    const db::ResultColumns columns = line_columns();
    std::vector<PostedLine> lines;
    for (std::int64_t from = low;;) {
        read_->reset();
        read_->bind_integer(1, from);
        read_->bind_integer(2, last_);
        int read = 0;
        bool past_the_loan = false;
        for (PostedLine line; !past_the_loan && read_->step(); ++read) {
            const db::ValueView number = read_->column_view(1);
            past_the_loan = !std::holds_alternative<std::string_view>(number) || std::get<std::string_view>(number) != loan;
            if (past_the_loan) continue;
            read_line(*read_, columns, line);
            lines.push_back(line);
            from = std::get<std::int64_t>(read_->column_view(8)) + 1;
        }
        if (past_the_loan || read < kLoanLinesARead) {
            read_->reset();
            return lines;
        }
    }
}

std::vector<PostedLine> loan_lines(db::Connection& connection, std::int64_t run, const std::string& loan) {
    return LoanLinesReader(connection, run).lines(loan);
}

void for_each_line(db::Connection& connection, std::int64_t run, const std::function<void(const PostedLine&)>& each) {
    const LineRange range = line_range(connection, run);
    if (connection.dialect() == db::Dialect::sqlite) {
        RunLines lines(connection, range);
        for (PostedLine line; lines.next(line);) each(line);
        return;
    }
    // A server streams one result at a time per connection, and any other statement first takes
    // the rest of a streaming result into memory: the lines are read a slice of the key at a
    // time and passed on once the slice is read, so that each may read the database meanwhile.
    constexpr std::int64_t kSliceKeys = 4096;
    RunLines lines(connection, range);
    std::vector<PostedLine> slice;
    for (std::int64_t first = range.first; first <= range.last;) {
        const std::int64_t last = range.last - first < kSliceKeys ? range.last : first + kSliceKeys - 1;
        lines.restrict_to(first, last);
        slice.clear();
        for (PostedLine line; lines.next(line);) slice.push_back(std::move(line));
        for (const PostedLine& line : slice) each(line);
        if (last == range.last) break;
        first = last + 1;
    }
}

void for_each_line_block(db::Connection& connection, std::int64_t run, std::size_t block_lines,
                         const std::function<void(std::vector<PostedLine>& block, std::size_t lines)>& each) {
    RunLines lines(connection, line_range(connection, run));
    const std::size_t room = std::max<std::size_t>(block_lines, 1);
    std::vector<PostedLine> block(room);
    std::size_t size = 0;
    for (;;) {
        bool read = false;
        try {
            read = lines.next(block[size]);
        } catch (...) {
            if (size > 0) each(block, size);
            throw;
        }
        if (!read) break;
        if (++size < room) continue;
        each(block, size);
        size = 0;
        if (block.size() < room) block.resize(room);
    }
    if (size > 0) each(block, size);
}

void for_each_loan_of_runs(db::Connection& connection, std::int64_t first, std::int64_t second,
                           const std::function<void(std::span<const PostedLine> first, std::span<const PostedLine> second)>& each) {
    if (first == 0 && second == 0) return;
    if (first == second || first == 0 || second == 0) {
        const Sides sides = first == second ? Sides::both : first != 0 ? Sides::first : Sides::second;
        return for_each_loan_of_one_run(connection, first != 0 ? first : second, sides, each);
    }
    if (connection.dialect() == db::Dialect::sqlite) {
        // Each run's lines lie in loan order already: the two ranges are merged as they are read,
        // each read on a thread of its own over a connection of its own when the database gives
        // them, so that the two reads and the caller's work on each loan run side by side.
        std::unique_ptr<db::Connection> reader_a = connection.open_reader();
        std::unique_ptr<db::Connection> reader_b = reader_a ? connection.open_reader() : nullptr;
        if (reader_a && reader_b) {
            LoanCursorOnThread a(std::move(reader_a), first), b(std::move(reader_b), second);
            return merge_loans(a, b, each);
        }
        LoanCursor a(connection, line_range(connection, first)), b(connection, line_range(connection, second));
        return merge_loans(a, b, each);
    }
    // A server streams one result at a time per connection: it sorts the two ranges as one.
    const LineRange a = line_range(connection, first);
    const LineRange b = line_range(connection, second);
    auto statement =
        connection.prepare(std::string(kLineColumns) + "WHERE LINE_ID BETWEEN ? AND ? OR LINE_ID BETWEEN ? AND ? ORDER BY N_PRESTAMO" +
                           db::byte_order(connection) + ", RUN_ID, LINE_NO");
    statement->bind_integer(1, a.first);
    statement->bind_integer(2, a.last);
    statement->bind_integer(3, b.first);
    statement->bind_integer(4, b.last);
    const db::ResultColumns columns = line_columns();
    LoanBuffer lines_a, lines_b;
    PostedLine line;
    std::string loan;
    auto flush = [&] {
        if (!lines_a.lines().empty() || !lines_b.lines().empty()) each(lines_a.lines(), lines_b.lines());
        lines_a.clear();
        lines_b.clear();
    };
    while (statement->step()) {
        read_line(*statement, columns, line);
        if (line.run != a.run && line.run != b.run)
            throw base::Error(base::ErrorKind::bad_input, "table TAB_N, row LINE_ID " + db::quote_value(statement->column(8)) +
                                                              ": a line of run " + std::to_string(line.run) +
                                                              " lies among the lines of runs " + std::to_string(a.run) + " and " +
                                                              std::to_string(b.run) + " (RUNS.FIRST_LINE to LAST_LINE)");
        if (line.loan != loan) {
            flush();
            loan = line.loan;
        }
        LoanBuffer& side = line.run == a.run ? lines_a : lines_b;
        copy_line(side.slot(), line);
        side.keep();
    }
    flush();
}

void for_each_line_by_employee(db::Connection& connection, std::int64_t run,
                               const std::function<void(std::string_view employee, double valor)>& each) {
    const LineRange range = line_range(connection, run);
    auto statement = connection.prepare("SELECT EMPLEADO, Valor, N_PRESTAMO FROM TAB_N WHERE LINE_ID BETWEEN ? AND ? ORDER BY EMPLEADO" +
                                        std::string(db::byte_order(connection)));
    statement->bind_integer(1, range.first);
    statement->bind_integer(2, range.last);
    const db::ResultColumns columns(db::table_def("TAB_N"), {"EMPLEADO", "Valor"});
    while (statement->step()) {
        db::CheckedRow row(*statement, columns);
        row.set_key("N_PRESTAMO", statement->column_view(2));
        each(row.text(0), row.real(1));
    }
}

void for_each_line_by_employee_and_concept(db::Connection& connection, std::int64_t run,
                                           const std::function<void(const PostedLine&)>& each) {
    const LineRange range = line_range(connection, run);
    const char* bytes = db::byte_order(connection);
    auto statement = connection.prepare(std::string(kLineColumns) + "WHERE LINE_ID BETWEEN ? AND ? ORDER BY EMPLEADO" + bytes +
                                        ", Concepto" + bytes + ", LINE_ID");
    statement->bind_integer(1, range.first);
    statement->bind_integer(2, range.last);
    const db::ResultColumns columns = line_columns();
    PostedLine line;
    while (statement->step()) {
        read_line(*statement, columns, line);
        check_line_of_run(*statement, line, range);
        each(line);
    }
}

std::vector<std::pair<std::string, std::string>> run_prompts(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare("SELECT N_PRESTAMO, PROMPT_TEXT FROM RUN_PROMPTS WHERE RUN_ID = ? ORDER BY SEQ");
    statement->bind(1, run);
    std::vector<std::pair<std::string, std::string>> prompts;
    while (statement->step())
        prompts.emplace_back(std::get<std::string>(statement->column(0)), std::get<std::string>(statement->column(1)));
    return prompts;
}

namespace {

// The run's RUN_CONCEPTS rows, each total with its remainder.
struct StoredTotals {
    std::map<std::string, ConceptTotals> totals;
    std::int64_t entries = 0;
    bool some_remainder = false; // a total was stored with a remainder: by a run that keeps them
};

StoredTotals stored_totals(db::Connection& connection, std::int64_t run) {
    auto statement =
        connection.prepare("SELECT Concepto, ENTRIES, TOTAL, TOTAL_REMAINDER FROM RUN_CONCEPTS WHERE RUN_ID = ? ORDER BY Concepto");
    statement->bind(1, run);
    const db::TableDef& table = db::table_def("RUN_CONCEPTS");
    StoredTotals stored;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        std::string code = row.text(0, "Concepto");
        row.set_label("RUN_ID " + std::to_string(run) + ", Concepto " + db::quote_value(code));
        ConceptTotals& c = stored.totals[code];
        c.entries = row.integer(1, "ENTRIES");
        c.total = base::ExactSum(row.real(2, "TOTAL"));
        const std::string remainder = row.text(3, "TOTAL_REMAINDER");
        stored.some_remainder = stored.some_remainder || !remainder.empty();
        add_remainder(c.total, remainder, code, run);
        stored.entries += c.entries;
    }
    return stored;
}

} // namespace

std::optional<std::map<std::string, ConceptTotals>> recorded_concept_totals(db::Connection& connection, std::int64_t run) {
    StoredTotals stored = stored_totals(connection, run);
    if (stored.totals.empty() || !stored.some_remainder) return std::nullopt;
    return std::move(stored.totals);
}

std::map<std::string, ConceptTotals> run_concept_totals(db::Connection& connection, std::int64_t run, TotalsRead* read) {
    StoredTotals stored = stored_totals(connection, run);
    if (read) *read = TotalsRead::exact;
    if (!stored.totals.empty() && stored.some_remainder) return std::move(stored.totals);
    // A run stored before its totals were kept, or one whose stored totals may have been
    // added in line order: its lines, added exactly, where they are all still there.
    std::map<std::string, ConceptTotals> from_lines;
    std::int64_t lines = 0;
    for_each_line(connection, run, [&](const PostedLine& line) {
        ConceptTotals& c = from_lines[line.concepto];
        ++c.entries;
        c.total.add(line.valor);
        ++lines;
    });
    if (stored.totals.empty() || lines == stored.entries) return from_lines;
    if (read) *read = TotalsRead::as_added;
    return std::move(stored.totals);
}

std::vector<std::pair<std::string, std::string>> run_no_lines(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare(std::string("SELECT N_PRESTAMO, REASON FROM RUN_NO_LINES WHERE RUN_ID = ? ORDER BY N_PRESTAMO") +
                                        db::byte_order(connection));
    statement->bind(1, run);
    const db::TableDef& table = db::table_def("RUN_NO_LINES");
    std::vector<std::pair<std::string, std::string>> loans;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        std::string loan = row.text(0, "N_PRESTAMO");
        row.set_label("RUN_ID " + std::to_string(run) + ", N_PRESTAMO " + db::quote_value(loan));
        loans.emplace_back(std::move(loan), row.text(1, "REASON"));
    }
    return loans;
}

std::optional<VoidRecord> run_void(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare("SELECT VOIDED, VOIDED_BY, REASON FROM RUN_VOIDS WHERE RUN_ID = ?");
    statement->bind(1, run);
    if (!statement->step()) return std::nullopt;
    db::CheckedRow row(*statement, db::table_def("RUN_VOIDS"));
    row.set_label("RUN_ID " + std::to_string(run));
    return VoidRecord{row.text(0, "VOIDED"), row.text(1, "VOIDED_BY"), row.text(2, "REASON")};
}

namespace {

std::optional<std::int64_t> first_id(db::Connection& connection, const std::string& sql, const std::vector<db::Value>& params) {
    auto statement = connection.prepare(sql);
    for (std::size_t i = 0; i < params.size(); ++i) statement->bind(static_cast<int>(i + 1), params[i]);
    if (!statement->step()) return std::nullopt;
    db::Value id = statement->column(0);
    if (!std::holds_alternative<std::int64_t>(id)) return std::nullopt;
    return std::get<std::int64_t>(id);
}

constexpr std::size_t kLoansNamed = 5;

// The loan rows whose VLR_K the run changed, as a void finds them, read in one pass over the
// run's RUN_VLR_K rows (none kept): how many there are, the first few, and those that no
// longer hold what the run wrote, or are gone, without a later run that changed them.
struct VlrKChanges {
    std::int64_t rows = 0;
    std::vector<std::string> first_loans; // the first kLoansNamed, in loan-number order
    RewrittenSince changed;               // what no later run explains
};

// Reads the run's RUN_VLR_K rows, each value checked. When later_runs, each row that no longer
// holds what the run wrote is also looked up among the RUN_VLR_K rows of the later runs that
// are not void, in the same statement (a server streams one statement at a time).
VlrKChanges scan_vlr_k_changes(db::Connection& connection, std::int64_t run, bool later_runs) {
    // Zero is looked up as well: the rows are compared bit for bit below, and SQL takes -0 for 0.
    const std::string later = later_runs ? "CASE WHEN MSP.VLR_K IS NULL OR MSP.VLR_K <> R.VLR_K_AFTER OR MSP.VLR_K = 0 THEN "
                                           "(SELECT COUNT(*) FROM RUN_VLR_K AS L JOIN RUNS ON RUNS.RUN_ID = L.RUN_ID WHERE "
                                           "L.N_PRESTAMO = R.N_PRESTAMO AND L.RUN_ID > ? AND RUNS.STATUS <> ?) ELSE 0 END"
                                         : "0";
    auto read = connection.prepare("SELECT R.N_PRESTAMO, R.VLR_K_BEFORE, R.VLR_K_AFTER, MSP.VLR_K, " + later +
                                   " FROM RUN_VLR_K AS R LEFT JOIN MSP ON MSP.N_PRESTAMO = R.N_PRESTAMO WHERE R.RUN_ID = ? ORDER BY "
                                   "R.N_PRESTAMO" +
                                   std::string(db::byte_order(connection)));
    int k = 0;
    if (later_runs) {
        read->bind(++k, run);
        read->bind(++k, status_value(RunStatus::voided));
    }
    read->bind(++k, run);
    const db::TableDef& table = db::table_def("RUN_VLR_K");
    const db::TableDef& loans = db::table_def("MSP");
    VlrKChanges changes;
    changes.changed.by =
        "an import or a writer outside trelm (the rows no longer hold the VLR_K run " + std::to_string(run) + " wrote, or are gone)";
    while (read->step()) {
        db::CheckedRow row(*read, table);
        const std::string loan = row.text(0, "N_PRESTAMO");
        row.set_label("RUN_ID " + std::to_string(run) + ", N_PRESTAMO " + db::quote_value(loan));
        row.real(1, "VLR_K_BEFORE"); // put back by the void: checked here, before anything is written
        const double after = row.real(2, "VLR_K_AFTER");
        std::optional<double> now; // nothing: the row is gone
        if (!std::holds_alternative<std::monostate>(read->column(3))) {
            db::CheckedRow loan_row(*read, loans);
            loan_row.set_label("N_PRESTAMO " + db::quote_value(loan));
            now = loan_row.real(3, "VLR_K");
        }
        if (changes.first_loans.size() < kLoansNamed) changes.first_loans.push_back(loan);
        ++changes.rows;
        if (now && std::memcmp(&*now, &after, sizeof(double)) == 0) continue;
        // A row that a later run changed is that run's; any other, something else's.
        if (std::get<std::int64_t>(read->column(4)) > 0) continue;
        if (changes.changed.loans.size() < kLoansNamed) changes.changed.loans.push_back(loan);
        ++changes.changed.rows;
    }
    return changes;
}

std::string loans_text(const RewrittenSince& rows) {
    std::string text;
    for (const std::string& loan : rows.loans) text += (text.empty() ? "" : ", ") + loan;
    return text + (static_cast<std::size_t>(rows.rows) > rows.loans.size() ? ", ..." : "");
}

// What rewrote the loan rows whose VLR_K the run changed, since it wrote them: each run that
// landed after it and is not void (it settled every loan row again), and the rows that no
// longer hold what the run wrote or are gone (an import, or a writer outside trelm). Leaves
// in changed_rows how many rows the run changed.
std::vector<RewrittenSince> rewritten_since(db::Connection& connection, const RunRecord& run, std::int64_t& changed_rows) {
    std::vector<RewrittenSince> found;
    auto later = connection.prepare("SELECT RUN_ID, ANO, MES FROM RUNS WHERE RUN_ID > ? AND STATUS <> ? ORDER BY RUN_ID");
    later->bind(1, run.id);
    later->bind(2, status_value(RunStatus::voided));
    while (later->step()) {
        Period period;
        period.year = static_cast<int>(std::get<std::int64_t>(later->column(1)));
        period.month = static_cast<int>(std::get<std::int64_t>(later->column(2)));
        found.push_back({"run " + std::to_string(std::get<std::int64_t>(later->column(0))) + " (" + period.text() + ")", 0, {}});
    }
    later.reset();
    VlrKChanges changes = scan_vlr_k_changes(connection, run.id, !found.empty());
    changed_rows = changes.rows;
    if (changes.rows == 0) return {};
    for (RewrittenSince& by_run : found) {
        by_run.rows = changes.rows;
        by_run.loans = changes.first_loans;
    }
    if (changes.changed.rows > 0) found.push_back(std::move(changes.changed));
    return found;
}

std::string rewritten_text(const std::vector<RewrittenSince>& found) {
    std::string text;
    for (const RewrittenSince& rows : found)
        text += (text.empty() ? "" : "; ") + rows.by + ": " + std::to_string(rows.rows) + " rows (" + loans_text(rows) + ")";
    return text;
}

// Puts back the VLR_K each loan row held before the run, in one statement; answers the loan
// rows changed.
std::int64_t restore_vlr_k(db::Connection& connection, std::int64_t run) {
    auto update = connection.prepare(
        "UPDATE MSP SET VLR_K = R.VLR_K_BEFORE FROM RUN_VLR_K AS R WHERE R.RUN_ID = ? AND R.N_PRESTAMO = MSP.N_PRESTAMO");
    update->bind(1, run);
    update->step();
    return update->affected_rows();
}

} // namespace

VoidResult void_run(db::Connection& connection, std::int64_t id, const VoidRecord& record, VoidOverwrite overwrite) {
    VoidResult result;
    db::in_transaction(connection, [&] {
        std::optional<RunRecord> run = find_run(connection, id);
        if (!run) throw base::Error(base::ErrorKind::bad_input, "there is no run " + std::to_string(id) + " (see `trelm runs`)");
        result.run = *run;
        lock_period(connection, run->period);
        if (run->status == RunStatus::voided) {
            std::optional<VoidRecord> earlier = run_void(connection, id);
            throw base::Error(base::ErrorKind::bad_input,
                              "run " + std::to_string(id) + " is void already" +
                                  (earlier ? " (since " + earlier->voided + ", by " + earlier->by + ": " + earlier->reason + ")" : ""));
        }
        result.was_in_force = run_in_force(connection, run->period) == id;
        if (result.was_in_force) {
            // The run that comes back into force.
            std::optional<std::int64_t> back =
                first_id(connection, "SELECT MAX(RUN_ID) FROM RUNS WHERE ANO = ? AND MES = ? AND RUN_ID < ? AND STATUS <> ?",
                         {std::int64_t{run->period.year}, std::int64_t{run->period.month}, id, status_value(RunStatus::voided)});
            if (back) {
                std::optional<RunRecord> earlier = find_run(connection, *back);
                if (earlier->status == RunStatus::pruned)
                    throw base::Error(base::ErrorKind::bad_input, "run " + std::to_string(*back) + " would come back into force for " +
                                                                      run->period.text() +
                                                                      ", but its lines were pruned; nothing was changed");
                result.in_force = *back;
            }
        } else {
            result.in_force = run_in_force(connection, run->period);
        }
        // A pruned run's record of VLR_K is gone with its lines: nothing to put back.
        std::int64_t changed_rows = 0;
        std::vector<RewrittenSince> since = rewritten_since(connection, *run, changed_rows);
        if (!since.empty() && overwrite == VoidOverwrite::refuse)
            throw base::Error(base::ErrorKind::bad_input,
                              "run " + std::to_string(id) + " changed VLR_K on " + std::to_string(changed_rows) +
                                  " loan rows, and they were rewritten since: " + rewritten_text(since) +
                                  ". Void the later runs first (the latest first), or give --force to put back the VLR_K run " +
                                  std::to_string(id) + " found over them; nothing was changed");
        result.overwritten = std::move(since);
        result.loans_restored = changed_rows > 0 ? restore_vlr_k(connection, id) : 0;
        auto mark = connection.prepare("UPDATE RUNS SET STATUS = ? WHERE RUN_ID = ?");
        mark->bind(1, status_value(RunStatus::voided));
        mark->bind(2, id);
        mark->step();
        auto keep = connection.prepare("INSERT INTO RUN_VOIDS (RUN_ID, VOIDED, VOIDED_BY, REASON, PRUNED) VALUES (?, ?, ?, ?, ?)");
        keep->bind(1, id);
        keep->bind(2, record.voided);
        keep->bind(3, record.by);
        keep->bind(4, record.reason);
        keep->bind(5, std::int64_t{run->status == RunStatus::pruned ? 1 : 0});
        keep->step();
    });
    return result;
}

std::string rewritten_since_text(const std::vector<RewrittenSince>& found) { return rewritten_text(found); }

PruneResult prune_runs(db::Connection& connection, std::int64_t keep) {
    if (keep < 1) throw base::Error(base::ErrorKind::bad_input, "--keep must be 1 or more: the lines in force always stay");
    PruneResult result;
    db::in_transaction(connection, [&] {
        std::map<std::string, std::int64_t> kept; // period -> complete runs seen, latest first
        std::vector<RunRecord> runs = list_runs(connection);
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (run->status != RunStatus::complete) continue;
            if (++kept[run->period.text()] <= keep) continue;
            result.runs.insert(result.runs.begin(), run->id);
        }
        for (std::int64_t id : result.runs) {
            // The run's range stays in its RUNS row: later runs never take its keys again.
            const LineRange range = line_range(connection, id);
            auto lines = connection.prepare("DELETE FROM TAB_N WHERE LINE_ID BETWEEN ? AND ?");
            lines->bind_integer(1, range.first);
            lines->bind_integer(2, range.last);
            lines->step();
            result.lines += lines->affected_rows();
            for (const char* table : {"RUN_NO_LINES", "RUN_VLR_K", "RUN_LOAN_INPUTS", "RUN_INPUTS"}) {
                auto records = connection.prepare(std::string("DELETE FROM ") + table + " WHERE RUN_ID = ?");
                records->bind(1, id);
                records->step();
            }
            auto mark = connection.prepare("UPDATE RUNS SET STATUS = ? WHERE RUN_ID = ?");
            mark->bind(1, status_value(RunStatus::pruned));
            mark->bind(2, id);
            mark->step();
        }
    });
    return result;
}

const char* run_status_text(RunStatus status) {
    for (const StatusText& known : kStatusTexts)
        if (known.status == status) return known.text;
    return "unknown";
}

} // namespace trelm::payroll
