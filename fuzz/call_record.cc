#include "fuzz/call_record.h"

#include <cstring>
#include <string_view>

#include "host/module.h"

namespace trelm::fuzz {
namespace {

// The operation names the reference host puts at the start of each failure it records.
int count_failures(const std::vector<std::string>& failures, std::string_view op) {
    int n = 0;
    for (const std::string& f : failures) {
        if (std::string_view(f).starts_with(op)) ++n;
    }
    return n;
}

void put_image(const HostImage& image, refhost::IndexBackend* index, CallRecord& record) {
    refhost::reset_globals();
    std::memcpy(GLO_ANO, image.ano, sizeof GLO_ANO);
    std::memcpy(GLO_MES, image.mes, sizeof GLO_MES);
    std::memcpy(GLO_STRING, image.string, sizeof GLO_STRING);
    GLO_NUMERO = image.numero;
    GLO_VALORES = image.valores;
    GLO_TASA = image.tasa;
    GLO_TAB_N = image.entry_buffer;

    refhost::Session& s = refhost::session();
    s.reset();
    s.msp = image.msp;
    s.cmp = image.cmp;
    s.pcpr = image.pcpr;
    s.mndc = image.mndc;
    s.index = index;
    s.faults.set_sql = image.fail_set_sql;
    s.faults.read_at = image.fail_read_at;
    s.faults.rewrite = image.fail_rewrite;
    s.faults.trace_append = image.fail_trace_append;
    s.faults.queue_append = image.fail_queue_append;
    s.on_trace = [&record](std::string_view line, std::string&) {
        record.trace.emplace_back(line);
        return true;
    };
    s.on_prompt = [](std::string_view) {}; // kept in the journal; the console stays quiet

    refhost::BrantelSession& b = refhost::brantel_session();
    b.reset();
    if (image.has_trace_setting) b.settings["MSP:DEBUGTRELM"] = image.trace_setting;
    b.balances[refhost::BalanceKind::outstanding] = image.outstanding;
    b.balances[refhost::BalanceKind::interest_base] = image.interest_base;
    b.balances[refhost::BalanceKind::im_base] = image.im_base;
    b.fail_balances = image.fail_balances;
}

} // namespace

CallRecord run_call(const HostImage& image, refhost::IndexBackend* index) {
    CallRecord record;
    put_image(image, index, record);

    TRELM();

    refhost::Session& s = refhost::session();
    record.entries = refhost::queue();
    record.statements = s.journal.statements;
    record.prompts = s.journal.prompts;
    record.failures = s.journal.failures;
    record.rewrite_attempts = s.journal.rewrites + count_failures(s.journal.failures, "VSD_Rewrite");
    record.append_attempts = static_cast<int>(record.entries.size()) + count_failures(s.journal.failures, "VSD_TAB_N_Add");
    record.trace_attempts = static_cast<int>(record.trace.size()) + count_failures(s.journal.failures, "VSD_Append");
    for (const refhost::BalanceRequest& r : refhost::brantel_session().requests) record.requests.push_back(r.kind);
    record.msp = s.msp;
    record.cmp = s.cmp;
    record.pcpr = s.pcpr;
    record.entry_buffer = GLO_TAB_N;
    std::memcpy(record.ano, GLO_ANO, sizeof GLO_ANO);
    std::memcpy(record.mes, GLO_MES, sizeof GLO_MES);
    std::memcpy(record.string, GLO_STRING, sizeof GLO_STRING);
    record.numero = GLO_NUMERO;
    record.valores = GLO_VALORES;
    record.tasa = GLO_TASA;

    s.reset();
    refhost::brantel_session().reset();
    refhost::reset_globals();
    return record;
}

} // namespace trelm::fuzz
