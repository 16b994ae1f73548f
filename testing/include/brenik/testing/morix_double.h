// A test double of the unified adapter API's operations that the provider
// calls, for the cases the real stack cannot give (iSCSI entries above
// all). A program linked with it (morix_double() in testing/CMakeLists.txt)
// reaches each wrapped MORIX_* operation through the double: until a test
// scripts it every call goes on to the real operation; once scripted every
// wrapped operation answers from the double: MORIX_GetAdapterList the tree
// the test built, every other one the status scripted for it (0 unless
// set) after the test's answer function, when it gave one, ran on the
// call's arguments. Every call made while scripted is recorded.
#pragma once

#include "morix/common2.h"
#include "morix/iscsi_records.h"

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morixdouble {

// An adapter tree as MORIX_GetAdapterList hands it out: zero-filled
// entries appended in order; the test fills in the fields it needs. The
// entries stay where they are until reset().
class Tree {
public:
    _morix_adapter_t& adapter(std::string_view serial_number);
    _morix_phy_port_t& port(_morix_adapter_t& adapter, std::uint8_t port_number);
    _morix_protocol_t& protocol(_morix_phy_port_t& port, std::uint32_t type);
    _morix_list_t* list() { return &adapters_; }
    void clear();

private:
    _morix_list_t adapters_{};
    std::deque<_morix_adapter_t> adapter_entries_;
    std::deque<_morix_phy_port_t> port_entries_;
    std::deque<_morix_protocol_t> protocol_entries_;
    std::deque<_morix_list_t> lists_;
};

// One recorded call: the operation's name and its arguments as text
// (numbers in decimal, texts as they are, an FC device as its port WWN in
// hexadecimal, other pointers as "pointer" or "null").
struct Call {
    std::string operation;
    std::vector<std::string> args;
};

// From now on every wrapped operation answers from the double.
void script();
// Back to the real operations for a while: the tree, statuses and answers
// stay for the next script().
void pause();
// Back to the real operations: the tree, statuses, answers and calls are
// dropped.
void reset();
bool scripted();

// The tree MORIX_GetAdapterList answers while scripted.
Tree& tree();

// The status `operation` ("MORIX_UpdateFlash") answers while scripted.
void set_status(const std::string& operation, std::uint32_t status);
// A function run on the arguments of every call of `operation` before it
// answers its status; it may fill outputs, wait, or count. Its type is the
// operation's: std::function<void(Args...)>.
template <class... Args>
void on_call(const std::string& operation, std::type_identity_t<std::function<void(Args...)>> answer);

// The calls recorded, all or of one operation.
std::vector<Call> calls();
std::vector<Call> calls_of(std::string_view operation);

// The wrappers' side.
void set_answer(const std::string& operation, std::any answer);
std::any answer_of(const std::string& operation);
std::uint32_t status_of(const std::string& operation);
void record(Call call);
std::string describe(const MORIX_SDMDevice* device);
inline std::string describe(MORIX_SDMDevice* device) { return describe(static_cast<const MORIX_SDMDevice*>(device)); }
inline std::string describe(const char* text) { return text == nullptr ? "null" : text; }
inline std::string describe(char* text) { return describe(static_cast<const char*>(text)); }
inline std::string describe(const MORIX_ISCSIIPADDR&) { return "address"; }
inline std::string describe(const MORIX_ISCSI_PORT_CONFIG&) { return "record"; }
template <class T>
std::string describe(T value) {
    if constexpr (std::is_pointer_v<T>) return value == nullptr ? "null" : "pointer";
    else return std::to_string(value);
}

template <class... Args>
void on_call(const std::string& operation, std::type_identity_t<std::function<void(Args...)>> answer) {
    set_answer(operation, std::move(answer));
}

// Answers one call of a wrapped operation.
template <class R, class... Args>
R call(const char* operation, R (*real)(Args...), Args... args) {
    if (!scripted()) return real(args...);
    record(Call{operation, {describe(args)...}});
    const std::any answer = answer_of(operation);
    if (answer.has_value()) std::any_cast<std::function<void(Args...)>>(answer)(args...);
    if constexpr (!std::is_void_v<R>) return static_cast<R>(status_of(operation));
}

}  // namespace morixdouble
