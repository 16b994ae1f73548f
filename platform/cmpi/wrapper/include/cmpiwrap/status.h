// A CMPI status as a C++ value (code and message) and the outcomes of a
// provider's C entry points: a status a handler throws is its answer, an
// allocation failure and any other exception answer CMPI_RC_ERR_FAILED. The
// wrapper throws a CmpiStatus whenever a call into the object manager fails.
#pragma once

#include "cmpi/cmpift.h"

#include <string>
#include <string_view>
#include <utility>

class CmpiStatus {
public:
    CmpiStatus() = default;
    explicit CmpiStatus(CMPIrc rc) : rc_(rc) {}
    CmpiStatus(CMPIrc rc, std::string msg) : rc_(rc), msg_(std::move(msg)) {}

    // A status the object manager answered; its message is read through the
    // message string's table when it has one.
    static CmpiStatus from(const CMPIStatus& status);

    CMPIrc rc() const { return rc_; }
    const std::string& msg() const { return msg_; }
    bool ok() const { return rc_ == CMPI_RC_OK; }

    // The C status to answer the object manager: the message becomes a
    // string of the broker (none when it cannot make one).
    CMPIStatus c_status(const CMPIBroker* broker) const noexcept;

private:
    CMPIrc rc_ = CMPI_RC_OK;
    std::string msg_;
};

// The outcomes of the wrapper's C drivers (brenik/c_boundary.h).
struct CmpiOutcomes {
    using status_type = CmpiStatus;
    static CmpiStatus out_of_memory() { return CmpiStatus(CMPI_RC_ERR_FAILED, "out of memory"); }
    static CmpiStatus failure() { return CmpiStatus(CMPI_RC_ERR_FAILED); }
};

namespace cmpiwrap {

// The standard's name of a status code ("CMPI_RC_ERR_NOT_FOUND"), or null
// for a number it does not name.
const char* rc_name(CMPIrc rc);

// Throws the status of a failed call.
inline void check(const CMPIStatus& status) {
    if (status.rc != CMPI_RC_OK) throw CmpiStatus::from(status);
}

// Runs a call that reports through a status out-parameter and throws its
// failure: checked([&](CMPIStatus* st) { return ft->getSize(array, st); }).
template <class Call>
auto checked(Call&& call) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    auto result = call(&status);
    check(status);
    return result;
}

// A slot of an object's or the broker's table; throws CMPI_RC_ERR_NOT_SUPPORTED
// naming the slot when the object manager leaves it (or the table) NULL.
[[noreturn]] void missing_slot(std::string_view slot);

template <class Table, class Fn>
Fn slot(const Table* table, Fn Table::*member, std::string_view name) {
    Fn fn = table == nullptr ? nullptr : table->*member;
    if (fn == nullptr) missing_slot(name);
    return fn;
}

// The slot of an object's table; a null object throws
// CMPI_RC_ERR_INVALID_HANDLE.
[[noreturn]] void no_object(std::string_view slot);

template <class Object, class Table, class Fn>
Fn entry(const Object* object, Fn Table::*member, std::string_view name) {
    if (object == nullptr) no_object(name);
    return slot(object->ft, member, name);
}

// Calls a slot of the object's table that reports through a status
// out-parameter (the last one) and throws its failure; `args` are those
// between the object and the status.
template <class Object, class Table, class R, class... Params, class... Args>
R ask(Object* object, R (*Table::*member)(Params...), std::string_view name, Args&&... args) {
    const auto fn = entry(object, member, name);
    CMPIStatus status{CMPI_RC_OK, nullptr};
    R result = fn(object, std::forward<Args>(args)..., &status);
    check(status);
    return result;
}

// Calls a slot that answers a status, and throws its failure.
template <class Object, class Table, class... Params, class... Args>
void tell(Object* object, CMPIStatus (*Table::*member)(Params...), std::string_view name, Args&&... args) {
    check(entry(object, member, name)(object, std::forward<Args>(args)...));
}

// The same slot, or null when the object manager does not offer it.
template <class Table, class Fn>
Fn optional_slot(const Table* table, Fn Table::*member) noexcept {
    return table == nullptr ? nullptr : table->*member;
}

}  // namespace cmpiwrap
