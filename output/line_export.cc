#include "output/line_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/exact_sum.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "call/effects.h"
#include "call/json_text.h"
#include "db/checked_row.h"
#include "db/column_type.h"
#include "db/schema.h"
#include "output/json_pieces.h"
#include "output/line_block_thread.h"
#include "record/run_inputs.h"
#include "record/run_loan_types.h"
#include "record/run_store.h"

namespace trelm::output {

// The models printed here.
using namespace payroll;
namespace {

using nlohmann::ordered_json;
// Keys written as views, their lengths known when compiled rather than counted on every line.
using namespace std::string_view_literals;

void append_integer(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Rounded amounts are counted in the currency's units up to 2^53 - 1, so that every count and
// every sum of them is exact as a double too (9,007,199,254,740,991 units: 90 trillion at two
// decimals).
constexpr std::int64_t kMaxUnits = (std::int64_t{1} << 53) - 1;

} // namespace

namespace {

// The code point of the UTF-8 character at the start of text and its length in bytes; a byte
// that starts no character counts as one character of its own (U+FFFD).
std::pair<char32_t, std::size_t> first_character(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return {U'\uFFFD', 1};
    if (length == 1) return {lead, 1};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {U'\uFFFD', 1};
        point = (point << 6) | (byte(k) & 0x3F);
    }
    return {point, length};
}

// Whether a spreadsheet skips the character before it looks for a formula: the blanks and
// line breaks of Unicode, and the invisible zero-width space and byte-order mark.
bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Whether a cell that begins with c is read as a formula: = + - @ and their full-width forms.
bool starts_formula(char32_t c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == 0xFF1D || c == 0xFF0B || c == 0xFF0D || c == 0xFF20;
}

// Whether a spreadsheet could read text as a formula: it begins with a tab or a carriage
// return, or its first character past the blanks starts one.
bool reads_as_formula(std::string_view text) {
    if (text.empty()) return false;
    // Most texts begin with a letter or a digit: printable ASCII that is neither a blank nor
    // a formula's start.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead > 0x20 && lead < 0x80 && !starts_formula(lead)) return false;
    if (text[0] == '\t' || text[0] == '\r') return true;
    while (!text.empty()) {
        const auto [c, length] = first_character(text);
        if (!is_blank(c)) return starts_formula(c);
        text.remove_prefix(length);
    }
    return false;
}

} // namespace

std::string csv_field(const std::string& text) {
    std::string field;
    append_csv_field(field, text);
    return field;
}

namespace {

// The most bytes write_csv_field writes for text: every byte a quote, doubled, between quotes,
// after a '.
std::size_t csv_field_room(std::string_view text) { return 2 * text.size() + 3; }

// append_csv_field's text written at out, which has room for csv_field_room(text) bytes;
// answers the end of what it wrote.
char* write_csv_field(char* out, std::string_view text) {
    const bool inert = reads_as_formula(text);
    // The ' made inert is no reason to quote: only the text's own characters are.
    const bool quoted = std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (quoted) *out++ = '"';
    if (inert) *out++ = '\'';
    if (!quoted) return std::copy(text.begin(), text.end(), out);
    for (char c : text) {
        if (c == '"') *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

} // namespace

void append_csv_field(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + csv_field_room(text));
    out.resize(static_cast<std::size_t>(write_csv_field(out.data() + at, text) - out.data()));
}

bool LineFilter::accepts(const PostedLine& line) const {
    return (employee.empty() || line.employee == employee) && (loan.empty() || line.loan == loan) &&
           (code.empty() || line.concepto == code);
}

namespace {

// A line's value rounded to the currency's smallest unit, as a count of those units; throws
// BadInput naming the line for a value too large to count in units.
std::int64_t line_units(double value, int decimals, const PostedLine& line) {
    const std::optional<std::int64_t> units = base::ExactSum(value).rounded_units(decimals);
    if (!units || *units > kMaxUnits || *units < -kMaxUnits)
        throw base::Error(base::ErrorKind::bad_input, "table TAB_N, run " + std::to_string(line.run) + ", loan " +
                                                          db::quote_value(std::string_view(line.loan)) + ", line " +
                                                          std::to_string(line.line_no) + ": Valor " + base::plain_decimal(value) +
                                                          " is too large to round to the currency's units");
    return *units;
}

std::int64_t add_units(std::int64_t total, std::int64_t units, const PostedLine& line) {
    if ((units > 0 && total > kMaxUnits - units) || (units < 0 && total < -kMaxUnits - units))
        throw base::Error(base::ErrorKind::bad_input, "the rounded lines of concept " + db::quote_value(std::string_view(line.concepto)) +
                                                          " add up beyond what the export can count, at loan " +
                                                          db::quote_value(std::string_view(line.loan)));
    return total + units;
}

// A whole number of units as a double: the nearest double of units / 10^decimals (one
// correctly rounded division of two exact doubles), whose shortest text is the decimal itself
// for every count the export takes.
double units_value(std::int64_t units, int decimals) {
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i) scale *= 10.0;
    return static_cast<double>(units) / scale;
}

std::string period_of(db::Connection& connection, std::int64_t run) { return run_with_lines(connection, run).period.text(); }

// A column of a table for people: its heading, its width and on which side it is aligned.
enum class Align { left, right };
struct TableColumn {
    std::string name;
    std::size_t width;
    Align align;
};

// One row of a table for people: cells padded to their columns, two spaces apart; a cell
// longer than its column is kept whole and pushes the rest of its row along.
void append_table_row(std::string& out, const std::vector<TableColumn>& columns, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& cell = cells[i];
        const std::size_t pad = cell.size() < columns[i].width ? columns[i].width - cell.size() : 0;
        if (i > 0) out += "  ";
        if (columns[i].align == Align::right) out.append(pad, ' ');
        out += cell;
        if (columns[i].align == Align::left && i + 1 < columns.size()) out.append(pad, ' ');
    }
    out += '\n';
}

std::vector<std::string> table_headings(const std::vector<TableColumn>& columns) {
    std::vector<std::string> names;
    for (const TableColumn& column : columns) names.push_back(column.name);
    return names;
}

// The fixed columns of a table of lines; with the rounded amount (AMOUNT) after Valor when asked.
enum class AmountColumn { none, shown };
std::vector<TableColumn> line_table_columns(AmountColumn amount) {
    std::vector<TableColumn> columns{{"PERIOD", 7, Align::left},    {"RUN_ID", 6, Align::right},  {"N_PRESTAMO", 12, Align::left},
                                     {"EMPLEADO", 12, Align::left}, {"LINE_NO", 7, Align::right}, {"Concepto", 8, Align::left},
                                     {"Valor", 18, Align::right}};
    if (amount == AmountColumn::shown) columns.push_back({"AMOUNT", 18, Align::right});
    columns.push_back({"Origen", 8, Align::left});
    columns.push_back({"Factor", 12, Align::right});
    return columns;
}

// A line as a row of that table: texts shown safely, money rounded for people.
std::vector<std::string> line_table_cells(const std::string& period, const PostedLine& line, int decimals, const std::string* amount) {
    std::vector<std::string> cells{period,
                                   std::to_string(line.run),
                                   base::shown_text(line.loan),
                                   base::shown_text(line.employee),
                                   std::to_string(line.line_no),
                                   base::shown_text(line.concepto),
                                   base::money_text(line.valor, decimals)};
    if (amount) cells.push_back(*amount);
    cells.push_back(base::shown_text(line.origen));
    cells.push_back(base::plain_decimal(line.factor));
    return cells;
}

// The exact total less a sum of rounded lines, exactly (in units, where both are exact), then
// rounded once to a double: how far a journal of the rounded lines is from the record.
double exact_less_units(const base::ExactSum& exact, std::int64_t units, int decimals) {
    base::ExactSum rest = exact.scaled(decimals);
    rest.add(-static_cast<double>(units)); // exact: at most 2^53 - 1
    return rest.value_over_ten_to(decimals);
}

// The text that starts every row of a run's lines: the period and the run, each followed by a
// comma in CSV; in JSON the object's opening up to the loan's key.
std::string csv_line_start(const std::string& period, std::int64_t run) {
    std::string start = period + ',';
    append_integer(start, run);
    start += ',';
    return start;
}
std::string json_line_start(const std::string& period, std::int64_t run) {
    std::string start = "{\"PERIOD\":";
    append_json_text(start, period);
    start += ",\"RUN_ID\":";
    append_json_integer(start, run);
    start += ",\"N_PRESTAMO\":";
    return start;
}

// A line of the run as one CSV row written at out, after start (csv_line_start of its period
// and run), which has room for csv_line_room of the same; with its rounded amount (AMOUNT, as
// units_text writes it) after Valor when one is given. Answers the end of what it wrote.
std::size_t csv_line_room(const std::string& start, const PostedLine& line, const std::string* amount) {
    return start.size() + csv_field_room(line.loan) + csv_field_room(line.employee) + csv_field_room(line.concepto) +
           csv_field_room(line.origen) + 2 * base::kPlainDecimalRoom + (amount ? amount->size() : 0) + 32;
}
char* write_csv_line(char* out, const std::string& start, const PostedLine& line, const std::string* amount) {
    out = std::copy(start.begin(), start.end(), out);
    out = write_csv_field(out, line.loan);
    *out++ = ',';
    out = write_csv_field(out, line.employee);
    *out++ = ',';
    out = std::to_chars(out, out + 24, line.line_no).ptr;
    *out++ = ',';
    out = write_csv_field(out, line.concepto);
    *out++ = ',';
    out = base::write_plain_decimal(out, line.valor);
    if (amount) {
        *out++ = ',';
        out = std::copy(amount->begin(), amount->end(), out);
    }
    *out++ = ',';
    out = write_csv_field(out, line.origen);
    *out++ = ',';
    out = base::write_plain_decimal(out, line.factor);
    *out++ = '\n';
    return out;
}

// The same row appended to out: made on the stack when it fits there, which a line of the
// usual texts does, and appended in one piece.
void append_csv_line(std::string& out, const std::string& start, const PostedLine& line, const std::string* amount) {
    constexpr std::size_t kStackRoom = 2048;
    const std::size_t room = csv_line_room(start, line, amount);
    if (room <= kStackRoom) {
        char text[kStackRoom];
        out.append(text, write_csv_line(text, start, line, amount));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + room);
    out.resize(static_cast<std::size_t>(write_csv_line(out.data() + at, start, line, amount) - out.data()));
}

// A line of the run as one JSON object, its keys in this order, as json_text writes it on one
// line, after start (json_line_start of its period and run); with its rounded amount (AMOUNT)
// after Valor when one is given. The texts are written by writer: json_text's own for any,
// or at a pointer for texts that json_text_as_is.
template <class Out, class TextWriter, class NumberWriter, class IntegerWriter>
void put_json_line(Out& out, const std::string& start, const PostedLine& line, const double* amount, TextWriter text, NumberWriter number,
                   IntegerWriter integer) {
    out.put(start);
    text(line.loan);
    out.put(",\"EMPLEADO\":"sv);
    text(line.employee);
    out.put(",\"LINE_NO\":"sv);
    integer(line.line_no);
    out.put(",\"Concepto\":"sv);
    text(line.concepto);
    out.put(",\"Valor\":"sv);
    number(line.valor);
    if (amount) {
        out.put(",\"AMOUNT\":"sv);
        number(*amount);
    }
    out.put(",\"Origen\":"sv);
    text(line.origen);
    out.put(",\"Factor\":"sv);
    number(line.factor);
    out.put("}"sv);
}

// The most bytes of a line's JSON object besides its four texts: the keys, the quotes and
// commas between them, and its numbers.
constexpr std::size_t kJsonLineRoomBesidesTexts = 128 + 4 * kJsonNumberRoom;

// A line's JSON object appended to out after separator: made on the stack when its texts go in
// as they are and it fits there, which a line of the usual texts does, and appended in one
// piece; otherwise piece by piece, its texts through json_text.
void append_json_line(std::string& out, std::string_view separator, const std::string& start, const PostedLine& line,
                      const double* amount) {
    constexpr std::size_t kStackRoom = 2048;
    const std::size_t room = separator.size() + start.size() + line.loan.size() + line.employee.size() + line.concepto.size() +
                             line.origen.size() + kJsonLineRoomBesidesTexts;
    if (room <= kStackRoom && json_text_as_is(line.loan) && json_text_as_is(line.employee) && json_text_as_is(line.concepto) &&
        json_text_as_is(line.origen)) {
        struct AtPointer {
            char* at;
            void put(std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); }
        };
        char row[kStackRoom];
        AtPointer to{row};
        to.put(separator);
        put_json_line(
            to, start, line, amount, [&](std::string_view text) { to.at = write_json_text_as_is(to.at, text); },
            [&](double value) { to.at = write_json_number(to.at, value); },
            [&](std::int64_t value) { to.at = write_json_integer(to.at, value); });
        out.append(row, to.at);
        return;
    }
    struct Appended {
        std::string& text;
        void put(std::string_view piece) { text += piece; }
    };
    Appended to{out};
    to.put(separator);
    put_json_line(
        to, start, line, amount, [&](std::string_view text) { append_json_text(out, text); },
        [&](double value) { append_json_number(out, value); }, [&](std::int64_t value) { append_json_integer(out, value); });
}

