// Where the MNDC columns stand in a statement's result, found by name, for the SQL back ends
// behind the MNDC file. The module's statement asks for `SELECT *`, so a back end maps the
// columns it gets by their names (compared without regard to ASCII case, as SQL compares
// them); the first column of a name counts, as it does for a reader who asks by name.
#ifndef TRELM_REFHOST_MNDC_COLUMNS_H
#define TRELM_REFHOST_MNDC_COLUMNS_H

#include <string>
#include <string_view>

#include "refhost/session.h"

namespace trelm::refhost {

struct REFHOST_API MndcColumns {
    int origen = -1;
    int fecha = -1;
    int valor_1 = -1;
    int valor_2 = -1;

    // Takes note of the result column at position (0-based) named name.
    void note(std::string_view name, int position);
    // Whether every MNDC column was found; false with error naming the first that is missing.
    bool complete(std::string& error) const;
};

} // namespace trelm::refhost

#endif // TRELM_REFHOST_MNDC_COLUMNS_H
