/*
 * Loads the provider's settings from a text file into one shared object. The first call of
 * instance() reads the file; reload() finds its path, reads it and passes the text to apply(),
 * which cuts it at white space and matches each token against the key table. Settings that no
 * token names keep the value they had, so a missing file changes nothing.
 */
#include "properties.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr std::size_t kTokenChunk = 255;
constexpr std::size_t kPathBuffer = 1024;

enum class Kind { flag, level, number, text };

struct Key {
    const char* name;
    Kind kind;
    // Names the bool member a flag row sets. The other kinds leave it null, and apply_token uses
    // it only for Kind::flag.
    bool Brenik_NIC_Properties::*flag = nullptr;
};

// The order in which a token's beginning is compared: the first key it
// begins with wins.
const std::array<Key, 9> kKeys{{
    {"ErrorLog", Kind::flag, &Brenik_NIC_Properties::ErrorLog},
    {"DebugLog", Kind::level},
    {"MemoryTracing", Kind::flag, &Brenik_NIC_Properties::MemoryTracing},
    {"CoreLog", Kind::flag, &Brenik_NIC_Properties::CoreLog},
    {"FlashUpdateLog", Kind::flag, &Brenik_NIC_Properties::FlashUpdateLog},
    {"RemoveTempFlashFile", Kind::flag, &Brenik_NIC_Properties::RemoveTempFlashFile},
    {"DumpPartialFlashFile", Kind::flag, &Brenik_NIC_Properties::DumpPartialFlashFile},
    {"LinkStatusPollIntervalSeconds", Kind::number},
    {"InteropNamespace", Kind::text},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool starts_with_ignoring_case(std::string_view token, std::string_view key) {
    // The length test comes first because a string_view need not end with a NUL, and the
    // comparison must not run past a short token.
    return token.size() >= key.size() && ::strncasecmp(token.data(), key.data(), key.size()) == 0;
}

// The value's leading decimal number (a sign allowed), 0 when there is
// none; beyond the 32-bit range it is held at the range's end.
std::int32_t leading_number(std::string_view value) {
    // strtoll needs a terminated text, which a view into the file's content is not.
    const std::string text(value);
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

bool is_true(std::string_view value) { return value.size() == 4 && ::strncasecmp(value.data(), "true", 4) == 0; }

// Needs a token that is not empty, since it looks at the first character at once; apply() passes
// no other. A token that matches no key is ignored.
void apply_token(Brenik_NIC_Properties& p, std::string_view token) {
    if (token.front() == '#') return;
    for (const Key& key : kKeys) {
        if (!starts_with_ignoring_case(token, key.name)) continue;
        std::string_view value = token.substr(std::strlen(key.name));
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '='))
            value.remove_prefix(1);
        switch (key.kind) {
        // "TRUE", "1" and "-3" switch a flag on; "0", "false" and an empty value switch it off.
        case Kind::flag: p.*key.flag = is_true(value) || leading_number(value) != 0; break;
        // The word true stands for level 1, while "DebugLog=5" gives level 5.
        case Kind::level: p.DebugLog = is_true(value) ? 1 : leading_number(value); break;
        case Kind::number: p.LinkStatusPollIntervalSeconds = leading_number(value); break;
        case Kind::text: p.InteropNamespace = std::string(value.substr(0, kTokenChunk)); break;
        }
        return;
    }
}

}  // namespace

Brenik_NIC_Properties& Brenik_NIC_Properties::instance() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. The others wait until the file has been read.
    static Brenik_NIC_Properties properties = [] {
        Brenik_NIC_Properties read;
        read.reload();
        return read;
    }();
    return properties;
}

void Brenik_NIC_Properties::reload() {
    char path[kPathBuffer];
    if (getPropertyFilePath(path, sizeof path) == 0) return;
    std::fprintf(stderr, "Brenik_NIC_Properties::reload, properties file name: %s\n", path);
    const auto text = brenik::files::read_file(path);
    if (text) apply(*text);
}

// A token longer than a read's 255 characters goes on as the next token.
// The last token counts also when no white space follows it.
void Brenik_NIC_Properties::apply(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_space(text[end]) && end - at < kTokenChunk) ++end;
        // If a setting occurs more than once, its last token wins, because tokens are applied in
        // text order.
        if (end > at) apply_token(*this, text.substr(at, end - at));
        at = end;
    }
}

// Answers 1 only when the full path fits with its NUL. A buffer too small even for the bare file
// name is left untouched; one that holds the name but not the path gets the bare name, still with
// 0, and reload() then reads nothing.
int getPropertyFilePath(char* buffer, std::size_t size) {
    if (buffer == nullptr || size < std::strlen(kPropertiesFileName) + 1) return 0;
    const std::string full = brenik::paths::resolve(std::string("/etc/cim/brenik/") + kPropertiesFileName);
    if (full.size() >= size) {
        std::snprintf(buffer, size, "%s", kPropertiesFileName);
        return 0;
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return 1;
}