// Text made for many lines, written to out once it is large and at the end.
class LineText {
  public:
    explicit LineText(std::ostream& out) : out_(out) { text_.reserve(kWriteAt + 1024); }
    std::string& text() { return text_; }
    // Writes the text kept once it is large.
    void maybe_write() {
        if (text_.size() >= kWriteAt) write();
    }
    void write() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

  private:
    static constexpr std::size_t kWriteAt = 1 << 16;
    std::ostream& out_;
    std::string text_;
};

// Counts the lines exported, telling progress every so many and once at the end.
class LineCount {
  public:
    explicit LineCount(const LineProgress& progress) : progress_(progress) {}
    void add(std::int64_t lines = 1) {
        count_ += lines;
        if (progress_ && count_ >= told_ + kTellEvery) {
            told_ = count_;
            progress_(count_);
        }
    }
    std::int64_t finish() {
        if (progress_) progress_(count_);
        return count_;
    }

  private:
    static constexpr std::int64_t kTellEvery = 50000;
    const LineProgress& progress_;
    std::int64_t count_ = 0;
    std::int64_t told_ = 0;
};

// Lines a block: the reader hands them to the writing thread a block at a time.
constexpr std::size_t kLinesABlock = 4096;

// Calls write with every line of the run that filter accepts, in order, on a second thread
// while this one reads the next block of lines, and counts them here as they are read. The
// first error in line order is the one reported: a line write throws on comes before a line
// that could not be read after it.
void write_lines_beside_reading(db::Connection& connection, std::int64_t run, const LineFilter& filter, LineCount& count,
                                const std::function<void(const PostedLine&)>& write) {
    LineBlockThread thread([&](std::span<const PostedLine> lines) {
        for (const PostedLine& line : lines)
            if (filter.accepts(line)) write(line);
    });
    try {
        for_each_line_block(connection, run, kLinesABlock, [&](std::vector<PostedLine>& block, std::size_t lines) {
            for (std::size_t i = 0; i < lines; ++i)
                if (filter.accepts(block[i])) count.add();
            thread.hand_over(block, lines);
        });
    } catch (...) {
        thread.finish(); // throws instead what writing an earlier line threw
        throw;
    }
    thread.finish();
}

} // namespace

