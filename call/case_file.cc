// Strict reading of a case file into a Case (see case_file.h for the rules).
#include "call/case_file.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "call/json_text.h"
#include "refhost/iso_date.h"

namespace trelm::call {
namespace {

using nlohmann::json;

// Shows a value that was not what a key wanted, short enough for one message line.
std::string shown(const json& value) {
    constexpr std::size_t max_chars = 60;
    std::string text = json_text(value, JsonLayout::one_line);
    if (text.size() > max_chars) {
        text.resize(max_chars);
        text += "...";
    }
    return text;
}

std::string join(const std::string& parent, std::string_view key) {
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw CaseError(path, what); }

std::string read_text(const json& value, const std::string& path) {
    if (!value.is_string()) fail(path, "expected a text, got " + shown(value));
    const std::string& text = value.get_ref<const std::string&>();
    // The host's text fields end at a NUL, so a NUL inside would silently lose what follows it.
    if (text.find('\0') != std::string::npos) fail(path, "expected a text without NUL characters, got " + shown(value));
    return text;
}

double read_number(const json& value, const std::string& path) {
    if (!value.is_number()) fail(path, "expected a number, got " + shown(value));
    return value.get<double>();
}

std::int32_t read_long(const json& value, const std::string& path) {
    const std::string what = "expected an integer within 32 bits, got " + shown(value);
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) fail(path, what);
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) fail(path, what);
        return static_cast<std::int32_t>(v);
    }
    fail(path, what);
}

DATE read_date(const json& value, const std::string& path) {
    const std::string what = "expected a date YYYY-MM-DD (year 0-65535, month and day 0-255), got " + shown(value);
    if (!value.is_string()) fail(path, what);
    std::optional<DATE> date = refhost::parse_host_date(value.get_ref<const std::string&>());
    if (!date) fail(path, what);
    return *date;
}

// Reads the keys of one object through a table of readers, one per allowed key.
using Reader = std::function<void(const json& value, const std::string& path)>;

void read_object(const json& object, const std::string& path, const std::vector<std::pair<const char*, Reader>>& readers) {
    if (!object.is_object()) fail(path, "expected an object, got " + shown(object));
    for (const auto& [key, value] : object.items()) {
        const std::string key_path = join(path, key);
        bool known = false;
        for (const auto& [name, reader] : readers) {
            if (key == name) {
                reader(value, key_path);
                known = true;
                break;
            }
        }
        if (!known) {
            std::string allowed;
            for (const auto& reader : readers) allowed += (allowed.empty() ? "" : ", ") + std::string(reader.first);
            fail(key_path, "unknown key; expected one of " + allowed);
        }
    }
}

template <typename T> Reader text_into(T& field) {
    return [&field](const json& v, const std::string& p) { field = read_text(v, p); };
}
template <typename T> Reader number_into(T& field) {
    return [&field](const json& v, const std::string& p) { field = read_number(v, p); };
}
Reader long_into(std::int32_t& field) {
    return [&field](const json& v, const std::string& p) { field = read_long(v, p); };
}
Reader date_into(DATE& field) {
    return [&field](const json& v, const std::string& p) { field = read_date(v, p); };
}

void read_globals(const json& object, const std::string& path, CaseGlobals& g) {
    read_object(object, path,
                {{"ANO", text_into(g.ANO)},
                 {"MES", text_into(g.MES)},
                 {"STRING", text_into(g.STRING)},
                 {"NUMERO", long_into(g.NUMERO)},
                 {"VALORES", number_into(g.VALORES)},
                 {"TASA", number_into(g.TASA)}});
}

void read_msp(const json& object, const std::string& path, CaseMsp& m) {
    read_object(object, path,
                {{"EMPLEADO", text_into(m.EMPLEADO)},
                 {"N_PRESTAMO", text_into(m.N_PRESTAMO)},
                 {"AJUSTE", text_into(m.AJUSTE)},
                 {"MONTO_T", number_into(m.MONTO_T)},
                 {"VLR_K", number_into(m.VLR_K)},
                 {"CANT_1", long_into(m.CANT_1)},
                 {"CANT_2", long_into(m.CANT_2)},
                 {"DIVISOR", long_into(m.DIVISOR)},
                 {"FECHA_K", date_into(m.FECHA_K)},
                 {"FECHA_I", date_into(m.FECHA_I)}});
}

void read_cmp(const json& object, const std::string& path, CaseCmp& c) {
    read_object(object, path,
                {{"Cpto_k", text_into(c.Cpto_k)},
                 {"Cpto_i", text_into(c.Cpto_i)},
                 {"Cpto_S", text_into(c.Cpto_S)},
                 {"Cpto_iM", text_into(c.Cpto_iM)},
                 {"TpTasa", text_into(c.TpTasa)},
                 {"SumaPtos_i", text_into(c.SumaPtos_i)},
                 {"SumaPtos_iM", text_into(c.SumaPtos_iM)},
                 {"Origen_i", text_into(c.Origen_i)},
                 {"Origen_iM", text_into(c.Origen_iM)},
                 {"Tasa_i", number_into(c.Tasa_i)},
                 {"Tasa_S", number_into(c.Tasa_S)},
                 {"Ptos_i", number_into(c.Ptos_i)},
                 {"Ptos_iM", number_into(c.Ptos_iM)},
                 {"Tasa_iM", number_into(c.Tasa_iM)}});
}

