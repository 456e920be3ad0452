#include "tool/report_output.h"

#include <fstream>

#include "output/report_html.h"
#include "payroll/period_run.h"
#include "tool/output_file.h"

namespace trelm::tool {

void write_report(db::Connection& connection, const call::Module& module, payroll::PeriodReportOptions options, const std::string& out) {
    options.database = connection.describe();
    options.written = payroll::utc_now();
    const payroll::ReportModel model = payroll::build_report_model(connection, module, options);
    OutputFile output(out, "the report of " + model.period.text());
    output::write_report_html(output.stream(), model, payroll::stored_no_line_loans(connection, model.run));
    output.finish();
}

bool is_trelm_report(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find(output::kReportGenerator) != std::string::npos;
}

} // namespace trelm::tool