void UnitsControl::add(const PostedLine& line, std::int64_t units) {
    Row& row = concepts_[line.concepto];
    for (Row* into : {&row, &all_}) {
        ++into->entries;
        into->units = add_units(into->units, units, line);
        into->exact.add(line.valor);
    }
}

double UnitsControl::rounded(const Row& row) const { return units_value(row.units, decimals_); }

double UnitsControl::difference(const Row& row) const { return exact_less_units(row.exact, row.units, decimals_); }

void write_units_control(const UnitsControl& control, const std::string& period, std::int64_t run, ExportFormat format, std::ostream& out) {
    const int decimals = control.decimals();
    if (format == ExportFormat::csv) {
        out << "PERIOD,RUN_ID,SCOPE,Concepto,ENTRIES,TOTAL,EXACT_TOTAL,DIFFERENCE\n";
        auto row = [&](const char* scope, const std::string& code, const UnitsControl::Row& r) {
            out << period << ',' << run << ',' << scope << ',' << csv_field(code) << ',' << r.entries << ','
                << base::units_text(r.units, decimals) << ',' << base::plain_decimal(r.exact.value()) << ','
                << base::plain_decimal(control.difference(r)) << '\n';
        };
        for (const auto& [code, r] : control.concepts()) row("concept", code, r);
        row("all", "", control.all());
        return;
    }
    auto object = [&](const UnitsControl::Row& r) {
        return ordered_json{{"ENTRIES", r.entries},
                            {"TOTAL", base::json_number<ordered_json>(control.rounded(r))},
                            {"EXACT_TOTAL", base::json_number<ordered_json>(r.exact.value())},
                            {"DIFFERENCE", base::json_number<ordered_json>(control.difference(r))}};
    };
    ordered_json concepts = ordered_json::array();
    for (const auto& [code, r] : control.concepts()) {
        ordered_json row{{"Concepto", code}};
        row.update(object(r));
        concepts.push_back(std::move(row));
    }
    const ordered_json document{{"PERIOD", period}, {"RUN_ID", run}, {"concepts", std::move(concepts)}, {"all", object(control.all())}};
    out << document.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out, const LineFilter& filter,
                          const LineProgress& progress) {
    const std::string period = period_of(connection, run);
    LineCount lines(progress);
    std::int64_t count = 0;
    if (format == ExportFormat::csv) {
        LineText text(out);
        text.text() = "PERIOD,RUN_ID,N_PRESTAMO,EMPLEADO,LINE_NO,Concepto,Valor,Origen,Factor\n";
        const std::string start = csv_line_start(period, run);
        write_lines_beside_reading(connection, run, filter, lines, [&](const PostedLine& line) {
            append_csv_line(text.text(), start, line, nullptr);
            text.maybe_write();
        });
        text.write();
        return lines.finish();
    }
    if (format == ExportFormat::table) {
        const int decimals = currency_decimals(connection);
        const std::vector<TableColumn> columns = line_table_columns(AmountColumn::none);
        std::string text;
        append_table_row(text, columns, table_headings(columns));
        for_each_line(connection, run, [&](const PostedLine& line) {
            if (!filter.accepts(line)) return;
            append_table_row(text, columns, line_table_cells(period, line, decimals, nullptr));
            lines.add();
            if (text.size() >= 1 << 16) {
                out << text;
                text.clear();
            }
        });
        out << text;
        return lines.finish();
    }
    LineText text(out);
    text.text() = "[";
    const std::string start = json_line_start(period, run);
    write_lines_beside_reading(connection, run, filter, lines, [&](const PostedLine& line) {
        append_json_line(text.text(), count ? ",\n "sv : "\n "sv, start, line, nullptr);
        ++count;
        text.maybe_write();
    });
    text.text() += count ? "\n]\n" : "]\n";
    text.write();
    return lines.finish();
}

