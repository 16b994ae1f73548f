// The record field behind each request of the user's parameter table, shared
// by the merge of the requests and by the change check so that both read
// and write the same field the same way, and when the check compares it.
#ifndef MORIX_INVENTORY_USER_PARAM_FIELDS_H
#define MORIX_INVENTORY_USER_PARAM_FIELDS_H

#include "morix/hbaparamsinfo.h"

#include <cstdint>
#include <variant>

namespace morix::inventory {

using UserParamMember = std::variant<uint32_t HBAParamsInfo::*, uint8_t HBAParamsInfo::*>;

// How a request maps onto its field.
enum class UserParamMapping : uint8_t {
    plain,            // the value itself (cut to an 8-bit field's width)
    switch_only,      // only 0 and 1 are stored; compared as the value itself
    inverted_switch,  // 1 stores 0 and 0 stores 1; any other value differs
};

// When the change check compares a request with its field.
enum class UserParamCompared : uint8_t {
    always,
    never,
    not_4gb,  // CoreGetYDQ4GbType gives 0
    chip_above_0,
    chip_above_11,
    on_4_or_8gb,  // Get4GbAnd8GbYDQType gives more than 0
};

struct UserParamField {
    const char* name;  // the request's long name
    UserParamMember member;
    UserParamMapping mapping;
    UserParamCompared compared = UserParamCompared::always;
};

// The field of the request of this long name (case ignored); nullptr for a
// request that writes no field.
const UserParamField* find_user_param_field(const char* name);

// Stores the request; false when the mapping takes no such value.
bool store_user_param(HBAParamsInfo& record, const UserParamField& field, int32_t value);

// True when the request differs from the field (compared as 32-bit values).
bool user_param_differs(const HBAParamsInfo& record, const UserParamField& field, int32_t value);

}  // namespace morix::inventory

#endif
