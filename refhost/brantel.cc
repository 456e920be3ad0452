// The function library: SQL text literals, settings and loan balances, answered from the
// calling thread's BrantelSession. No exception leaves these functions: a failure answers the
// empty text or 0 and is noted in the session's failures.
#include "host/brantel.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "refhost/brantel_session.h"
#include "refhost/sql_literal.h"

namespace trelm::refhost {
namespace {

// Writes text into out, snprintf-style; answers its length.
std::size_t write_text(std::string_view text, char* out, std::size_t out_size) {
    if (out_size != 0) {
        const std::size_t n = text.size() < out_size - 1 ? text.size() : out_size - 1;
        if (n != 0) {
            std::memcpy(out, text.data(), n);
        }
        out[n] = '\0';
    }
    return text.size();
}

// Notes a request of operation that could not be answered, in the words that why() builds;
// never throws (out of memory: not noted, the empty or 0 answer still stands).
template <class Why> void note_failure(HostOperation operation, FailureKind kind, Why&& why) noexcept {
    try {
        brantel_session().failures.push_back(HostFailure{operation, kind, why()});
    } catch (...) {
    }
}

// The request kind that the selectors ask for; std::nullopt for any other combination.
std::optional<BalanceKind> kind_of(int selector1, int selector2, int selector3) {
    if (selector1 == 0 && selector2 == 1 && selector3 == BRT_OMIT) return BalanceKind::outstanding;
    if (selector1 == 6 && selector2 == 1 && selector3 == BRT_OMIT) return BalanceKind::interest_base;
    if (selector1 == 0 && selector2 == 0 && selector3 == 1) return BalanceKind::im_base;
    return std::nullopt;
}

std::string selector_text(int selector) { return selector == BRT_OMIT ? "omitted" : std::to_string(selector); }

REAL balance(const char* loan, const char* concept_code, int selector1, int selector2, int selector3) {
    BrantelSession& s = brantel_session();
    if (loan == nullptr || concept_code == nullptr) {
        note_failure(HostOperation::balance, FailureKind::bad_argument,
                     [&] { return std::string("O_SLDMSP: no ") + (loan == nullptr ? "loan number" : "concept code") + " given"; });
        return 0.0;
    }
    const std::optional<BalanceKind> kind = kind_of(selector1, selector2, selector3);
    if (!kind) {
        note_failure(HostOperation::balance, FailureKind::unanswered, [&] {
            return "O_SLDMSP: no balance is known for the selectors (" + selector_text(selector1) + ", " + selector_text(selector2) + ", " +
                   selector_text(selector3) + "), loan '" + loan + "', concept '" + concept_code + "'";
        });
        return 0.0;
    }
    // Built in place: no request of a whole run is copied or moved. (Filled member by member:
    // an aggregate's parenthesized initialization is not taken by every compiler we build with.)
    BalanceRequest& request = s.requests.emplace_back();
    request.kind = *kind;
    request.loan = loan;
    request.concept_code = concept_code;
    if (s.on_balance) {
        double value = 0.0;
        std::string error;
        if (!s.on_balance(s.requests.back(), value, error)) {
            note_failure(HostOperation::balance, FailureKind::unanswered,
                         [&] { return "O_SLDMSP: " + (error.empty() ? std::string("the source of balances gave no reason") : error); });
            return 0.0;
        }
        return value;
    }
    return s.balances[*kind];
}

} // namespace
} // namespace trelm::refhost

using namespace trelm::refhost;

extern "C" {

size_t FNSQLFMT(const char* value, char* out, size_t out_size) {
    if (out == nullptr) {
        out_size = 0;
    }
    if (value == nullptr) {
        note_failure(HostOperation::sql_literal, FailureKind::bad_argument, [&] { return std::string("FNSQLFMT: no value given"); });
        return write_text("", out, out_size);
    }
    // Writing into the caller's buffer needs no memory of its own, so nothing here can throw.
    return write_sql_literal(value, LiteralForm::standard, out, out_size);
}

size_t LEERVSV(const char* key, int /*flag*/, const char* /*text1*/, const char* /*text2*/, const char* /*text3*/, const char* /*text4*/,
               const char* /*text5*/, char* out, size_t out_size) {
    // The flag and the five texts select nothing in this host: a setting is named by its key.
    if (out == nullptr) {
        out_size = 0;
    }
    if (key == nullptr) {
        note_failure(HostOperation::setting, FailureKind::bad_argument, [&] { return std::string("LEERVSV: no key given"); });
        return write_text("", out, out_size);
    }
    try {
        const BrantelSession& s = brantel_session();
        const auto found = s.settings.find(key);
        return write_text(found != s.settings.end() ? std::string_view(found->second) : std::string_view(), out, out_size);
    } catch (const std::exception& e) {
        note_failure(HostOperation::setting, FailureKind::internal,
                     [&] { return std::string("LEERVSV: setting '") + key + "' could not be read: " + e.what(); });
    } catch (...) {
        note_failure(HostOperation::setting, FailureKind::internal,
                     [&] { return std::string("LEERVSV: setting '") + key + "' could not be read"; });
    }
    return write_text("", out, out_size);
}

REAL O_SLDMSP(const char* loan, const char* concept_code, int selector1, int selector2, int selector3) {
    try {
        return balance(loan, concept_code, selector1, selector2, selector3);
    } catch (const std::exception& e) {
        note_failure(HostOperation::balance, FailureKind::internal,
                     [&] { return std::string("O_SLDMSP: the balance request failed: ") + e.what(); });
    } catch (...) {
        note_failure(HostOperation::balance, FailureKind::internal, [&] { return std::string("O_SLDMSP: the balance request failed"); });
    }
    return 0.0;
}

} // extern "C"
