// Fuzzes the template parser of the configuration-area data files over one
// line: the line goes through the three classifiers (feature,
// user-information and active configuration keywords), the width and
// value decoders behind a carry from the input, and the four line helpers
// the builders share with the flash configuration tables.
//
// What must hold (every buffer a heap copy of exactly its size, so that
// ASan sees a step past it):
// - each classifier leaves the line with its leading blanks and tabs
//   removed and nothing else changed, as IgnoreFeatureCfgWhiteSpace does;
// - a line whose text (up to its first NUL) then begins with ";" or is
//   shorter than 11 characters is unknown: type word 0x1, index 0;
//   otherwise the type word holds the bit of the set's first keyword found
//   case-insensitively in its first 255 characters (none: no keyword bit),
//   and with a "[" the character bit when the first character after the
//   "[" and its blanks is a double quote, else the numeric bit, the index
//   pointing at that character; without "[" no kind bit and index 0;
// - the width is 0 to 32 and the same from the exported and the walk's
//   reader;
// - the decoder answers -1 exactly when the carry holds 8 bits or more or
//   the value text (after the first "=", or from the line's start without
//   one, its blanks skipped, trailing characters that are no hexadecimal
//   digit cut) is empty; otherwise ceil((width + carry bits) / 8) bytes, the
//   used bits (width + carry bits) mod 8, the carry's low bits in the first
//   byte's low bits;
// - GetFeatureCfgIndex finds the first occurrence at or after its start
//   (a NUL where the text ends), -1 for a start past the text;
//   getFeatureCfgDataCharSize answers 0 to 2^24; getFeatureCfgDataChar
//   writes exactly the text between the third and fourth double quotes
//   when it has the asked size, else nothing.
//
// Input: [carry][carry bits][index][character][line]. The carry bits are
// taken modulo 10 (8 and 9 must be refused), the index modulo 64.
#include "featurecfg_internal.h"

#include "morix/featurecfg.h"
#include "morix/fwtableutils.h"
#include "morix/ossimpl.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::require;

constexpr std::size_t kHeader = 4;

// The keyword sets as the data files name them, in their order.
struct Keyword {
    const char* text;
    std::uint16_t bit;
};
constexpr Keyword kFeature[] = {
    {"checksum", 0x20},
    {"personality control", 0x10},
    {"subsystem vendor id", 0x40},
    {"subsystem device id", 0x80},
    {"fcfg signature ", 0x100},
    {"minor version", 0x200},
    {"update version", 0x1000},
    {"major version", 0x400},
    {"subminor version", 0x800},
};
constexpr Keyword kUserInfo[] = {
    {"checksum", 0x20},
    {"subsystem vendor id", 0x40},
    {"subsystem device id", 0x80},
    {"signature ", 0x100},
    {"file version minor", 0x200},
    {"file version major", 0x400},
    {"file version subminor", 0x800},
};
constexpr Keyword kActive[] = {
    {"signature ", 0x100},    {"checksum", 0x20},       {"config bit mask", 0x10}, {"port number", 0x40},
    {"max bandwidth", 0x200}, {"min bandwidth", 0x400}, {"npar vlan tag", 0x80},
};

struct Set {
    std::int16_t (*parse)(char*);
    const Keyword* keywords;
    std::size_t count;
};
const Set kSets[] = {
    {parseFeatureCfgDataType, kFeature, std::size(kFeature)},
    {parseUserInfoDataType, kUserInfo, std::size(kUserInfo)},
    {parseActiveCfgDataType, kActive, std::size(kActive)},
};

bool blank(char c) { return c == ' ' || c == '\t'; }

bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) {
    std::string out(text.substr(0, 255));
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A NUL-terminated heap copy of exactly the text's size.
std::vector<char> copy_of(const std::string& text) {
    std::vector<char> out(text.begin(), text.end());
    out.push_back('\0');
    return out;
}

void check_type(const Set& set, const std::string& text) {
    std::vector<char> line = copy_of(text);
    std::vector<char> stripped = copy_of(text);
    require(IgnoreFeatureCfgWhiteSpace(stripped.data()) == stripped.data());
    const std::int16_t index = set.parse(line.data());
    const std::uint16_t type = getFeatureCfgDataType();
    require(line == stripped);
    const std::string_view visible(line.data());
    require(visible.empty() || !blank(visible.front()));
    if (visible.size() < 11 || visible.front() == ';') {
        require(type == 0x1 && index == 0);
        return;
    }
    std::uint16_t keyword = 0;
    const std::string lowered = lower(visible);
    for (std::size_t i = 0; i < set.count && keyword == 0; ++i)
        if (lowered.find(lower(set.keywords[i].text)) != std::string::npos) keyword = set.keywords[i].bit;
    const std::size_t open = visible.find('[');
    if (open == std::string_view::npos) {
        require(type == keyword && index == 0);
        return;
    }
    std::size_t at = open + 1;
    while (at < visible.size() && blank(visible[at])) ++at;
    // An index the answer cannot hold leaves the line unknown.
    if (at > 0x7FFF) {
        require(type == 0x1 && index == 0);
        return;
    }
    const bool quoted = at < visible.size() && visible[at] == '"';
    require(type == (keyword | (quoted ? 0x2 : 0x4)));
    require(index == static_cast<std::int16_t>(at));
}

// The value text the decoder reads: empty means none.
std::string value_text(std::string_view line) {
    const std::size_t eq = line.find('=');
    std::size_t from = eq == std::string_view::npos ? 0 : eq + 1;
    while (from < line.size() && blank(line[from])) ++from;
    std::size_t to = line.size();
    while (to > from && !hex_digit(line[to - 1])) --to;
    return std::string(line.substr(from, to - from));
}

void check_decoders(const std::string& text, int index, std::uint8_t carry, std::int32_t carry_bits) {
    const std::vector<char> line = copy_of(text);
    const std::string_view visible(line.data());
    const std::int32_t width = getFeatureCfgDataNumSize(line.data(), index);
    require(width >= 0 && width <= 32);
    require(width == morix::featurecfg::num_width(line.data(), index));
    const std::int16_t count = getFeatureCfgDataNumBufSize(line.data(), width, carry, carry_bits);
    if (carry_bits >= 8 || value_text(visible).empty()) {
        require(count == -1);
        return;
    }
    const std::int32_t bits = width + carry_bits;
    require(count == (bits + 7) / 8);
    require(getFeatureCfgDataNumBufUsed() == bits % 8);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    getFeatureCfgDataNum(out.data());
    if (carry_bits > 0 && count > 0) {
        const auto mask = static_cast<std::uint8_t>((1u << carry_bits) - 1);
        require((out[0] & mask) == (carry & mask));
    }
}

void check_helpers(const std::string& text, int index, char ch) {
    const std::vector<char> line = copy_of(text);
    const std::string_view visible(line.data());
    const int found = GetFeatureCfgIndex(line.data(), ch, index);
    // A NUL is found where the text ends.
    std::size_t expected = std::string_view::npos;
    if (static_cast<std::size_t>(index) < visible.size())
        expected = ch == '\0' ? visible.size() : visible.find(ch, static_cast<std::size_t>(index));
    require(found == (expected == std::string_view::npos ? -1 : static_cast<int>(expected)));

    const int size = getFeatureCfgDataCharSize(line.data(), index);
    require(size >= 0 && size <= (1 << 24));
    // The text between the third and fourth quotes, if any.
    std::size_t quote = 0;
    std::size_t start = std::string_view::npos;
    for (int n = 0; n < 3 && quote != std::string_view::npos; ++n) {
        quote = visible.find('"', n == 0 ? 0 : quote + 1);
        if (n == 2 && quote != std::string_view::npos) start = quote + 1;
    }
    const std::size_t end = start == std::string_view::npos ? start : visible.find('"', start);
    const std::size_t length = end == std::string_view::npos ? 0 : end - start;
    // Asked for the text's own size (when there is one) or the declared size.
    const int asked =
        end != std::string_view::npos && (index & 1) != 0 ? static_cast<int>(length) : std::min(size, 600);
    std::vector<char> out(static_cast<std::size_t>(asked), '\x7F');
    getFeatureCfgDataChar(line.data(), asked, out.data());
    if (end != std::string_view::npos && length == static_cast<std::size_t>(asked))
        require(std::equal(out.begin(), out.end(), visible.begin() + static_cast<std::ptrdiff_t>(start)));
    else
        require(std::all_of(out.begin(), out.end(), [](char c) { return c == '\x7F'; }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-featurecfg-lines-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint8_t carry = data[0];
    const std::int32_t carry_bits = data[1] % 10;
    const int index = data[2] % 64;
    const char ch = static_cast<char>(data[3]);
    const std::string text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

    for (const Set& set : kSets) check_type(set, text);
    check_decoders(text, index, carry, carry_bits);
    check_helpers(text, index, ch);
    return 0;
}
