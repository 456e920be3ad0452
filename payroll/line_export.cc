#include "payroll/line_export.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "call/effects.h"
#include "base/error.h"
#include "payroll/run_store.h"
#include "base/shown_text.h"
#include "base/number_text.h"

namespace trelm::payroll {
namespace {

using nlohmann::ordered_json;


std::string json_text(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

} // namespace

std::string csv_field(const std::string& text) {
    std::string field = text;
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' || field[0] == '\t' || field[0] == '\r'))
        field.insert(0, 1, '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool LineFilter::accepts(const PostedLine& line) const {
    return (employee.empty() || line.employee == employee) && (loan.empty() || line.loan == loan) && (code.empty() || line.concepto == code);
}

namespace {

std::string period_of(db::Connection& connection, std::int64_t run) {
    return run_with_lines(connection, run).period.text();
}

} // namespace

std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out, const LineFilter& filter) {
    const std::string period = period_of(connection, run);
    std::int64_t count = 0;
    if (format == ExportFormat::csv) {
        out << "PERIOD,RUN_ID,N_PRESTAMO,EMPLEADO,LINE_NO,Concepto,Valor,Origen,Factor\n";
        for_each_line(connection, run, [&](const PostedLine& line) {
            if (!filter.accepts(line)) return;
            out << period << ',' << line.run << ',' << csv_field(line.loan) << ',' << csv_field(line.employee) << ',' << line.line_no << ','
                << csv_field(line.concepto) << ',' << base::plain_decimal(line.valor) << ',' << csv_field(line.origen) << ','
                << base::plain_decimal(line.factor) << '\n';
            ++count;
        });
        return count;
    }
    out << "[";
    for_each_line(connection, run, [&](const PostedLine& line) {
        if (!filter.accepts(line)) return;
        ordered_json object{{"PERIOD", period},         {"RUN_ID", line.run},         {"N_PRESTAMO", line.loan},
                            {"EMPLEADO", line.employee}, {"LINE_NO", line.line_no},    {"Concepto", line.concepto},
                            {"Valor", base::json_number<ordered_json>(line.valor)}, {"Origen", line.origen},    {"Factor", base::json_number<ordered_json>(line.factor)}};
        out << (count ? ",\n " : "\n ") << json_text(object);
        ++count;
    });
    out << (count ? "\n]\n" : "]\n");
    return count;
}

std::int64_t export_concept_totals(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out,
                                   const LineFilter& filter) {
    const std::string period = period_of(connection, run);
    std::map<std::string, ConceptTotals> totals;
    for_each_line(connection, run, [&](const PostedLine& line) {
        if (!filter.accepts(line)) return;
        ConceptTotals& c = totals[line.concepto];
        ++c.entries;
        c.total += line.valor;
    });
    if (format == ExportFormat::csv) {
        out << "PERIOD,RUN_ID,Concepto,ENTRIES,TOTAL\n";
        for (const auto& [code, c] : totals) out << period << ',' << run << ',' << csv_field(code) << ',' << c.entries << ',' << base::plain_decimal(c.total) << '\n';
    } else {
        ordered_json list = ordered_json::array();
        for (const auto& [code, c] : totals)
            list.push_back({{"PERIOD", period}, {"RUN_ID", run}, {"Concepto", code}, {"ENTRIES", c.entries}, {"TOTAL", base::json_number<ordered_json>(c.total)}});
        out << list.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
    }
    return static_cast<std::int64_t>(totals.size());
}

void list_runs_to(db::Connection& connection, bool json, std::ostream& out) {
    std::vector<RunRecord> runs = list_runs(connection);
    std::map<std::string, std::int64_t> in_force; // period -> latest complete run
    for (const RunRecord& run : runs)
        if (run.status == kRunComplete) in_force[run.period.text()] = run.id;
    auto standing = [&](const RunRecord& run) {
        if (run.status == kRunVoid && run.lines_pruned) return std::string("void (pruned before)");
        if (run.status != kRunComplete) return std::string(run.status);
        return in_force[run.period.text()] == run.id ? std::string("in force") : "superseded by run " + std::to_string(in_force[run.period.text()]);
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
                            {"status", run.status},
                            {"lines_pruned", run.lines_pruned},
                            {"in_force", in_force[run.period.text()] == run.id}});
        out << list.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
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
        std::snprintf(line, sizeof line, "%6lld  %-7s  %-5s  %-20s  %-20s  %10lld  %10lld  %7lld  %s\n", static_cast<long long>(run.id),
                      run.period.text().c_str(), ("\"" + base::shown_text(run.codes) + "\"").c_str(), base::shown_text(run.started).c_str(),
                      base::shown_text(run.finished).c_str(), static_cast<long long>(run.loans), static_cast<long long>(run.entries),
                      static_cast<long long>(run.prompts), base::shown_text(standing(run)).c_str());
        out << line;
    }
}

} // namespace trelm::payroll