std::int64_t export_rounded_lines(db::Connection& connection, std::int64_t run, ExportFormat format, int decimals, std::ostream& out,
                                  const LineFilter& filter, const LineProgress& progress, UnitsControl* control) {
    const std::string period = period_of(connection, run);
    LineCount lines(progress);
    std::int64_t count = 0;
    const std::vector<TableColumn> columns = line_table_columns(AmountColumn::shown);
    LineText text(out);
    if (format == ExportFormat::csv)
        text.text() = "PERIOD,RUN_ID,N_PRESTAMO,EMPLEADO,LINE_NO,Concepto,Valor,AMOUNT,Origen,Factor\n";
    else if (format == ExportFormat::table)
        append_table_row(text.text(), columns, table_headings(columns));
    else
        text.text() = "[";
    const std::string csv_start = csv_line_start(period, run);
    const std::string json_start = json_line_start(period, run);
    write_lines_beside_reading(connection, run, filter, lines, [&](const PostedLine& line) {
        const std::int64_t units = line_units(line.valor, decimals, line);
        if (control) control->add(line, units);
        if (format == ExportFormat::table) {
            const std::string amount = base::money_text(units_value(units, decimals), decimals);
            append_table_row(text.text(), columns, line_table_cells(period, line, decimals, &amount));
        } else if (format == ExportFormat::csv) {
            const std::string amount = base::units_text(units, decimals);
            append_csv_line(text.text(), csv_start, line, &amount);
        } else {
            const double amount = units_value(units, decimals);
            append_json_line(text.text(), count ? ",\n "sv : "\n "sv, json_start, line, &amount);
        }
        ++count;
        text.maybe_write();
    });
    if (format == ExportFormat::json) text.text() += count ? "\n]\n" : "]\n";
    text.write();
    return lines.finish();
}

