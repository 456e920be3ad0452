/*
 * Finds the four MNDC columns in a statement's result by name. Columns must be noted in result
 * order, because the first match keeps its place; the completeness check comes after the last one.
 */
#include "refhost/mndc_columns.h"

#include <utility>

namespace trelm::refhost {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

// A negative column means not found yet, so with FECHA at positions 1 and 5, 1 stays.
void keep_first(int& column, std::string_view name, std::string_view wanted, int position) {
    if (column < 0 && same_name(name, wanted)) column = position;
}

} // namespace

void MndcColumns::note(std::string_view name, int position) {
    keep_first(origen, name, "ORIGEN", position);
    keep_first(fecha, name, "FECHA", position);
    keep_first(valor_1, name, "VALOR_1", position);
    keep_first(valor_2, name, "VALOR_2", position);
}

bool MndcColumns::complete(std::string& error) const {
    // This order decides which missing column is named: with only FECHA found, the error names
    // ORIGEN. On success error is left untouched.
    const std::pair<int, const char*> wanted[] = {{origen, "ORIGEN"}, {fecha, "FECHA"}, {valor_1, "VALOR_1"}, {valor_2, "VALOR_2"}};
    for (const auto& [position, name] : wanted) {
        if (position < 0) {
            error = std::string("the statement's result has no column ") + name + " of MNDC";
            return false;
        }
    }
    return true;
}

} // namespace trelm::refhost
