#include "output/line_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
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
#include "payroll/loan_reader.h"
#include "payroll/run_store.h"

namespace trelm::output {

// The models printed here.
using namespace payroll;
namespace {

using nlohmann::ordered_json;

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
    if (!text.empty() && (text[0] == '\t' || text[0] == '\r')) return true;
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

void append_csv_field(std::string& out, std::string_view text) {
    const bool inert = reads_as_formula(text);
    // The ' made inert is no reason to quote: only the text's own characters are.
    const bool quoted = std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (quoted) out += '"';
    if (inert) out += '\'';
    if (!quoted) {
        out.append(text);
        return;
    }
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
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

} // namespace

namespace {

// Which columns a line export has beside those of every line.
struct LineColumns {
    std::optional<int> amount_decimals; // AMOUNT after Valor: the value rounded to that many decimals
};

// Writes the lines of the run that filter accepts, each made in one text kept for many lines
// and written to out once it is large. Answers the lines written.
std::int64_t write_lines(db::Connection& connection, std::int64_t run, ExportFormat format, const LineColumns& columns, std::ostream& out,
                         const LineFilter& filter) {
    const std::string period = period_of(connection, run);
    constexpr std::size_t kWriteAt = 1 << 16;
    std::string text;
    text.reserve(kWriteAt + 1024);
    if (format == ExportFormat::csv)
        text += columns.amount_decimals ? "PERIOD,RUN_ID,N_PRESTAMO,EMPLEADO,LINE_NO,Concepto,Valor,AMOUNT,Origen,Factor\n"
                                        : "PERIOD,RUN_ID,N_PRESTAMO,EMPLEADO,LINE_NO,Concepto,Valor,Origen,Factor\n";
    else
        text += '[';
    std::string period_json;
    append_json_text(period_json, period);
    std::int64_t count = 0;
    for_each_line(connection, run, [&](const PostedLine& line) {
        if (!filter.accepts(line)) return;
        std::optional<std::int64_t> units;
        if (columns.amount_decimals) units = line_units(line.valor, *columns.amount_decimals, line);
        if (format == ExportFormat::csv) {
            text += period;
            text += ',';
            append_integer(text, line.run);
            text += ',';
            append_csv_field(text, line.loan);
            text += ',';
            append_csv_field(text, line.employee);
            text += ',';
            append_integer(text, line.line_no);
            text += ',';
            append_csv_field(text, line.concepto);
            text += ',';
            base::append_plain_decimal(text, line.valor);
            if (units) {
                text += ',';
                text += base::units_text(*units, *columns.amount_decimals);
            }
            text += ',';
            append_csv_field(text, line.origen);
            text += ',';
            base::append_plain_decimal(text, line.factor);
            text += '\n';
        } else {
            // One object a line, its keys in this order, as json_text writes it on one line.
            text += count ? ",\n {\"PERIOD\":" : "\n {\"PERIOD\":";
            text += period_json;
            text += ",\"RUN_ID\":";
            append_json_integer(text, line.run);
            text += ",\"N_PRESTAMO\":";
            append_json_text(text, line.loan);
            text += ",\"EMPLEADO\":";
            append_json_text(text, line.employee);
            text += ",\"LINE_NO\":";
            append_json_integer(text, line.line_no);
            text += ",\"Concepto\":";
            append_json_text(text, line.concepto);
            text += ",\"Valor\":";
            append_json_number(text, line.valor);
            if (units) {
                text += ",\"AMOUNT\":";
                append_json_number(text, units_value(*units, *columns.amount_decimals));
            }
            text += ",\"Origen\":";
            append_json_text(text, line.origen);
            text += ",\"Factor\":";
            append_json_number(text, line.factor);
            text += '}';
        }
        ++count;
        if (text.size() >= kWriteAt) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    });
    if (format == ExportFormat::json) text += count ? "\n]\n" : "]\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return count;
}

} // namespace

std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out, const LineFilter& filter) {
    return write_lines(connection, run, format, LineColumns{}, out, filter);
}

std::int64_t export_rounded_lines(db::Connection& connection, std::int64_t run, ExportFormat format, int decimals, std::ostream& out,
                                  const LineFilter& filter) {
    return write_lines(connection, run, format, LineColumns{decimals}, out, filter);
}

std::int64_t export_totals(db::Connection& connection, std::int64_t run, ExportGrouping grouping, ExportFormat format,
                           const ExportRounding& rounding, std::ostream& out, const LineFilter& filter) {
    const std::string period = period_of(connection, run);
    const std::map<std::string, std::string> types =
        grouping == ExportGrouping::by_loan_type ? loan_type_of_loans(connection) : std::map<std::string, std::string>{};
    // A group's values are kept as they come while they are few (an employee's lines of a
    // concept), so that a payslip feed of millions of employees holds a few doubles each; past
    // that they go into a wide exact sum (a concept's lines). Their total is exact either way.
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
        }
    } else {
        for_each_line(connection, run, [&](const PostedLine& line) {
            if (!filter.accepts(line)) return;
            std::string key;
            if (grouping == ExportGrouping::by_employee)
                key = line.employee;
            else if (grouping == ExportGrouping::by_loan_type) {
                const auto type = types.find(line.loan);
                key = type == types.end() ? "" : type->second;
            }
            Group& group = groups[{key, line.concepto}];
            ++group.entries;
            group.add(line.valor);
            if (rounding.to_units) group.units = add_units(group.units, line_units(line.valor, rounding.decimals, line), line);
        });
    }
    const char* key_column = grouping == ExportGrouping::by_employee    ? "EMPLEADO"
                             : grouping == ExportGrouping::by_loan_type ? "TIPO"
                                                                        : nullptr;
    // The exact total less the sum of the rounded lines, exactly (in units, where both are
    // exact), then rounded once to a double.
    auto difference = [&](const Group& group) {
        base::ExactSum rest = group.total().scaled(rounding.decimals);
        rest.add(-static_cast<double>(group.units)); // exact: at most 2^53 - 1
        return rest.value_over_ten_to(rounding.decimals);
    };
    if (format == ExportFormat::csv) {
        out << "PERIOD,RUN_ID," << (key_column ? std::string(key_column) + "," : "") << "Concepto,ENTRIES,TOTAL"
            << (rounding.to_units ? ",EXACT_TOTAL,DIFFERENCE" : "") << "\n";
        for (const auto& [key, group] : groups) {
            out << period << ',' << run << ',';
            if (key_column) out << csv_field(key.first) << ',';
            out << csv_field(key.second) << ',' << group.entries << ',';
            if (rounding.to_units)
                out << base::units_text(group.units, rounding.decimals) << ',' << base::plain_decimal(group.total().value()) << ','
                    << base::plain_decimal(difference(group));
            else
                out << base::plain_decimal(group.total().value());
            out << '\n';
        }
    } else {
        ordered_json list = ordered_json::array();
        for (const auto& [key, group] : groups) {
            ordered_json row{{"PERIOD", period}, {"RUN_ID", run}};
            if (key_column) row[key_column] = key.first;
            row["Concepto"] = key.second;
            row["ENTRIES"] = group.entries;
            if (rounding.to_units) {
                row["TOTAL"] = base::json_number<ordered_json>(units_value(group.units, rounding.decimals));
                row["EXACT_TOTAL"] = base::json_number<ordered_json>(group.total().value());
                row["DIFFERENCE"] = base::json_number<ordered_json>(difference(group));
            } else {
                row["TOTAL"] = base::json_number<ordered_json>(group.total().value());
            }
            list.push_back(std::move(row));
        }
        out << call::json_text(list, call::JsonLayout::indented) << "\n";
    }
    return static_cast<std::int64_t>(groups.size());
}

void list_runs_to(db::Connection& connection, bool json, std::ostream& out) {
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
    if (json) {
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
