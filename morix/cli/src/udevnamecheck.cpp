// The check of a LUN persistent (udev) name: the name becomes part of the
// host's device naming, so only a plain set of characters passes.
#include "morix/udevnamecheck.h"

#include "udevnamecheck_internal.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kCharacterRule =
    "The LUN name must consist of the alphabetic characters [a-z] and [A-Z], the numeric characters [0-9] and "
    "special characters. Special characters must conform to existing platform udev rules. It must also be "
    "non-empty and no more than 80 characters long!";

struct Refusal {
    int code;
    const char* format;  // "%d" takes the longest name allowed
};

constexpr std::array<Refusal, 4> kRefusals{{
    {UDEV_NAME_EMPTY, "The LUN name cannot be empty!\n"},
    {UDEV_NAME_TOO_LONG, "The LUN name can not exceed %d characters!\n"},
    {UDEV_NAME_LEADING_SLASH, kCharacterRule},
    {UDEV_NAME_BAD_CHARACTER, kCharacterRule},
}};

// ASCII only: the host's locale must not widen what a name may hold.
constexpr bool allowed_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
           c == '#' || c == '%';
}

}  // namespace

namespace morix::cli {

std::string udev_name_refusal_message(int code, int longest) {
    for (const Refusal& refusal : kRefusals) {
        if (refusal.code != code) continue;
        std::array<char, 320> text{};
        std::snprintf(text.data(), text.size(), refusal.format, longest);
        return text.data();
    }
    return {};
}

}  // namespace morix::cli

extern "C" int ValidateUdevLUNNames(const char* name, int maxLength) {
    if (name == nullptr || name[0] == '\0') return UDEV_NAME_EMPTY;
    const std::string_view text(name);
    if (maxLength < 0 || text.size() > static_cast<std::size_t>(maxLength)) return UDEV_NAME_TOO_LONG;
    if (text.front() == '/') return UDEV_NAME_LEADING_SLASH;
    for (const char c : text)
        if (!allowed_character(c)) return UDEV_NAME_BAD_CHARACTER;
    return 0;
}
