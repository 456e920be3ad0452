// Puts a parsed case (case_file.h) into the reference host of the calling thread: the GLO_
// globals, the MSP, CMP and PCPR records, the settings behind LEERVSV, the balances behind
// O_SLDMSP and an in-memory SQLite database behind the MNDC file.
//
// The pieces are separate so that a payroll runner that reads loans from a database builds
// exactly the host state that `trelm call` builds from a case. Texts are cut to their field's
// capacity, as an assignment to the field cuts them.
//
// Threads: works on the calling thread's session and on the process-wide globals and queue,
// so one thread at a time sets up and runs a call.
#ifndef TRELM_CALL_HOST_SETUP_H
#define TRELM_CALL_HOST_SETUP_H

#include <memory>
#include <optional>
#include <vector>

#include "call/case_file.h"
#include "host/records.h"

struct sqlite3;

namespace trelm::refhost {
class IndexBackend;
}

namespace trelm::call {

// Back to a fresh host: zero-filled records and globals, an empty queue and journal, no
// settings, balances or hooks.
void reset_host_state();

// The record buffers of a case, zero-filled where the case leaves a field out.
MSP_Record to_msp_record(const CaseMsp& msp);
CMP_Record to_cmp_record(const CaseCmp& cmp);
PCPR_Record to_pcpr_record(const CasePcpr& pcpr);

// Sets GLO_ANO, GLO_MES, GLO_STRING, GLO_NUMERO, GLO_VALORES and GLO_TASA.
void put_globals(const CaseGlobals& globals);

// Puts everything of a case but MNDC in place: globals, records, settings and balances.
// Does not reset first; call reset_host_state() before.
void put_case_state(const Case& c);

// Back to a fresh host holding c: the same state as reset_host_state() followed by
// put_case_state(c). Settings the host already holds that are exactly the case's own stay in
// place through the reset, so that call after call with the same settings does not rebuild them.
void reset_to_case(const Case& c);

// An in-memory SQLite database holding a case's MNDC rows in the order given, or no MNDC
// table at all when rows is std::nullopt (every statement on it then fails).
class CaseIndex {
  public:
    // Throws std::runtime_error naming the row when SQLite cannot hold the rows.
    explicit CaseIndex(const std::optional<std::vector<CaseMndcRow>>& rows);
    ~CaseIndex();
    CaseIndex(const CaseIndex&) = delete;
    CaseIndex& operator=(const CaseIndex&) = delete;

    // The back end to plug into the MNDC file; valid as long as this object.
    refhost::IndexBackend& backend();

  private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<refhost::IndexBackend> backend_;
};

} // namespace trelm::call

#endif // TRELM_CALL_HOST_SETUP_H
