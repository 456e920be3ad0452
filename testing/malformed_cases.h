// Malformed case files, each with the key its message must name and a piece of what it must
// say: read by parse_case() in the unit tests of call/, and through the built `trelm call` in
// tests/.
#ifndef TRELM_TESTING_MALFORMED_CASES_H
#define TRELM_TESTING_MALFORMED_CASES_H

namespace trelm::testing {

// A malformed case, the key its message must name, and a piece of what it must say.
struct Malformed {
    const char* json;
    const char* key;
    const char* says;
};

inline constexpr Malformed malformed_cases[] = {
    {"this is not JSON", "", "not a JSON text"},
    {"", "", "not a JSON text"},
    {"[]", "", "expected a JSON object"},
    {R"({"MSP": {"MONTO_T": 1e400}})", "MSP.MONTO_T", "number overflow"},
    {R"({"MSP": {"CANT_1": 12 "CANT_2": 1}})", "MSP.CANT_1", "not a JSON text"},
    {R"({"loans": {}})", "loans", "unknown key"},
    {R"({"globals": null})", "globals", "expected an object"},
    {R"({"globals": {"ANO": 2021}})", "globals.ANO", "expected a text"},
    {R"({"globals": {"NUMERO": "3"}})", "globals.NUMERO", "expected an integer within 32 bits"},
    {R"({"globals": {"YEAR": "2021"}})", "globals.YEAR", "unknown key"},
    {R"({"MSP": {"CANT_1": 4294967296}})", "MSP.CANT_1", "expected an integer within 32 bits, got 4294967296"},
    {R"({"MSP": {"CANT_2": 2147483648}})", "MSP.CANT_2", "expected an integer within 32 bits, got 2147483648"},
    {R"({"MSP": {"CANT_2": -2147483649}})", "MSP.CANT_2", "expected an integer within 32 bits"},
    {R"({"MSP": {"DIVISOR": 1.5}})", "MSP.DIVISOR", "expected an integer within 32 bits, got 1.5"},
    {R"({"MSP": {"MONTO_T": "100"}})", "MSP.MONTO_T", "expected a number"},
    {R"({"MSP": {"VLR_K": true}})", "MSP.VLR_K", "expected a number"},
    {R"({"MSP": {"FECHA_K": "2021-10-400"}})", "MSP.FECHA_K", "expected a date"},
    {R"({"MSP": {"FECHA_I": 20211001}})", "MSP.FECHA_I", "expected a date"},
    {R"({"MSP": {"N_PRESTAMO": "L\u00007"}})", "MSP.N_PRESTAMO", "without NUL"},
    {R"({"MSP": {"CANT_1": 1, "CANT_1": 2}})", "MSP.CANT_1", "more than once"},
    {R"({"CMP": {"Tasa_x": 1}})", "CMP.Tasa_x", "unknown key"},
    {R"({"CMP": {"Origen_i": ["UVR"]}})", "CMP.Origen_i", "expected a text"},
    {R"({"PCPR": {"F_FINAL": "2021-10"}})", "PCPR.F_FINAL", "expected a date"},
    {R"({"MNDC": {}})", "MNDC", "expected an array of rows or null"},
    {R"({"MNDC": [5]})", "MNDC[0]", "expected an object"},
    {R"({"MNDC": [{}, {"VALUE": 1}]})", "MNDC[1].VALUE", "unknown key"},
    {R"({"MNDC": [{"FECHA": "2021-10-01"}, {"FECHA": "2021-1x-01"}]})", "MNDC[1].FECHA", "expected a date"},
    {R"({"MNDC": [{}, {"ORIGEN": "A", "ORIGEN": "B"}]})", "MNDC[1].ORIGEN", "more than once"},
    {R"({"settings": {"MSP:DEBUGTRELM": 1}})", "settings.MSP:DEBUGTRELM", "expected a text"},
    {R"({"settings": []})", "settings", "expected an object"},
    {R"({"balances": {"outstanding": null}})", "balances.outstanding", "expected a number"},
    {R"({"balances": {"due": 1}})", "balances.due", "unknown key"},
};

} // namespace trelm::testing

#endif // TRELM_TESTING_MALFORMED_CASES_H
