// The end-to-end cases of the module (tests/cases/NAME.case.json) with their MNDC rows on the
// PostgreSQL server: each call must have exactly the effects in NAME.effects.json, as it has
// with the rows in SQLite. Where a case has no MNDC table, the stop prompt carries the
// server's own text in place of SQLite's; everything else is the same.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/pg_test_server.h"
#include "db/schema.h"
#include "refhost/iso_date.h"
#include "testing/json_compare.h"
#include "call/call_once.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/host_setup.h"
#include "call/module_loader.h"
#include "store/index_backend.h"

namespace trelm::db {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCaseSuffix = ".case.json";

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TRELM_CASES_DIR)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > kCaseSuffix.size() && file.compare(file.size() - kCaseSuffix.size(), kCaseSuffix.size(), kCaseSuffix) == 0)
            names.push_back(file.substr(0, file.size() - kCaseSuffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path module_path() {
    const char* bin = std::getenv("TRELM_BIN");
    return fs::path(bin ? bin : ".") / "libtrelm.so";
}

// The part of a stop prompt that is the back end's own text ("... MNDC <text>") becomes
// "<back end text>", after checking that the server's text says the table is missing.
void normalise_prompts(nlohmann::json& effects, bool from_server) {
    for (auto& prompt : effects["prompts"]) {
        std::string text = prompt.get<std::string>();
        const std::size_t mark = text.find(" MNDC ");
        ASSERT_NE(mark, std::string::npos) << text;
        if (from_server) {
            EXPECT_NE(text.find("relation \"mndc\" does not exist"), std::string::npos) << text;
        }
        prompt = text.substr(0, mark + 6) + "<back end text>";
    }
}

class PgCallCase : public testing::PgTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PgCallCase, HasTheExpectedEffectsWithItsRowsOnTheServer) {
    const fs::path dir = TRELM_CASES_DIR;
    const call::Case c = call::parse_case(read_text(dir / (GetParam() + std::string(kCaseSuffix))));
    nlohmann::json expected = nlohmann::json::parse(read_text(dir / (GetParam() + ".effects.json")));
    const call::Module module(module_path());

    auto db = connect();
    if (c.mndc) {
        // The rows go into the payroll schema's MNDC in the order the case gives them.
        create_schema(*db);
        auto insert = db->prepare("INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?, ?, ?, ?)");
        for (const call::CaseMndcRow& row : *c.mndc) {
            insert->bind(1, row.ORIGEN);
            insert->bind(2, refhost::format_iso_date(row.FECHA));
            insert->bind(3, row.VALOR_1);
            insert->bind(4, row.VALOR_2);
            insert->step();
            insert->reset();
        }
    }
    auto index = store::index_backend(*db);
    // As `trelm call` makes it (outside a transaction), and as a payroll run makes it.
    for (bool in_run : {false, true}) {
        SCOPED_TRACE(in_run ? "inside a transaction" : "outside a transaction");
        nlohmann::json actual;
        if (in_run) db->begin();
        call::Hooks hooks;
        hooks.index = index.get();
        hooks.on_prompt = [](std::string_view) {}; // kept in the journal; not shown
        actual = nlohmann::json::parse(call::effects_to_json(call::call_once(module, c, hooks)).dump());
        call::reset_host_state();
        if (in_run) db->rollback();

        nlohmann::json wanted = expected;
        if (!c.mndc) {
            normalise_prompts(wanted, false);
            normalise_prompts(actual, true);
        }
        std::string report;
        for (const std::string& d : trelm::testing::json_differences(wanted, actual)) report += "\n  " + d;
        EXPECT_TRUE(report.empty()) << GetParam() << " differs on PostgreSQL:" << report << "\ngot:\n" << actual.dump(2);
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PgCallCase, ::testing::ValuesIn(case_names()), test_name);

} // namespace
} // namespace trelm::db
