// libFuzzer entry point: every input is a whole host state (fuzz/host_image.h); TRELM is
// called on it through the reference host, once or twice, and the invariants of
// fuzz/invariants.h are checked after each call. A broken invariant aborts with a message; a
// crash, leak or undefined behaviour is caught by the sanitizers the target is built with.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/call_record.h"
#include "fuzz/checked_index.h"
#include "fuzz/host_image.h"
#include "fuzz/image_db.h"
#include "fuzz/invariants.h"
#include "refhost/sqlite_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trelm::fuzz;
    const HostImage image = decode_host_image(data, size);
    const ImageDb db(image);
    // Without an MNDC table every statement fails before it selects anything, so there is
    // nothing to compare it with: the plain back end answers it.
    std::unique_ptr<trelm::refhost::IndexBackend> index;
    if (image.mndc_table) {
        index = std::make_unique<CheckedIndex>(db.db());
    } else {
        index = std::make_unique<trelm::refhost::SqliteIndex>(db.db());
    }

    const CallRecord first = run_call(image, index.get());
    check_call(image, first);
    if (image.call_twice) {
        const CallRecord second = run_call(image, index.get());
        check_call(image, second);
        check_same_call(first, second);
    }
    return 0;
}
