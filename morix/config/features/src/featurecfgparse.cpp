// The template parser of the configuration-area data files: three keyword
// sets over the shared field walker, its width and value decoders as these
// files read them, and the areas' signature tests.
#include "featurecfg_internal.h"
#include "morix_boundary.h"

#include "morix/featurecfg.h"
#include "morix/logmessage.h"
#include "morix/utils.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace morix::featurecfg {

namespace {

namespace mt = morix::tables;

// Tried in this order; the first found in the line names it. "Subminor
// Version" lines hold "Minor Version" and are of the minor kind.
constexpr mt::Keyword kFeatureKeywords[] = {
    {FC_STR_CHECKSUM, FC_TYPE_CHECKSUM},
    {FC_STR_PERSONALITY_CONTROL, FC_TYPE_PERSONALITY_CTRL},
    {FC_STR_VENDOR_ID, FC_TYPE_VENDOR_ID},
    {FC_STR_DEVICE_ID, FC_TYPE_DEVICE_ID},
    {FC_STR_SIGNATURE, FC_TYPE_SIGNATURE_ID},
    {FC_STR_FILE_MINOR_VERSION, FC_TYPE_MINOR_VERSION},
    {FC_STR_FILE_UPDATE_VERSION, FC_TYPE_UPDATE_VERSION},
    {FC_STR_FILE_MAJOR_VERSION, FC_TYPE_MAJOR_VERSION},
    {FC_STR_FILE_SUBMINOR_VERSION, FC_TYPE_SUBMINOR_VERSION},
};

constexpr mt::Keyword kUserInfoKeywords[] = {
    {UI_STR_CHECKSUM, UI_TYPE_CHECKSUM},
    {UI_STR_VENDOR_ID, UI_TYPE_VENDOR_ID},
    {UI_STR_DEVICE_ID, UI_TYPE_DEVICE_ID},
    {UI_STR_SIGNATURE, UI_TYPE_SIGNATURE_ID},
    {UI_STR_FILE_MINOR_VERSION, UI_TYPE_MINOR_VERSION},
    {UI_STR_FILE_MAJOR_VERSION, UI_TYPE_MAJOR_VERSION},
    {UI_STR_FILE_SUBMINOR_VERSION, UI_TYPE_SUBMINOR_VERSION},
};

constexpr mt::Keyword kActiveKeywords[] = {
    {AC_STR_SIGNATURE, AC_TYPE_SIGNATURE_ID},          {AC_STR_CHECKSUM, AC_TYPE_CHECKSUM},
    {AC_STR_CONFIG_BIT_MASK, AC_TYPE_CONFIG_BIT_MASK}, {AC_STR_PORT_NUMBER, AC_TYPE_PORT_NUMBER},
    {AC_STR_MAX_BANDWIDTH, AC_TYPE_MAX_BANDWIDTH},     {AC_STR_MIN_BANDWIDTH, AC_TYPE_MIN_BANDWIDTH},
    {AC_STR_NPAR_VLAN_TAG, AC_TYPE_NPAR_VLAN_TAG},
};

// Values are hexadecimal and keywords match in any case; the three sets
// share one state.
constexpr mt::Dialect kFeature{kFeatureKeywords, std::size(kFeatureKeywords), 16, true, mt::Slot::feature_cfg};
constexpr mt::Dialect kUserInfo{kUserInfoKeywords, std::size(kUserInfoKeywords), 16, true, mt::Slot::feature_cfg};
constexpr mt::Dialect kActive{kActiveKeywords, std::size(kActiveKeywords), 16, true, mt::Slot::feature_cfg};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The leading decimal digits; none past 32 bits.
std::optional<std::uint32_t> decimal_maximum(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The type step's index as the parsers answer it; a type prefix beyond
// what the index holds leaves the line unknown.
std::int16_t typed_index(const mt::Dialect& dialect, char* line) {
    const int index = mt::type_line(dialect, line);
    if (index <= std::numeric_limits<std::int16_t>::max()) return static_cast<std::int16_t>(index);
    mt::state_of(dialect.slot).type_word = mt::kTypeUnknown;
    return 0;
}

int signature_is(const char* fn, std::uint32_t value, std::uint32_t expected) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: signature 0x%08X", fn, value);
    return value == expected ? 1 : 0;
}

}  // namespace

