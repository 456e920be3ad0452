#include "base/nice_step.h"

#include <cmath>
#include <initializer_list>

namespace trelm::base {

double nice_step(double span, int parts) {
    if (!(span > 0) || !std::isfinite(span) || parts < 1) return 1.0;
    const double rough = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    return 10.0 * power;
}

} // namespace trelm::base
