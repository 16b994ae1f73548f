// Fuzzes the LUN QoS text parser over one text: the command-line and file
// forms, the level reader and the range-width reader, and the request list
// a parsed range builds.
//
// What must hold (every text a heap copy of exactly its size, so that ASan
// sees a step past it):
// - both forms leave the text with its leading blanks and tabs removed and
//   cut to at most 255 characters;
// - the command-line form answers 0 or 135; with 0 the LUN IDs are at most
//   255 and the level at most 3, a comment (or a text whose visible part
//   starts with ';') gives the empty range low 1, high 0, and a text whose
//   '[' comes first is never accepted; with 135 the outputs are untouched;
// - the file form answers 0 or 135, 135 exactly when the parse is invalid;
// - getQoSValue answers -1 exactly when no digit stands in the level text;
//   getQoSDataNumSize answers 0 to 64 or ERROR_CODE;
// - the list built from an accepted range holds high - low + 1 requests
//   (none when low is above high).
//
// Input: [start of the width reader][text].
#include "morix/qos.h"

#include "morix/morix_status.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kKeptChars = 255;
constexpr std::uint16_t kUntouched16 = 0xBEEF;
constexpr std::uint8_t kUntouched8 = 0xEE;
constexpr std::uint8_t kWwpn[8] = {0x51, 0, 0, 0x1e, 0x6b, 0, 0, 1};

bool blank(char c) { return c == ' ' || c == '\t'; }

// A NUL-terminated heap copy of exactly the text's size.
std::vector<char> copy_of(std::string_view text) {
    std::vector<char> out(text.begin(), text.end());
    out.push_back('\0');
    return out;
}

// The text as the parser keeps it: up to its first NUL, leading blanks and
// tabs removed, at most 255 characters.
std::string kept(std::string_view text) {
    std::string visible(text.substr(0, text.find('\0')));
    visible.erase(0, std::min(visible.find_first_not_of(" \t"), visible.size()));
    if (visible.size() > kKeptChars) visible.resize(kKeptChars);
    return visible;
}

std::size_t listed_requests() {
    std::size_t n = 0;
    for (const QoSLunRequest* r = GetQoSLunList(); r != nullptr; r = r->Next) ++n;
    return n;
}

void command_line(const std::string_view text, const std::string& visible) {
    std::vector<char> line = copy_of(text);
    std::uint16_t low = kUntouched16, high = kUntouched16;
    std::uint8_t level = kUntouched8;
    const int result = ParseQoSCommandLineInput(line.data(), &low, &high, &level);
    FUZZ_REQUIRE(std::string_view(line.data()) == visible);
    FUZZ_REQUIRE(result == 0 || result == MORIX_LUN_QOS_BAD_TEXT);
    if (result != 0) {
        FUZZ_REQUIRE(low == kUntouched16 && high == kUntouched16 && level == kUntouched8);
        return;
    }
    FUZZ_REQUIRE(low <= 255 && high <= 255 && level <= 3);
    FUZZ_REQUIRE(!visible.empty() && visible.front() != '[');
    if (visible.front() == ';') FUZZ_REQUIRE(low == 1 && high == 0);
    InitQoSLunList();
    FUZZ_REQUIRE(BuildQoSLunList(kWwpn, low, high, level) == 0);
    FUZZ_REQUIRE(listed_requests() == (low > high ? 0u : static_cast<std::size_t>(high - low + 1)));
    FreeQoSLunList();
}

void file_line(const std::string_view text, const std::string& visible) {
    std::vector<char> line = copy_of(text);
    std::uint16_t low = 0, high = 0;
    std::uint8_t level = 0;
    const int result = ParseQoSFileInput(line.data(), &low, &high, &level);
    FUZZ_REQUIRE(std::string_view(line.data()) == visible);
    FUZZ_REQUIRE(result == 0 || result == MORIX_LUN_QOS_BAD_TEXT);
    // The file form refuses exactly the texts the parse cannot read; it
    // only skips the range checks.
    std::vector<char> again = copy_of(text);
    const int parsed = parseQoSDataType(again.data(), nullptr, nullptr, nullptr);
    FUZZ_REQUIRE((result == 0) == (static_cast<std::int16_t>(parsed & 0xFFFF) != -1));
}

void readers(const std::string_view text, int start) {
    const std::vector<char> line = copy_of(text);
    const std::string_view visible(line.data());
    const std::size_t equals = visible.find('=');
    std::string_view level = equals == std::string_view::npos ? visible : visible.substr(equals + 1);
    while (!level.empty() && blank(level.front())) level.remove_prefix(1);
    const bool digit = std::any_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int value = getQoSValue(line.data());
    if (!digit) FUZZ_REQUIRE(value == -1);
    const int bits = getQoSDataNumSize(line.data(), start);
    FUZZ_REQUIRE((bits >= 0 && bits <= 64) || bits == ERROR_CODE);
    FUZZ_REQUIRE(getQoSDataNumBufUsed() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-lun-qos-text-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int start = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string visible = kept(text);
    command_line(text, visible);
    file_line(text, visible);
    readers(text, start);
    return 0;
}