namespace {

// One row of a totals export: the group's key (an employee or a loan type; empty per concept),
// its concept code, its entries, the exact sum of its values and, when lines are rounded, the
// sum of the rounded lines in units.
struct TotalsRow {
    const std::string& key;
    const std::string& code;
    std::int64_t entries;
    const base::ExactSum& total;
    std::int64_t units;
};

// The rows of a totals export in one format, written as they come. A table's columns are
// measured over every row before the first is written: measure() each row, then begin(),
// row() each row again, end(). CSV and JSON need no measuring.
class TotalsText {
  public:
    TotalsText(std::ostream& out, ExportFormat format, const char* key_column, const ExportRounding& rounding, int table_decimals,
               const std::string& period, std::int64_t run)
        : text_(out), format_(format), key_column_(key_column), rounding_(rounding), table_decimals_(table_decimals), period_(period),
          run_(run) {
        columns_ = {{"PERIOD", 6, Align::left}, {"RUN_ID", 6, Align::right}};
        if (key_column_) columns_.push_back({key_column_, 0, Align::left});
        columns_.push_back({"Concepto", 0, Align::left});
        columns_.push_back({"ENTRIES", 0, Align::right});
        columns_.push_back({"TOTAL", 0, Align::right});
        if (rounding_.to_units) {
            columns_.push_back({"EXACT_TOTAL", 0, Align::right});
            columns_.push_back({"DIFFERENCE", 0, Align::right});
        }
        widen(table_headings(columns_));
    }

