// The core stand-in's parameter descriptors (HBAParam) over the firmware
// initialisation block: where each parameter lives in the block, its value
// type and change kind, and the validate, apply and read operations.
#include "core.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace iscsi_standin::core {
namespace {

// The order matters: described_ifw tests for an address with kind >= address4, so a new
// non-address kind must go before address4.
enum class Kind { flag, number, address4, address6 };

// A row's index in kParams sets its place in the block, while position is its index in HBAParam.
// They differ: TCP_DHCP is row 1 but position 52.
struct ParamRow {
    const char* keyword;
    // Must be unique, since fill_descriptors writes each row to its position and a later row would
    // overwrite an earlier one.
    std::size_t position;  // in HBAParam
    Kind kind;
    std::uint32_t change_kind;  // 1: the port needs a reset for it
    // Read only for numbers; flags and addresses carry 0 here.
    std::uint32_t max;          // the largest number validate accepts
};

// Every parameter the core keeps: the network settings first, then the
// iSCSI protocol and TCP settings.
constexpr ParamRow kParams[] = {
    {"ENABLE_IPV4", 71, Kind::flag, 1, 0},
    {"TCP_DHCP", 52, Kind::flag, 1, 0},
    {"IPADDR", 62, Kind::address4, 1, 0},
    {"SUBNET", 63, Kind::address4, 1, 0},
    {"GATEWAY", 64, Kind::address4, 1, 0},
    {"IP_VLAN_ENABLE", 20, Kind::flag, 1, 0},
    {"IP_VLAN_U_PRIORITY", 21, Kind::number, 1, 7},
    {"IP_VLAN_ID", 23, Kind::number, 1, 4095},
    {"ENABLE_IPV6", 72, Kind::flag, 1, 0},
    {"LOC_LINK_AUTO", 73, Kind::flag, 1, 0},
    {"IPv6AD_LLINK", 76, Kind::address6, 1, 0},
    {"ROUTABLE_AUTO", 74, Kind::flag, 1, 0},
    {"IPv6AD_ROUTABLE0", 77, Kind::address6, 1, 0},
    {"IPv6AD_ROUTABLE1", 78, Kind::address6, 1, 0},
    {"DEFAULT_IPv6_ROUTER", 81, Kind::address6, 1, 0},
    {"IPV6_VLAN_ENABLE", 96, Kind::flag, 1, 0},
    {"IPV6_VLAN_UPRIORITY", 95, Kind::number, 1, 7},
    {"IPV6_VLAN_ID", 94, Kind::number, 1, 4095},
    {"ISCSI_FORCE_NEG_KEYS", 27, Kind::flag, 2, 0},
    {"ISCSI_HEADER_DIGESTS", 29, Kind::flag, 2, 0},
    {"ISCSI_DATA_DIGESTS", 30, Kind::flag, 2, 0},
    {"ISCSI_IMMEDIATE_DATA", 31, Kind::flag, 2, 0},
    {"ISCSI_INITIAL_R2T", 32, Kind::flag, 2, 0},
    {"ISCSI_SNACK", 37, Kind::flag, 2, 0},
    {"ISCSI_DISCOVERY_LOGOUT", 38, Kind::flag, 2, 0},
    {"ISCSI_STRICT_LOGIN", 39, Kind::flag, 2, 0},
    {"ISCSI_ERR_REC_LEVEL", 40, Kind::number, 2, 2},
    {"FIRSTBURSTLEN", 17, Kind::number, 2, 0xFFFFFF},
    {"MAXBURSTLEN", 44, Kind::number, 2, 0xFFFFFF},
    {"EXETHROTTLE", 16, Kind::number, 2, 0xFFFF},
    {"KEEPALIVETO", 41, Kind::number, 2, 0xFFFF},
    {"MAXOUTSTANDINGR2T", 45, Kind::number, 2, 0xFFFF},
    {"FW_ZIO_ENABLE_MODE", 9, Kind::flag, 2, 0},
    {"ZINTO", 69, Kind::number, 2, 0xFF},
    {"AFW_SERZ_TASK_MANAGEMENT", 13, Kind::flag, 2, 0},
    {"AFW_DEVICE_TIMEOUTS", 10, Kind::flag, 2, 0},
    {"AFW_AUTOCONNECT", 12, Kind::flag, 2, 0},
    {"LARGE_FRAMES", 14, Kind::flag, 2, 0},
    {"AFW_DELAYED_ACK", 11, Kind::flag, 2, 0},
    {"TCP_NAGLE", 55, Kind::flag, 2, 0},
    {"IP_ARP_REDIRECT", 19, Kind::flag, 2, 0},
    {"TCP_TIMESTAMP", 57, Kind::flag, 2, 0},
    {"IP_TOS_ENABLE", 26, Kind::flag, 2, 0},
    {"TCP_WINDOWSCALE_DISABLE", 58, Kind::flag, 2, 0},
    {"TASK_MNGMT_TIMEOUT", 70, Kind::number, 2, 0xFFFF},
    {"TCP_WINDOWSCALE", 59, Kind::number, 2, 14},
    {"IPV4TOS", 82, Kind::number, 2, 0xFF},
    {"PAR_K4X_TCP_Max_Window_Size", 115, Kind::number, 2, 0xFFFFFF},
    {"IPV4TTL", 83, Kind::number, 2, 0xFF},
};
// Sizes the offset table and the set of generated operations, so a new row needs no other
// registration.
constexpr std::size_t kParamCount = std::size(kParams);

// Bytes a value takes in the settings block, which for IPv4 addresses is less than the 16 that
// FW_GetMem gives.
constexpr std::size_t width_of(Kind kind) {
    switch (kind) {
    case Kind::flag: return 1;
    case Kind::number: return 4;
    case Kind::address4: return 4;
    case Kind::address6: return 16;
    }
    return 0;
}

// Where each parameter lives in the block: the IPv4 address at its fixed
// place, the others one after another from byte 32.
constexpr std::array<std::size_t, kParamCount> kOffsets = [] {
    // Offsets follow row order. Inserting or reordering rows shifts them, and a block saved
    // earlier would still pass port_ifw's size test but be read at the wrong places.
    std::array<std::size_t, kParamCount> out{};
    // Packed without padding: ENABLE_IPV4 at 32, TCP_DHCP at 33, SUBNET at 34, GATEWAY at 38.
    // Numbers can thus be unaligned and are accessed through get32 and put32.
    std::size_t next = 32;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        // The fixed address takes no room in the packed run, so next does not advance.
        if (std::string_view(kParams[i].keyword) == "IPADDR") {
            out[i] = VEXA_IFW_IPV4_ADDRESS;
            continue;
        }
        out[i] = next;
        next += width_of(kParams[i].kind);
    }
    return out;
}();
// The 4 is the width of the last row, a number. If an IPv6 address became the last row, this check
// would have to allow 16.
static_assert(kOffsets.back() + 4 <= VEXA_IFW_TCP_OPTIONS, "the parameters stay before the TCP options word");

