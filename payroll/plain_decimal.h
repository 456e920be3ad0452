// Numbers as payroll staff and accounting programs read them: plain decimal text, never in
// exponent notation, with exactly the digits that read back as the same double (100000, not
// 1e+05; 0.0000015, not 1.5e-06). Every amount trelm prints for people or for CSV goes through
// this one helper.
//
// Pure functions: callable from any thread.
#ifndef TRELM_PAYROLL_PLAIN_DECIMAL_H
#define TRELM_PAYROLL_PLAIN_DECIMAL_H

#include <string>

namespace trelm::payroll {

// value as the shortest plain decimal text that reads back as the same double: "-12.5",
// "100000", "0.1". An infinity or NaN (never a stored value) is "inf", "-inf" or "nan".
std::string plain_decimal(double value);

// The same text appended to out, without a string of its own: for writers of many numbers.
void append_plain_decimal(std::string& out, double value);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_PLAIN_DECIMAL_H
