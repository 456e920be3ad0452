// The period report on paper, as headless chromium prints it to PDF and pdftotext reads it
// back: every loan's block is open, every page names the period and the run at its foot with
// its number ("Page 2 of 5"), and the last ends with the sign-off (prepared, reviewed,
// approved, each with room for a name, a date and a signature). A void run's report says so
// plainly, with who voided it, when and why; the commands the report names are code, with no
// literal backquote.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/headless_browser.h"
#include "testing/run_test_support.h"
#include "testing/skip_or_fail.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using testing::run_trelm;

class ReportOnPaper : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        program_ = testing::find_browser(why);
        if (!program_) return testing::skip_or_fail(why);
        if (!std::filesystem::exists(kPdfToText)) testing::skip_or_fail(std::string(kPdfToText) + " is missing (Debian's poppler-utils)");
    }
    testing::HeadlessBrowser browser() const { return testing::HeadlessBrowser(*program_); }

    // The pages of the PDF that printing page makes, as text.
    std::vector<std::string> printed_pages(const std::filesystem::path& page) const {
        const std::filesystem::path pdf = page.string() + ".pdf";
        browser().print_to_pdf(page, pdf);
        auto text = testing::run_program(kPdfToText, {pdf.string(), "-"});
        std::filesystem::remove(pdf);
        EXPECT_EQ(text.status, 0) << text.err;
        std::vector<std::string> pages;
        std::istringstream in(text.out);
        for (std::string one; std::getline(in, one, '\f');)
            if (one.find_first_not_of(" \n") != std::string::npos) pages.push_back(one);
        return pages;
    }

    static constexpr const char* kPdfToText = "/usr/bin/pdftotext";

  private:
    std::optional<std::filesystem::path> program_;
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST_F(ReportOnPaper, EveryLoanPrintsOpenAndEveryPageNamesThePeriodAndItsNumber) {
    if (IsSkipped()) return;
    testing::TempDb db("report_paper");
    testing::make_demo_db(db.path(), 40);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-05", "--quiet"}).status, 0);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    const std::filesystem::path page = db.path() + ".html";
    auto report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--output", page.string()});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = testing::read_file(page);
    const std::vector<std::string> pages = printed_pages(page);
    std::filesystem::remove(page);
    ASSERT_GE(pages.size(), 2u);

    std::string all;
    for (const std::string& one : pages) all += one;
    // Each block's body is printed (it holds "Balances asked:" once), none left closed.
    ASSERT_GT(occurrences(html, "<details "), 0u);
    EXPECT_EQ(occurrences(all, "Balances asked:"), occurrences(html, "<details "));
    const std::string total = std::to_string(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("Loan deductions, period 2024-06, run 2"), std::string::npos) << "page " << i + 1 << ":\n" << pages[i];
        EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " of " + total), std::string::npos) << "page " << i + 1;
    }
    for (const char* words : {"Sign-off", "Prepared by", "Reviewed by", "Approved by", "Name", "Date", "Signature"})
        EXPECT_NE(pages.back().find(words), std::string::npos) << words << " on the last page:\n" << pages.back();
    // A run in force is not called void; the commands named under "Left out" are code.
    EXPECT_EQ(html.find("class=\"void-banner\""), std::string::npos);
    const std::size_t left_out = html.find("<section id=\"left-out\">");
    ASSERT_NE(left_out, std::string::npos);
    const std::string left = html.substr(left_out, html.find("</section>", left_out) - left_out);
    EXPECT_EQ(left.find('`'), std::string::npos) << left;
    EXPECT_NE(left.find("<code>trelm compare</code>"), std::string::npos) << left;
}

TEST_F(ReportOnPaper, AVoidRunSaysSoWithWhoWhenAndWhy) {
    if (IsSkipped()) return;
    testing::TempDb db("report_void");
    testing::make_demo_db(db.path(), 8);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--quiet"}).status, 0);
    ASSERT_EQ(run_trelm({"runs", "void", "1", "--db", db.path(), "--reason", "ran with the wrong <rate> source", "--quiet"}).status, 0);
    const std::filesystem::path page = db.path() + ".html";
    auto report = run_trelm({"report", "--db", db.path(), "--period", "2024-06", "--run", "1", "--output", page.string()});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string dom = browser().dump_dom(page);
    const std::vector<std::string> pages = printed_pages(page);
    std::filesystem::remove(page);

    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_NE(dom.find("<title>Loan deductions 2024-06, run 1 (VOID)</title>"), std::string::npos);
    const std::size_t banner = dom.find("id=\"void\"");
    ASSERT_NE(banner, std::string::npos) << dom.substr(0, 3000);
    const std::string said = dom.substr(banner, dom.find("</p>", banner) - banner);
    EXPECT_NE(said.find("VOID"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("voided by ") + me->pw_name + " on 20"), std::string::npos) << said;
    EXPECT_NE(said.find("(UTC). Reason: ran with the wrong &lt;rate&gt; source."), std::string::npos) << said;
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages.front().find("VOID"), std::string::npos);
    EXPECT_NE(pages.front().find("Loan deductions, period 2024-06, run 1 (VOID)"), std::string::npos) << pages.front();
}

} // namespace
} // namespace trelm
