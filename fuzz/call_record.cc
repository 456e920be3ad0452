/*
 * Runs TRELM once against the calling thread's reference host and turns what happened into a
 * CallRecord. put_image loads the globals, the session, the balances and the faults; run_call then
 * makes the call, copies the results out and clears the host. The host is shared state that both
 * functions reach through accessors, so the order is fixed: load, call, copy, reset.
 */
#include "fuzz/call_record.h"

#include <cstring>
#include <string_view>

#include "host/module.h"
#include "testing/host_faults.h"

namespace trelm::fuzz {
namespace {

// The failures of operation that the reference host recorded.
int count_failures(const std::vector<refhost::HostFailure>& failures, refhost::HostOperation operation) {
    int n = 0;
    for (const refhost::HostFailure& f : failures) {
        if (f.operation == operation) ++n;
    }
    return n;
}

void put_image(const HostImage& image, refhost::IndexBackend* index, CallRecord& record, testing::FaultInjector& faults) {
    // The reset comes before the copies, since it would wipe them if it ran later. Each text is
    // copied at full field width rather than as a C string, because an image may fill a field
    // without a terminator.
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
    // The hook holds record by reference, so record has to stay alive while TRELM runs. It stores
    // one element per call, which is why run_call can use the size of trace as a count.
    s.on_trace = [&record](std::string_view line, std::string&) {
        record.trace.emplace_back(line);
        return true;
    };
    s.on_prompt = [](std::string_view) {}; // kept in the journal; the console stays quiet

    refhost::BrantelSession& b = refhost::brantel_session();
    b.reset();
    // Without the flag the key stays out of the map, so an absent setting differs from one whose
    // text is empty.
    if (image.has_trace_setting) b.settings["MSP:DEBUGTRELM"] = image.trace_setting;
    b.balances[refhost::BalanceKind::outstanding] = image.outstanding;
    b.balances[refhost::BalanceKind::interest_base] = image.interest_base;
    b.balances[refhost::BalanceKind::im_base] = image.im_base;

    // The image's faults, through the test wrappers of the host's services.
    testing::HostFaults f;
    f.set_sql = image.fail_set_sql;
    f.read_at = image.fail_read_at;
    f.rewrite = image.fail_rewrite;
    f.trace_append = image.fail_trace_append;
    f.queue_append = image.fail_queue_append;
    f.balance = image.fail_balances;
    faults.inject(f);
}

} // namespace

CallRecord run_call(const HostImage& image, refhost::IndexBackend* index) {
    CallRecord record;
    testing::FaultInjector faults;
    put_image(image, index, record, faults);

    TRELM();

    refhost::Session& s = refhost::session();
    record.entries = refhost::queue();
    record.statements = s.journal.statements;
    record.prompts = s.journal.prompts;
    record.failures = s.journal.failures;
    // Completed and failed operations are kept apart, so attempts are their sum: one rewrite
    // counted in the journal plus one rewrite failure gives 2.
    record.rewrite_attempts = s.journal.rewrites + count_failures(s.journal.failures, refhost::HostOperation::rewrite);
    record.append_attempts = static_cast<int>(record.entries.size()) + count_failures(s.journal.failures, refhost::HostOperation::queue_add);
    record.trace_attempts = static_cast<int>(record.trace.size()) + count_failures(s.journal.failures, refhost::HostOperation::append);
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

    // s refers to the live session, so everything the record needs must be copied before this
    // point.
    s.reset();
    refhost::brantel_session().reset();
    refhost::reset_globals();
    return record;
}

} // namespace trelm::fuzz