constexpr std::size_t kFirmwareByte = 4;

// An exact, case-sensitive match. The result indexes kParams and kOffsets, not HBAParam.
std::optional<std::size_t> row_of(std::string_view keyword) {
    for (std::size_t i = 0; i < kParamCount; ++i)
        if (kParams[i].keyword == keyword) return i;
    return std::nullopt;
}

// Meant for flags and numbers: for an address it would return just the first four bytes as a
// number.
std::uint32_t load(std::span<const std::uint8_t> ifw, std::size_t row) {
    const std::size_t at = kOffsets[row];
    return kParams[row].kind == Kind::flag ? ifw[at] : get32(ifw, at);
}

// The TCP options word the firmware derives from its switches.
void refresh_tcp_options(Bytes ifw) {
    // Rebuilt from zero each time, so a switch turned off also loses its bit. Nagle and DHCP alone
    // give 0x1 | 0x8 = 0x9.
    std::uint16_t word = 0;
    const std::pair<const char*, std::uint16_t> bits[] = {
        {"TCP_NAGLE", 0x1}, {"TCP_TIMESTAMP", 0x2}, {"TCP_WINDOWSCALE_DISABLE", 0x4}, {"TCP_DHCP", 0x8}};
    for (const auto& [keyword, bit] : bits)
        if (ifw_value(ifw, keyword) != 0) word |= bit;
    put16(ifw, VEXA_IFW_TCP_OPTIONS, word);
}

bool store_address(Bytes ifw, std::size_t row, const std::string& text) {
    // Parsed into a temporary of IPv6 size, so text that does not parse, or is of the other
    // family, leaves the block untouched.
    std::array<std::uint8_t, 16> bytes{};
    const bool v4 = kParams[row].kind == Kind::address4;
    if (::inet_pton(v4 ? AF_INET : AF_INET6, text.c_str(), bytes.data()) != 1) return false;
    std::copy_n(bytes.begin(), width_of(kParams[row].kind), ifw.begin() + kOffsets[row]);
    return true;
}

