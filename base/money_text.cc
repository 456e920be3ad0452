#include "base/money_text.h"

namespace trelm::base {

std::string money_text(const RoundedDecimal& amount) {
    if (!amount.finite) return amount.nan ? "nan" : amount.negative ? "-inf" : "inf";
    std::string out = amount.negative ? "-" : "";
    out += grouped_digits(amount.whole);
    if (!amount.fraction.empty()) out += "." + amount.fraction;
    return out;
}

std::string money_text(const ExactSum& amount, int decimals) { return money_text(amount.rounded(decimals)); }

std::string money_text(double amount, int decimals) { return money_text(ExactSum(amount), decimals); }

std::string units_text(std::int64_t units, int decimals) {
    const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    const auto fraction = static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
    if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
    std::string out = units < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - fraction);
    if (fraction) out += "." + digits.substr(digits.size() - fraction);
    return out;
}

std::string count_text(std::int64_t count) {
    // The magnitude as unsigned, so that the lowest int64 has one too.
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string out = grouped_digits(std::to_string(magnitude));
    return count < 0 ? "-" + out : out;
}

std::string grouped_digits(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace trelm::base
