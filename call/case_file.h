// A case file: the host's state just before one call of TRELM, as a plain struct.
//
// parse_case() reads the JSON text of a case strictly: an unknown key, a value of the wrong
// type, an integer outside 32 bits, a malformed date, a duplicated key or a text holding a NUL
// character is rejected with a CaseError whose message starts with the key path, such as
// "MSP.CANT_1: expected an integer within 32 bits, got 4294967296". Texts are kept exactly as
// given; cutting them to their field's capacity is the host's business (host_setup.h).
//
// Any thread may call these functions; they touch no shared state.
#ifndef TRELM_CALL_CASE_FILE_H
#define TRELM_CALL_CASE_FILE_H

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "host/types.h"

namespace trelm::call {

// The globals the host sets before the call (GLO_ANO ... GLO_TASA).
struct CaseGlobals {
    std::string ANO;
    std::string MES;
    std::string STRING;
    std::int32_t NUMERO = 0;
    double VALORES = 0.0;
    double TASA = 0.0;
};

// The loan row, MSP:RECORD.
struct CaseMsp {
    std::string EMPLEADO;
    std::string N_PRESTAMO;
    std::string AJUSTE;
    double MONTO_T = 0.0;
    double VLR_K = 0.0;
    std::int32_t CANT_1 = 0;
    std::int32_t CANT_2 = 0;
    std::int32_t DIVISOR = 0;
    DATE FECHA_K{};
    DATE FECHA_I{};
};

// The loan type's configuration, CMP:RECORD.
struct CaseCmp {
    std::string Cpto_k;
    std::string Cpto_i;
    std::string Cpto_S;
    std::string Cpto_iM;
    std::string TpTasa;
    std::string SumaPtos_i;
    std::string SumaPtos_iM;
    std::string Origen_i;
    std::string Origen_iM;
    double Tasa_i = 0.0;
    double Tasa_S = 0.0;
    double Ptos_i = 0.0;
    double Ptos_iM = 0.0;
    double Tasa_iM = 0.0;
};

// The payroll period, PCPR:RECORD.
struct CasePcpr {
    DATE F_INICIAL{};
    DATE F_FINAL{};
};

// One row of the index table MNDC.
struct CaseMndcRow {
    std::string ORIGEN;
    DATE FECHA{};
    double VALOR_1 = 0.0;
    double VALOR_2 = 0.0;
};

// What O_SLDMSP answers to each of its three requests for this loan.
struct CaseBalances {
    double outstanding = 0.0;
    double interest_base = 0.0;
    double im_base = 0.0;
};

// One whole case. Every part left out of the file holds its zero value; mndc is empty when
// the key is left out and std::nullopt when it is null (the table does not exist).
struct Case {
    CaseGlobals globals;
    CaseMsp msp;
    CaseCmp cmp;
    CasePcpr pcpr;
    std::optional<std::vector<CaseMndcRow>> mndc = std::vector<CaseMndcRow>{};
    std::map<std::string, std::string> settings;
    CaseBalances balances;
};

// A case that cannot be used, which is bad input; key() is the path of the offending key ("" for
// the whole file).
class CaseError : public base::Error {
  public:
    CaseError(std::string key, const std::string& what);
    const std::string& key() const noexcept { return key_; }

  private:
    std::string key_;
};

// Parses the JSON text of a case; throws CaseError naming the key on any malformed input.
Case parse_case(std::string_view json_text);

} // namespace trelm::call

#endif // TRELM_CALL_CASE_FILE_H