    void measure(const TotalsRow& row) {
        if (format_ == ExportFormat::table) widen(table_cells(row));
    }

    void begin() {
        if (format_ == ExportFormat::table) {
            append_table_row(text_.text(), columns_, table_headings(columns_));
        } else if (format_ == ExportFormat::csv) {
            text_.text() += "PERIOD,RUN_ID,";
            if (key_column_) (text_.text() += key_column_) += ',';
            text_.text() += rounding_.to_units ? "Concepto,ENTRIES,TOTAL,EXACT_TOTAL,DIFFERENCE\n" : "Concepto,ENTRIES,TOTAL\n";
        } else {
            text_.text() += '[';
        }
    }

    void row(const TotalsRow& row) {
        if (format_ == ExportFormat::table)
            append_table_row(text_.text(), columns_, table_cells(row));
        else if (format_ == ExportFormat::csv)
            append_csv_row(row);
        else
            append_json_row(row);
        ++rows_;
        text_.maybe_write();
    }

    // Ends the text and writes what is left of it; answers the rows written.
    std::int64_t end() {
        if (format_ == ExportFormat::json) text_.text() += rows_ ? "\n]\n" : "]\n";
        text_.write();
        return rows_;
    }

  private:
    void widen(const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i].width = std::max(columns_[i].width, cells[i].size());
    }

    double difference(const TotalsRow& row) const { return exact_less_units(row.total, row.units, rounding_.decimals); }

    std::vector<std::string> table_cells(const TotalsRow& row) const {
        const int decimals = rounding_.to_units ? rounding_.decimals : table_decimals_;
        std::vector<std::string> cells{period_, std::to_string(run_)};
        if (key_column_) cells.push_back(base::shown_text(row.key));
        cells.push_back(base::shown_text(row.code));
        cells.push_back(base::grouped(row.entries));
        if (rounding_.to_units) {
            cells.push_back(base::money_text(units_value(row.units, decimals), decimals));
            cells.push_back(base::money_text(row.total, decimals));
            cells.push_back(base::money_text(difference(row), decimals));
        } else {
            cells.push_back(base::money_text(row.total, decimals));
        }
        return cells;
    }

    void append_csv_row(const TotalsRow& row) {
        std::string& out = text_.text();
        out += period_;
        out += ',';
        append_integer(out, run_);
        out += ',';
        if (key_column_) {
            append_csv_field(out, row.key);
            out += ',';
        }
        append_csv_field(out, row.code);
        out += ',';
        append_integer(out, row.entries);
        out += ',';
        if (rounding_.to_units) {
            out += base::units_text(row.units, rounding_.decimals);
            out += ',';
            base::append_plain_decimal(out, row.total.value());
            out += ',';
            base::append_plain_decimal(out, difference(row));
        } else {
            base::append_plain_decimal(out, row.total.value());
        }
        out += '\n';
    }

    // The row as an object of the indented JSON array, laid out as json_text lays out the
    // whole array: its text indented one level more.
    void append_json_row(const TotalsRow& row) {
        ordered_json object{{"PERIOD", period_}, {"RUN_ID", run_}};
        if (key_column_) object[key_column_] = row.key;
        object["Concepto"] = row.code;
        object["ENTRIES"] = row.entries;
        if (rounding_.to_units) {
            object["TOTAL"] = base::json_number<ordered_json>(units_value(row.units, rounding_.decimals));
            object["EXACT_TOTAL"] = base::json_number<ordered_json>(row.total.value());
            object["DIFFERENCE"] = base::json_number<ordered_json>(difference(row));
        } else {
            object["TOTAL"] = base::json_number<ordered_json>(row.total.value());
        }
        std::string& out = text_.text();
        out += rows_ ? ",\n  " : "\n  ";
        // A JSON text holds no line break but those of its layout.
        for (char c : call::json_text(object, call::JsonLayout::indented)) {
            out += c;
            if (c == '\n') out += "  ";
        }
    }