const mt::Dialect& feature_dialect() { return kFeature; }
const mt::Dialect& user_info_dialect() { return kUserInfo; }
const mt::Dialect& active_dialect() { return kActive; }

int num_width(const char* line, int index) {
    if (line == nullptr) return 0;
    const int close = mt::index_of(line, FC_STR_TYPE_END, 0);
    const int minus = mt::index_of(line, FC_DATA_FLAG_NUM, index < 0 ? 0 : index);
    // The maximum lies between the range's "-" and the bracket's end.
    if (minus < 0 || close < 0 || minus > close) return 0;
    int from = minus + 1;
    while (is_blank(line[from])) ++from;
    const std::string_view text(line + from, static_cast<std::size_t>(close - from));
    std::uint32_t maximum = 0;
    if (text.find('h') != std::string_view::npos) {
        maximum = mt::prefix_number(text.data(), text.size());
    } else if (const std::optional<std::uint32_t> decimal = decimal_maximum(text)) {
        maximum = *decimal;
    }
    int width = 0;
    for (; maximum != 0; maximum >>= 1) ++width;
    return width;
}

std::uint32_t decode_value(const char* line, int width, std::uint8_t carry, std::uint32_t carry_bits) {
    if (line == nullptr || std::strchr(line, FC_STR_DATA_START) != nullptr)
        return mt::convert_value(kFeature, line, width, carry, carry_bits);
    // A line without "=" is read from its start.
    const std::string from_start = std::string(1, FC_STR_DATA_START) + line;
    return mt::convert_value(kFeature, from_start.c_str(), width, carry, carry_bits);
}

}  // namespace morix::featurecfg

namespace fcfg = morix::featurecfg;

extern "C" {

int isWennaFeatureCfgSignature(uint32_t signature) {
    return fcfg::signature_is("isWennaFeatureCfgSignature", signature, fcfg::kFeatureSignature);
}
int isWennaUserInfoAreaSignature(uint32_t signature) {
    return fcfg::signature_is("isWennaUserInfoAreaSignature", signature, fcfg::kUserInfoSignature);
}
int isWennaActiveConfigAreaSignature(uint32_t signature) {
    return fcfg::signature_is("isWennaActiveConfigAreaSignature", signature, fcfg::kActiveSignature);
}

int16_t parseFeatureCfgDataType(char* line) { return fcfg::typed_index(fcfg::feature_dialect(), line); }
int16_t parseUserInfoDataType(char* line) { return fcfg::typed_index(fcfg::user_info_dialect(), line); }
int16_t parseActiveCfgDataType(char* line) { return fcfg::typed_index(fcfg::active_dialect(), line); }

uint16_t getFeatureCfgDataType(void) {
    return static_cast<uint16_t>(morix::tables::state_of(morix::tables::Slot::feature_cfg).type_word);
}

int32_t getFeatureCfgDataNumSize(const char* line, int index) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int32_t>>(
        [&]() -> int32_t { return fcfg::num_width(line, index); });
}

int16_t getFeatureCfgDataNumBufSize(const char* line, int width, uint8_t carry, int32_t carryBits) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int16_t>>([&]() -> int16_t {
        // A negative count carries nothing.
        const std::uint32_t bits = carryBits > 0 ? static_cast<std::uint32_t>(carryBits) : 0u;
        const std::uint32_t count = fcfg::decode_value(line, width, carry, bits);
        return count == morix::tables::kConversionError ? int16_t{-1} : static_cast<int16_t>(count);
    });
}

int32_t getFeatureCfgDataNumBufUsed(void) {
    return static_cast<int32_t>(morix::tables::state_of(morix::tables::Slot::feature_cfg).bits_used);
}

void getFeatureCfgDataNum(uint8_t* out) {
    const morix::tables::SlotState& st = morix::tables::state_of(morix::tables::Slot::feature_cfg);
    if (out != nullptr) std::memcpy(out, st.value, st.value_size);
}

}  // extern "C"