// Builds the block from the host's description. An unknown keyword or a text given for a
// non-address is reported and dropped, and the rest is still stored.
std::vector<std::uint8_t> described_ifw(const bksim::IscsiFunction& f) {
    std::vector<std::uint8_t> ifw(kIfwSize, 0);
    // Combines a fixed bit with the slot: slot 2 gives 0x40 | 2 = 0x42.
    put8(ifw, kFirmwareByte, static_cast<std::uint8_t>(0x40 | f.slot));
    for (const auto& [keyword, value] : f.params) {
        const auto row = row_of(keyword);
        bool stored = false;
        if (row && std::holds_alternative<std::string>(value))
            stored = kParams[*row].kind >= Kind::address4 && store_address(ifw, *row, std::get<std::string>(value));
        else if (row && kParams[*row].kind == Kind::flag)
            stored = (put8(ifw, kOffsets[*row], static_cast<std::uint8_t>(std::get<std::uint64_t>(value))), true);
        else if (row && kParams[*row].kind == Kind::number)
            stored = (put32(ifw, kOffsets[*row], static_cast<std::uint32_t>(std::get<std::uint64_t>(value))), true);
        if (!stored) std::fprintf(stderr, "iSCSI core stand-in: slot %u: parameter %s not kept\n", f.slot, keyword.c_str());
    }
    // Must follow the loop, because the word depends on four switches that may be stored in any
    // order.
    refresh_tcp_options(ifw);
    return ifw;
}

// The descriptors' operations, one instantiation per row.
template <std::size_t Row>
int32_t validate_param() {
    const ParamRow& p = kParams[Row];
    if (const auto injected = bksim::iscsi_call(std::string("validate ") + p.keyword, std::nullopt)) return 1;
    // The caller sets Value to a buffer of the parameter's type before validating. It belongs to
    // the descriptor, not to an HBA.
    const void* value = HBAParam[p.position].Value;
    if (value == nullptr) return 1;
    // Callers give flags as 1 for on and 2 for off. A zeroed buffer from FW_GetMem therefore fails
    // until a choice is written to it.
    if (p.kind == Kind::flag) {
        const std::uint8_t v = *static_cast<const std::uint8_t*>(value);
        return v == 1 || v == 2 ? 0 : 1;
    }
    // Zero is accepted for every number. For IP_VLAN_ID, 4095 passes and 4096 fails.
    if (p.kind == Kind::number) return get32({static_cast<const std::uint8_t*>(value), 4}, 0) <= p.max ? 0 : 1;
    return 0;
}

template <std::size_t Row>
int32_t apply_param(uint8_t* operand, void*) {
    const ParamRow& p = kParams[Row];
    // The operand selects the HBA, while the new value comes from the shared descriptor. The
    // block's change word, which HBA_SavePort reads, is not touched here.
    Hba* hba = hba_of_operand(operand);
    const void* value = HBAParam[p.position].Value;
    if (hba == nullptr || value == nullptr) return 1;
    const auto* v = static_cast<const std::uint8_t*>(value);
    // The journal takes a single number, so addresses are shown as 0.
    const std::uint64_t shown = p.kind == Kind::flag ? *v : p.kind == Kind::number ? get32({v, 4}, 0) : 0;
    // Comes before any write, so a failed apply leaves the block as it was.
    if (bksim::iscsi_call(std::string("apply ") + p.keyword, hba->slot, shown)) return 1;
    const Bytes ifw(hba->ifw);
    // Converts the caller's 1 or 2 to the stored 1 or 0. Validation is not repeated here, so any
    // value other than 1 is stored as off.
    if (p.kind == Kind::flag)
        put8(ifw, kOffsets[Row], *v == 1 ? 1 : 0);
    else
        std::copy_n(v, width_of(p.kind), ifw.begin() + kOffsets[Row]);
    // The changed parameter may be one of the four switches behind the TCP options word.
    refresh_tcp_options(ifw);
    return 0;
}

