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

#include <stddef.h>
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

/*
 * Texts are UTF-8 and text fields hold bytes. TEXT_cut_length answers how many of the size
 * bytes of text a field that holds at most max_bytes bytes keeps: all of them when they fit,
 * else the most that fit and end after a whole character, so that a cut never splits one
 * ("AÑO1" in 4 bytes keeps "AÑO", 4 bytes; in 2 bytes "A"). Bytes that are not UTF-8 where the
 * cut falls are cut at max_bytes, as bytes.
 */
static inline size_t TEXT_cut_length(const char* text, size_t size, size_t max_bytes) {
    size_t back = 0;
    unsigned char lead;
    size_t length;
    if (size <= max_bytes) return size;
    /* The first byte left out: a continuation byte (10xxxxxx) belongs to a character begun before it. */
    while (back < 3 && back < max_bytes && ((unsigned char)text[max_bytes - back] & 0xC0u) == 0x80u) ++back;
    if (back == 0) return max_bytes;
    lead = (unsigned char)text[max_bytes - back];
    length = (lead & 0xE0u) == 0xC0u ? 2 : (lead & 0xF0u) == 0xE0u ? 3 : (lead & 0xF8u) == 0xF0u ? 4 : 0;
    /* The character that begins at max_bytes - back runs past the cut: it is left out whole. */
    if (length > back) return max_bytes - back;
    return max_bytes;
}

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_TYPES_H */
