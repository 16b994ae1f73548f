// Fuzzes the ESP and IKE proposal checks and builds over one text.
//
// What must hold, for each family on tables cleared first:
// - the check answers what the text's names give: -1 for a text above 255
//   characters (nothing selected) or without names; else the names up to
//   the first unknown one are selected, and the answer is -2 when more of
//   them than the table holds were counted, else -1 when an unknown name
//   stopped the check, else 0;
// - a check only ever adds to the selection (a second check of the same
//   text changes nothing);
// - a build into room for every selected name answers 0 exactly when
//   something is selected, and its text checks again to 0 with the same
//   selection; a build into the input's size answers 0 with the same text
//   when it fits (every name, a dash after each, the terminator), else -1
//   with the output all zeros.
//
// Input: [output size of the small build][text].
#include "morix/edifproposals.h"

#include "morix/utils.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Family {
    std::vector<const char *> names;
    int32_t (*init)(int32_t);
    int32_t (*check)(const char *);
    int32_t (*get_flag)(const char *, char *, size_t, int32_t);
    int32_t (*build)(char *, size_t, int32_t);
};

const Family kEsp{{"aes128gmac", "aes256gmac", "aes128gcm16", "aes256gcm16"},
                  InitESPAlgorithms,
                  CheckdESPAlgorithmKey,
                  GetESPAlgorithmFlag,
                  BuildESPAlgorithmKey};
const Family kIke{{"aes128gcm16", "aes256gcm16", "aes256", "sha256", "aes128gmac", "aes256gmac", "prfsha256",
                   "prfaesxcbc", "curve25519", "modp4096"},
                  InitIKEAlgorithms,
                  CheckIKEAlgorithmKey,
                  GetIKEAlgorithmFlag,
                  BuildIKEAlgorithmKey};

constexpr std::size_t kLongestText = 255;
constexpr std::string_view kSeparators = ",- ";

int32_t count_of(const Family &family) { return static_cast<int32_t>(family.names.size()); }

std::vector<bool> selection(const Family &family) {
    std::vector<bool> selected;
    for (const char *name : family.names) selected.push_back(family.get_flag(name, nullptr, 0, count_of(family)) == 1);
    return selected;
}

std::vector<std::string> names_of(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find_first_not_of(kSeparators); at != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(kSeparators, at);
        names.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(kSeparators, end);
    }
    return names;
}

int index_of(const Family &family, const std::string &name) {
    for (std::size_t i = 0; i < family.names.size(); ++i)
        if (striscmp(name.c_str(), family.names[i]) == 0) return static_cast<int>(i);
    return -1;
}

// What the check should answer and select, from a cleared table.
int32_t expected_check(const Family &family, std::string_view text, std::vector<bool> &selected) {
    selected.assign(family.names.size(), false);
    if (text.size() > kLongestText) return -1;
    int32_t result = -1;
    std::size_t valid = 0;
    for (const std::string &name : names_of(text)) {
        const int index = index_of(family, name);
        if (index < 0) {
            result = -1;
            break;
        }
        selected[static_cast<std::size_t>(index)] = true;
        result = 0;
        ++valid;
    }
    return valid > family.names.size() ? -2 : result;
}

std::string joined(const Family &family, const std::vector<bool> &selected) {
    std::string text;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (!selected[i]) continue;
        if (!text.empty()) text += '-';
        text += family.names[i];
    }
    return text;
}

void run(const Family &family, const std::string &text, std::size_t small_size) {
    FUZZ_REQUIRE(family.init(count_of(family)) == 0);
    std::vector<bool> expected;
    const int32_t result = family.check(text.c_str());
    FUZZ_REQUIRE(result == expected_check(family, text, expected));
    FUZZ_REQUIRE(selection(family) == expected);
    family.check(text.c_str());
    FUZZ_REQUIRE(selection(family) == expected);

    const std::string whole = joined(family, expected);
    std::array<char, 128> room{};
    const int32_t built = family.build(room.data(), room.size(), count_of(family));
    FUZZ_REQUIRE((built == 0) == !whole.empty());
    FUZZ_REQUIRE(fuzz_input::terminated(room.data(), room.size()) && whole == room.data());
    if (built == 0) {
        FUZZ_REQUIRE(family.check(room.data()) == 0);
        FUZZ_REQUIRE(selection(family) == expected);
    }

    std::vector<char> small(small_size, 'x');
    const int32_t small_built = family.build(small.data(), small.size(), count_of(family));
    const bool fits = !whole.empty() && whole.size() + 2 <= small_size;
    FUZZ_REQUIRE((small_built == 0) == fits);
    if (fits) {
        FUZZ_REQUIRE(fuzz_input::terminated(small.data(), small.size()) && whole == small.data());
    } else {
        for (char c : small) FUZZ_REQUIRE(c == '\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char root[] = "/tmp/fuzz-edif-proposals-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // The checks see the text up to its first NUL, as a C caller hands it.
    const std::string as_c_text(text.c_str());
    for (const Family *family : {&kEsp, &kIke}) run(*family, as_c_text, data[0]);
    return 0;
}
