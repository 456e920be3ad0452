// The MNDC table of a fuzz input in an in-memory SQLite database: the rows of a HostImage,
// stored through the reference host's helpers where they are well formed, and with the wrong
// type in FECHA, VALOR_1 or VALOR_2 where the image asks for a malformed row.
//
// One thread at a time per database.
#ifndef TRELM_FUZZ_IMAGE_DB_H
#define TRELM_FUZZ_IMAGE_DB_H

#include "fuzz/host_image.h"

struct sqlite3;

namespace trelm::fuzz {

class ImageDb {
  public:
    // Opens the database and, unless the image says there is no MNDC table, creates it and
    // stores every row. Aborts with a message when SQLite refuses (out of memory).
    explicit ImageDb(const HostImage& image);
    ~ImageDb();
    ImageDb(const ImageDb&) = delete;
    ImageDb& operator=(const ImageDb&) = delete;

    sqlite3* db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_IMAGE_DB_H
