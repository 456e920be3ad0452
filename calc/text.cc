#include "calc/text.h"

#include <algorithm>
#include <cstring>

#include "host/types.h"

namespace trelm::calc {

void assign_field(char* field, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, capacity - n);
}

void copy_terminated(char* buffer, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace trelm::calc
