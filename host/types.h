/*
 * Data types shared by a payroll host and the TRELM loan-deduction module.
 *
 * Every record a host exchanges with the module is a byte buffer whose fields sit at fixed
 * positions (records.h); these are the types of those fields. This header is plain C so
 * that any host, whatever its language, can implement the contract; it is also valid C++.
 *
 * Thread safety: the types carry no state; see vasdor.h for who may touch which item.
 */
#ifndef TRELM_HOST_TYPES_H
#define TRELM_HOST_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* REAL: an 8-byte IEEE 754 double, little-endian. */
typedef double REAL;
/* LONG: a 32-bit signed two's-complement integer, little-endian. */
typedef int32_t LONG;
/* BYTE: an 8-bit unsigned integer. */
typedef uint8_t BYTE;

/*
 * DATE: a calendar date in 4 bytes: byte 0 the day of the month, byte 1 the month, bytes 2
 * and 3 the year as a 16-bit little-endian integer. Any bytes are a DATE; nothing checks
 * that the date exists (2021-02-31 can be stored). Dates compare chronologically: by year,
 * then month, then day.
 */
typedef struct DATE {
    BYTE day;
    BYTE month;
    BYTE year_lo;
    BYTE year_hi;
} DATE;

/* The year of a DATE, 0 to 65535. */
static inline unsigned DATE_year(DATE d) { return (unsigned)d.year_lo | ((unsigned)d.year_hi << 8); }

/* A DATE from its year (0 to 65535), month and day (each 0 to 255); no calendar check. */
static inline DATE DATE_make(unsigned year, unsigned month, unsigned day) {
    DATE d;
    d.day = (BYTE)day;
    d.month = (BYTE)month;
    d.year_lo = (BYTE)(year & 0xFFu);
    d.year_hi = (BYTE)((year >> 8) & 0xFFu);
    return d;
}

/* Chronological comparison: negative, 0 or positive as a is earlier than, equal to or later than b. */
static inline int DATE_compare(DATE a, DATE b) {
    unsigned ka = (DATE_year(a) << 16) | ((unsigned)a.month << 8) | a.day;
    unsigned kb = (DATE_year(b) << 16) | ((unsigned)b.month << 8) | b.day;
    return (ka > kb) - (ka < kb);
}

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_TYPES_H */