void read_pcpr(const json& object, const std::string& path, CasePcpr& p) {
    read_object(object, path, {{"F_INICIAL", date_into(p.F_INICIAL)}, {"F_FINAL", date_into(p.F_FINAL)}});
}

void read_mndc(const json& value, const std::string& path, std::optional<std::vector<CaseMndcRow>>& rows) {
    if (value.is_null()) {
        rows.reset();
        return;
    }
    if (!value.is_array()) fail(path, "expected an array of rows or null, got " + shown(value));
    rows.emplace();
    for (std::size_t i = 0; i < value.size(); ++i) {
        CaseMndcRow row;
        read_object(value[i], path + "[" + std::to_string(i) + "]",
                    {{"ORIGEN", text_into(row.ORIGEN)},
                     {"FECHA", date_into(row.FECHA)},
                     {"VALOR_1", number_into(row.VALOR_1)},
                     {"VALOR_2", number_into(row.VALOR_2)}});
        rows->push_back(std::move(row));
    }
}

void read_settings(const json& object, const std::string& path, std::map<std::string, std::string>& settings) {
    if (!object.is_object()) fail(path, "expected an object from setting key to text, got " + shown(object));
    for (const auto& [key, value] : object.items()) {
        const std::string key_path = join(path, key);
        if (key.find('\0') != std::string::npos) fail(key_path, "a setting key must not hold a NUL character");
        settings[key] = read_text(value, key_path);
    }
}

void read_balances(const json& object, const std::string& path, CaseBalances& b) {
    read_object(object, path,
                {{"outstanding", number_into(b.outstanding)},
                 {"interest_base", number_into(b.interest_base)},
                 {"im_base", number_into(b.im_base)}});
}

// Watches the parse for what the parsed value could not show afterwards: a key that appears
// twice in one object (the value would keep only the last, silently losing data) and nesting
// deeper than any case has (which would only cost stack to print or walk). Values nested too
// deeply are dropped as they are read, so that nothing deep is ever built.
class ParseGuard {
  public:
    static constexpr int max_depth = 32; // a case nests three: the root, MNDC and its rows

    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            if (depth > max_depth) {
                if (!problem_) problem_ = Problem{path(), "nested more than " + std::to_string(max_depth) + " levels deep"};
                return false;
            }
            frames_.push_back(Frame{event == json::parse_event_t::array_start, 0, {}, {}});
            break;
        case json::parse_event_t::key: {
            if (frames_.empty()) break;
            Frame& top = frames_.back();
            top.key = parsed.get<std::string>();
            if (!top.seen.insert(top.key).second && !problem_) problem_ = Problem{path(), "key given more than once"};
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (depth > max_depth || frames_.empty()) break;
            frames_.pop_back();
            if (!frames_.empty()) ++frames_.back().count;
            break;
        case json::parse_event_t::value:
            if (!frames_.empty()) ++frames_.back().count;
            break;
        }
        return true;
    }

    // Where the parse is: the key (or index) of the value being read; "" at the top.
    std::string where() const { return path(); }

    // Throws CaseError for the first problem seen, if any.
    void check() const {
        if (problem_) fail(problem_->key, problem_->what);
    }

  private:
    struct Frame {
        bool array;
        std::size_t count; // values completed so far inside this container
        std::string key;   // the key being read, for an object
        std::set<std::string> seen;
    };
    struct Problem {
        std::string key;
        std::string what;
    };
    // Path of the value being read, as the error messages name keys: through every open
    // container, by its current key or index.
    std::string path() const {
        std::string p;
        for (const Frame& frame : frames_) {
            if (frame.array)
                p += "[" + std::to_string(frame.count) + "]";
            else
                p = join(p, frame.key);
        }
        return p;
    }
    std::vector<Frame> frames_;
    std::optional<Problem> problem_;
};

} // namespace

CaseError::CaseError(std::string key, const std::string& what)
    : base::Error(base::ErrorKind::bad_input, key.empty() ? what : key + ": " + what), key_(std::move(key)) {}

Case parse_case(std::string_view json_text) {
    ParseGuard guard;
    json root;
    try {
        root = json::parse(json_text.begin(), json_text.end(), std::ref(guard));
    } catch (const json::exception& e) { // a syntax error, or a number too large for a double
        // Drop the library's "[json.exception.parse_error.101] " tag; keep where and what.
        std::string what = e.what();
        if (auto tag_end = what.find("] "); what.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos)
            what.erase(0, tag_end + 2);
        // The guard knows which key's value the parser was reading when it stopped.
        throw CaseError(guard.where(), "not a JSON text: " + what);
    }
    guard.check();
    if (!root.is_object()) fail("", "expected a JSON object at the top level, got " + shown(root));

    Case c;
    read_object(root, "",
                {{"globals", [&](const json& v, const std::string& p) { read_globals(v, p, c.globals); }},
                 {"MSP", [&](const json& v, const std::string& p) { read_msp(v, p, c.msp); }},
                 {"CMP", [&](const json& v, const std::string& p) { read_cmp(v, p, c.cmp); }},
                 {"PCPR", [&](const json& v, const std::string& p) { read_pcpr(v, p, c.pcpr); }},
                 {"MNDC", [&](const json& v, const std::string& p) { read_mndc(v, p, c.mndc); }},
                 {"settings", [&](const json& v, const std::string& p) { read_settings(v, p, c.settings); }},
                 {"balances", [&](const json& v, const std::string& p) { read_balances(v, p, c.balances); }}});
    return c;
}

} // namespace trelm::call