template <std::size_t Row>
uint32_t read_param(uint8_t* operand, char* text) {
    const ParamRow& p = kParams[Row];
    Hba* hba = hba_of_operand(operand);
    if (hba == nullptr) return 0;
    // A failed read gives nothing: no value, an empty text.
    if (bksim::iscsi_call(std::string("read ") + p.keyword, hba->slot)) return 0;
    const std::span<const std::uint8_t> ifw(hba->ifw);
    // Flags and numbers come back as the result and leave text alone. Addresses go to text and
    // return 0, so 0 does not tell a failure from a success.
    if (p.kind == Kind::flag || p.kind == Kind::number) return load(ifw, Row);
    if (text != nullptr) {
        char formatted[INET6_ADDRSTRLEN] = {};
        if (p.kind == Kind::address4)
            std::snprintf(formatted, sizeof formatted, "%u.%u.%u.%u", ifw[kOffsets[Row]], ifw[kOffsets[Row] + 1],
                          ifw[kOffsets[Row] + 2], ifw[kOffsets[Row] + 3]);
        else
            ::inet_ntop(AF_INET6, ifw.data() + kOffsets[Row], formatted, sizeof formatted);
        // The caller's buffer must hold 256 bytes, whatever the length of the address.
        std::snprintf(text, 256, "%s", formatted);
    }
    return 0;
}

// Both address kinds share one value type, so the row's own kind decides whether 4 or 16 bytes are
// copied.
constexpr std::uint32_t value_type_of(Kind kind) {
    switch (kind) {
    case Kind::flag: return VEXA_VALUE_FLAG;
    case Kind::number: return VEXA_VALUE_NUMBER;
    default: return VEXA_VALUE_ADDRESS;
    }
}

// Expands to one set of assignments per row. The operations get no row argument, so each row needs
// its own instantiations with the row number built in.
template <std::size_t... Rows>
void fill_descriptors(std::index_sequence<Rows...>) {
    ((HBAParam[kParams[Rows].position].ValueType = value_type_of(kParams[Rows].kind),
      HBAParam[kParams[Rows].position].ChangeKind = kParams[Rows].change_kind,
      HBAParam[kParams[Rows].position].Validate = &validate_param<Rows>,
      HBAParam[kParams[Rows].position].Apply = &apply_param<Rows>,
      HBAParam[kParams[Rows].position].Read = &read_param<Rows>,
      std::snprintf(HBAParam[kParams[Rows].position].Keyword, sizeof HBAParam[0].Keyword, "%s", kParams[Rows].keyword)),
     ...);
}

// The descriptors are filled before anything can use them.
[[maybe_unused]] const bool kDescriptorsFilled = [] {
    // Runs during static initialisation, so no set-up call is needed before the descriptors are
    // used.
    fill_descriptors(std::make_index_sequence<kParamCount>{});
    return true;
}();

}  // namespace

std::vector<std::uint8_t> port_ifw(const bksim::IscsiFunction& f) {
    // A saved block is taken whole, including its TCP options word, but only at exactly kIfwSize
    // bytes; otherwise the description is used.
    if (auto saved = bksim::iscsi_saved(f.slot, "ifw"); saved && saved->size() == kIfwSize) return *saved;
    return described_ifw(f);
}

std::uint32_t ifw_value(std::span<const std::uint8_t> ifw, std::string_view keyword) {
    const auto row = row_of(keyword);
    // An unknown keyword reads as 0, the same as a flag that is off, so a misspelt one goes
    // unnoticed.
    return row ? load(ifw, *row) : 0;
}

}  // namespace iscsi_standin::core

extern "C" {

// One table serves all HBAs: set Value, call Validate, then call Apply with the operand of the HBA
// to change. Positions that no row names are not filled.
HBA_PARAM HBAParam[VEXA_PARAM_COUNT];

int32_t FW_GetMem(void** value, uint32_t valueType) {
    if (value == nullptr) return 1;
    // Gives 1 byte for a flag, 16 for either kind of address and 4 for anything else. The memory
    // is zeroed and comes from calloc, so it is released with free.
    const std::size_t size = valueType == VEXA_VALUE_FLAG ? 1 : valueType == VEXA_VALUE_ADDRESS ? 16 : 4;
    *value = std::calloc(1, size);
    return *value == nullptr ? 1 : 0;
}

int32_t IPaddToStr(const uint8_t* address, char* text, int32_t family) {
    if (address == nullptr || text == nullptr) return 1;
    // Family 4 reads 4 bytes; every other value is taken as IPv6 and reads 16. In both cases text
    // must have room for 256 bytes.
    if (family == 4) {
        std::snprintf(text, 256, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
        return 0;
    }
    char formatted[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, address, formatted, sizeof formatted) == nullptr) return 1;
    std::snprintf(text, 256, "%s", formatted);
    return 0;
}

}  // extern "C"