    LineText text_;
    ExportFormat format_;
    const char* key_column_;
    ExportRounding rounding_;
    int table_decimals_;
    const std::string& period_;
    std::int64_t run_;
    std::vector<TableColumn> columns_;
    std::int64_t rows_ = 0;
};

// Calls each with the totals of every employee and concept code of the run's lines that filter
// accepts, in key order, as the lines come sorted from the database: one group is open at a
// time, so that the memory needed does not grow with the run. With rounding.to_units, each
// line added is also added to control when one is given.
void for_each_employee_total(db::Connection& connection, std::int64_t run, const LineFilter& filter, const ExportRounding& rounding,
                             LineCount& lines, UnitsControl* control, const std::function<void(const TotalsRow&)>& each) {
    std::string employee, code;
    std::int64_t entries = 0, units = 0;
    base::ExactSum total;
    auto close = [&] {
        if (entries > 0) each(TotalsRow{employee, code, entries, total, units});
    };
    for_each_line_by_employee_and_concept(connection, run, [&](const PostedLine& line) {
        if (!filter.accepts(line)) return;
        if (entries == 0 || line.employee != employee || line.concepto != code) {
            close();
            employee.assign(line.employee);
            code.assign(line.concepto);
            entries = 0;
            units = 0;
            total = base::ExactSum();
        }
        ++entries;
        total.add(line.valor);
        if (rounding.to_units) {
            const std::int64_t rounded = line_units(line.valor, rounding.decimals, line);
            units = add_units(units, rounded, line);
            if (control) control->add(line, rounded);
        }
        lines.add();
    });
    close();
}

} // namespace

std::int64_t export_totals(db::Connection& connection, std::int64_t run, ExportGrouping grouping, ExportFormat format,
                           const ExportRounding& rounding, std::ostream& out, const LineFilter& filter, const LineProgress& progress,
                           UnitsControl* control) {
    const std::string period = period_of(connection, run);
    const char* key_column = grouping == ExportGrouping::by_employee    ? "EMPLEADO"
                             : grouping == ExportGrouping::by_loan_type ? "TIPO"
                                                                        : nullptr;
    const int table_decimals = format == ExportFormat::table && !rounding.to_units ? currency_decimals(connection) : rounding.decimals;
    TotalsText text(out, format, key_column, rounding, table_decimals, period, run);
    if (grouping == ExportGrouping::by_employee) {
        // A table's columns fit its widest cells: a first read measures them, a second writes.
        if (format == ExportFormat::table) {
            LineCount measured(progress);
            for_each_employee_total(connection, run, filter, rounding, measured, nullptr, [&](const TotalsRow& row) { text.measure(row); });
            measured.finish();
        }
        LineCount lines(progress);
        text.begin();
        for_each_employee_total(connection, run, filter, rounding, lines, control, [&](const TotalsRow& row) { text.row(row); });
        lines.finish();
        return text.end();
    }
    LineCount lines(progress);
    // Each line's loan type, read beside the lines a stored row of the run's loans at a time.
    std::optional<RunLoanTypes> types;
    if (grouping == ExportGrouping::by_loan_type) types.emplace(connection, run);
    // A group's values are kept as they come while they are few, then go into a wide exact
    // sum. Their total is exact either way.
    struct Group {
        std::int64_t entries = 0;
        std::vector<double> few;
        std::unique_ptr<base::ExactSum> many;
        std::int64_t units = 0; // the sum of the rounded lines
        void add(double value) {
            few.push_back(value);
            if (few.size() < 32) return;
            if (!many) many = std::make_unique<base::ExactSum>();
            for (double v : few) many->add(v);
            few.clear();
        }
        base::ExactSum total() const {
            base::ExactSum out = many ? *many : base::ExactSum();
            for (double v : few) out.add(v);
            return out;
        }
    };
    std::map<std::pair<std::string, std::string>, Group> groups; // by key and concept code
    const bool every_line = filter.employee.empty() && filter.loan.empty() && filter.code.empty();
    if (grouping == ExportGrouping::by_concept && every_line && !rounding.to_units) {
        // The run's own record holds these very totals: its lines need not be read again.
        for (auto& [code, totals] : run_concept_totals(connection, run)) {
            Group& group = groups[{std::string(), code}];
            group.entries = totals.entries;
            group.many = std::make_unique<base::ExactSum>(totals.total);
            lines.add(totals.entries);
        }
    } else {
        for_each_line(connection, run, [&](const PostedLine& line) {
            if (!filter.accepts(line)) return;
            std::string key;
            if (grouping == ExportGrouping::by_loan_type) key = types->type_of(line.loan);
            Group& group = groups[{key, line.concepto}];
            ++group.entries;
            group.add(line.valor);
            if (rounding.to_units) {
                const std::int64_t units = line_units(line.valor, rounding.decimals, line);
                group.units = add_units(group.units, units, line);
                if (control) control->add(line, units);
            }
            lines.add();
        });
    }
    lines.finish();
    auto each_row = [&](auto&& write) {
        for (const auto& [key, group] : groups) {
            const base::ExactSum total = group.total();
            write(TotalsRow{key.first, key.second, group.entries, total, group.units});
        }
    };
    if (format == ExportFormat::table) each_row([&](const TotalsRow& row) { text.measure(row); });
    text.begin();
    each_row([&](const TotalsRow& row) { text.row(row); });
    return text.end();
}

