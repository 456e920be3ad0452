// How trelm writes JSON: texts as UTF-8 (nothing escaped as \u beyond what JSON requires), and
// a byte that is not UTF-8 written as U+FFFD instead of failing the whole document; either
// indented by two spaces (a document people may read) or on one line (a value inside a
// message, a row of a streamed list). The one place where a JSON value becomes text.
//
// Pure functions: callable from any thread.
#ifndef TRELM_CALL_JSON_TEXT_H
#define TRELM_CALL_JSON_TEXT_H

#include <string>

#include <nlohmann/json.hpp>

namespace trelm::call {

enum class JsonLayout { indented, one_line };

// value as JSON text laid out so, without a final newline. Json: nlohmann::json or ordered_json.
template <class Json> std::string json_text(const Json& value, JsonLayout layout) {
    constexpr bool kEscapeNonAscii = false;
    return value.dump(layout == JsonLayout::indented ? 2 : -1, ' ', kEscapeNonAscii, Json::error_handler_t::replace);
}

} // namespace trelm::call

#endif // TRELM_CALL_JSON_TEXT_H
