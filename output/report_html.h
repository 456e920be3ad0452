// The period report as one HTML page that needs nothing else: the style sheet (screen and
// print) and the charts (inline SVG) are in the page, it loads no script, font, image or
// style sheet from anywhere, and its content security policy forbids it to, so it opens the
// same from a mail attachment, a shared folder or a browser without network.
//
// Every text that comes from the data is escaped (output/html_text.h). Amounts show with
// thousands separators and two decimals; the exact stored value is in the cell's title
// (tooltip) and in the loan's detail. The page is in English and reads no locale.
//
// Threads: writes on the calling thread; reads what no_line_loans reads there.
#ifndef TRELM_OUTPUT_REPORT_HTML_H
#define TRELM_OUTPUT_REPORT_HTML_H

#include <ostream>

#include "payroll/report_model.h"

namespace trelm::output {

// The generator the page names in its head, within its first kilobyte.
inline constexpr const char* kReportGenerator = "<meta name=\"generator\" content=\"trelm ";

// Writes the page of the model to out, each group of its loans without lines listed as
// no_line_loans gives it. Throws what no_line_loans throws (the page is then not whole).
void write_report_html(std::ostream& out, const payroll::ReportModel& model, const payroll::NoLineLoans& no_line_loans);

} // namespace trelm::output

#endif // TRELM_OUTPUT_REPORT_HTML_H