void list_runs_to(db::Connection& connection, ExportFormat format, std::ostream& out) {
    std::vector<RunRecord> runs = list_runs(connection);
    std::map<std::string, std::int64_t> in_force; // period -> latest complete run
    for (const RunRecord& run : runs)
        if (run.status == RunStatus::complete) in_force[run.period.text()] = run.id;
    auto standing = [&](const RunRecord& run) {
        if (run.status == RunStatus::voided && run.lines_pruned) return std::string("void (pruned before)");
        if (run.status != RunStatus::complete) return std::string(run_status_text(run.status));
        return in_force[run.period.text()] == run.id ? std::string("in force")
                                                     : "superseded by run " + std::to_string(in_force[run.period.text()]);
    };
    if (format == ExportFormat::csv) {
        out << "run,period,codes,started,finished,loans,entries,prompts,status,lines_pruned,in_force\n";
        for (const RunRecord& run : runs)
            out << run.id << ',' << run.period.text() << ',' << csv_field(run.codes) << ',' << csv_field(run.started) << ','
                << csv_field(run.finished) << ',' << run.loans << ',' << run.entries << ',' << run.prompts << ','
                << csv_field(run_status_text(run.status)) << ',' << (run.lines_pruned ? "true" : "false") << ','
                << (in_force[run.period.text()] == run.id ? "true" : "false") << '\n';
        return;
    }
    if (format == ExportFormat::json) {
        ordered_json list = ordered_json::array();
        for (const RunRecord& run : runs)
            list.push_back({{"run", run.id},
                            {"period", run.period.text()},
                            {"codes", run.codes},
                            {"started", run.started},
                            {"finished", run.finished},
                            {"loans", run.loans},
                            {"entries", run.entries},
                            {"prompts", run.prompts},
                            {"status", run_status_text(run.status)},
                            {"lines_pruned", run.lines_pruned},
                            {"in_force", in_force[run.period.text()] == run.id}});
        out << call::json_text(list, call::JsonLayout::indented) << "\n";
        return;
    }
    if (runs.empty()) {
        out << "No runs yet.\n";
        return;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%6s  %-7s  %-5s  %-20s  %-20s  %10s  %10s  %7s  %s\n", "RUN", "PERIOD", "CODES", "STARTED",
                  "FINISHED", "LOANS", "ENTRIES", "PROMPTS", "STATUS");
    out << line;
    for (const RunRecord& run : runs) {
        std::snprintf(line, sizeof line, "%6lld  %-7s  %-5s  %-20s  %-20s  %10s  %10s  %7s  %s\n", static_cast<long long>(run.id),
                      run.period.text().c_str(), ("\"" + base::shown_text(run.codes) + "\"").c_str(), base::shown_text(run.started).c_str(),
                      base::shown_text(run.finished).c_str(), base::grouped(run.loans).c_str(), base::grouped(run.entries).c_str(),
                      base::grouped(run.prompts).c_str(), base::shown_text(standing(run)).c_str());
        out << line;
    }
}

} // namespace trelm::output
