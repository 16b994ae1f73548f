// Fibre Channel common-transport requests to the name server and the fabric
// configuration server through the SNIA HBA API, and the decoders of their
// replies.
#include "ct_internal.h"

#include "ct_transport.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// Builds common-transport requests, passes them to the HBA library and hands replies back decoded,
// logged or as a raw block. An entry point that sends picks a row of the request table;
// send_request puts the header in front of the payload, send makes the HBA call, and exchange
// passes on accepted replies only. The decoders need nothing but the reply bytes and cut announced
// counts down to what those bytes can hold. gHbaApiVersion is shared state read on each send: 2
// selects the V2 pass-through, another value the older call.
int gHbaApiVersion = 2;
}

namespace morix::ct {

namespace {

// Offsets count from the start of the whole reply, header included, so decoders must be given the
// reply uncut. A counted list has its 32-bit count at 16 and its first entry straight after it at
// 20.
constexpr size_t kEntriesOffset = 20;
constexpr size_t kCountOffset = 16;
constexpr size_t kNames12Entry = 12;
// One length byte followed by 254 bytes of text, a fixed size however short the address is.
constexpr size_t kGmalEntry = 255;
constexpr size_t kNameListEntry = 16;
// Bounds decode_name_list, whose replies carry no count, when no entry is marked as the last.
constexpr size_t kNameListMax = 64;
constexpr size_t kFtrCountOffset = 44;
constexpr size_t kFtrPathsOffset = 48;
constexpr size_t kFtrPathSize = 36;

// How many of `announced` entries of `entrySize` bytes from `first` fit.
uint32_t fitting(std::span<const uint8_t> reply, size_t first, size_t entrySize, uint32_t announced) {
    // Must come before the subtraction, which is unsigned and would wrap to a huge room for a
    // reply shorter than `first`.
    if (reply.size() < first) return 0;
    // The division drops a cut-off last entry: 70 bytes with entries of 12 from offset 20 leave 50
    // / 12 = 4 entries.
    const size_t room = (reply.size() - first) / entrySize;
    return static_cast<uint32_t>(std::min<size_t>(announced, room));
}

// Does no bounds check: the caller must know that a whole Wwn fits at `offset`. The decoders here
// ensure it with fixed-size entries or a size test.
Wwn wwn_at(std::span<const uint8_t> bytes, size_t offset) {
    Wwn w{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), w.size(), w.begin());
    return w;
}

// Shared loop of the decoders whose reply announces a count; `one` turns a single entry into a T.
// A reply too short to hold the count gives an empty result with the default `dropped`, so it
// looks the same as a list of no entries.
template <class T, class F>
Decoded<T> decode_counted(std::span<const uint8_t> reply, size_t countOffset, size_t first, size_t entrySize, F&& one) {
    Decoded<T> out;
    if (reply.size() < countOffset + 4) return out;
    const uint32_t announced = be32(reply, countOffset);
    const uint32_t n = fitting(reply, first, entrySize, announced);
    // Cannot wrap, since fitting returns at most `announced`. With 5 announced and room for 4,
    // four entries are decoded and dropped is 1.
    out.dropped = announced - n;
    // Reserves by the clamped count; a corrupt announced value would otherwise ask for memory far
    // beyond the reply's size.
    out.entries.reserve(n);
    // Each callback gets a span of exactly entrySize bytes, which is what lets it read fixed
    // offsets without checks of its own.
    for (uint32_t i = 0; i < n; ++i) out.entries.push_back(one(reply.subspan(first + i * entrySize, entrySize)));
    return out;
}

}  // namespace

// Reads past the end yield 0, so a caller that must tell a missing field from a zero one has to
// test the size first, as decode_counted does.
uint32_t be32(std::span<const uint8_t> bytes, size_t offset) {
    if (bytes.size() < offset + 4) return 0;
    return brenik::be::load32(bytes.data() + offset);
}

// Takes the big-endian code from bytes 8 and 9, the place where put_header writes the command code
// of a request. A reply under 10 bytes gives 0.
uint16_t response_code(std::span<const uint8_t> reply) {
    if (reply.size() < 10) return 0;
    return static_cast<uint16_t>(reply[8] << 8 | reply[9]);
}

bool is_accept(std::span<const uint8_t> reply) { return response_code(reply) == CT_ACCEPT; }

Decoded<Wwn> decode_names12(std::span<const uint8_t> reply) {
    return decode_counted<Wwn>(reply, kCountOffset, kEntriesOffset, kNames12Entry,
                               [](std::span<const uint8_t> e) { return wwn_at(e, 0); });
}

Decoded<MgmtAddress> decode_gmal(std::span<const uint8_t> reply) {
    return decode_counted<MgmtAddress>(reply, kCountOffset, kEntriesOffset, kGmalEntry, [](std::span<const uint8_t> e) {
        MgmtAddress a;
        a.length = e[0];
        // Copies the full width of `text` whatever the length byte says, so readers need `length`
        // to find the end. `text` must stay within the 254 bytes that follow the length byte.
        std::copy_n(e.begin() + 1, a.text.size(), a.text.begin());
        return a;
    });
}

Decoded<PortListEntry> decode_port_list(std::span<const uint8_t> reply) {
    return decode_counted<PortListEntry>(reply, kCountOffset, kEntriesOffset, kNames12Entry,
                                         [](std::span<const uint8_t> e) {
                                             PortListEntry p;
                                             // The name fills bytes 0 to 7 and byte 8 is skipped.
                                             // The three codes after it are the kind that the
                                             // printInterconnectElement functions for module, TX
                                             // and port type turn into text.
                                             p.name = wwn_at(e, 0);
                                             p.moduleType = e[9];
                                             p.txType = e[10];
                                             p.portType = e[11];
                                             return p;
                                         });
}

// Walks 16-byte entries that have a flag byte first and the name at offset 8, until an entry is
// flagged as last, the bytes run out or kNameListMax is reached. Entry 2, for example, starts at
// 16 + 2 * 16 = 48 and its name at 56.
std::vector<Wwn> decode_name_list(std::span<const uint8_t> reply) {
    std::vector<Wwn> names;
    for (size_t i = 0; i < kNameListMax; ++i) {
        const size_t at = kCountOffset + i * kNameListEntry;
        if (reply.size() < at + kNameListEntry) break;
        names.push_back(wwn_at(reply, at + 8));
        // Tested after the push because the flagged entry carries a name too; testing first would
        // lose the last name.
        if ((reply[at] & 0x80) != 0) break;
    }
    return names;
}

Decoded<PathRecord> decode_ftr_paths(std::span<const uint8_t> reply) {
    return decode_counted<PathRecord>(reply, kFtrCountOffset, kFtrPathsOffset, kFtrPathSize,
                                      [](std::span<const uint8_t> r) {
                                          // The 36 bytes of a record split into switch name at 0,
                                          // domain id at 8, ingress name at 12 and number at 20,
                                          // egress name at 24 and number at 32. A change to one
                                          // offset moves those after it and must agree with
                                          // kFtrPathSize.
                                          PathRecord p;
                                          p.switchWwn = wwn_at(r, 0);
                                          std::copy_n(r.begin() + 8, 4, p.domainId.begin());
                                          p.ingressName = wwn_at(r, 12);
                                          p.ingressNumber = be32(r, 20);
                                          p.egressName = wwn_at(r, 24);
                                          p.egressNumber = be32(r, 32);
                                          return p;
                                      });
}

// Unlike be32 this has no length check: the caller must provide four writable bytes at `offset`.
void put_be32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    brenik::be::store32(bytes.data() + offset, value);
}

// Fills the header in place; `request` must hold at least CT_HEADER_SIZE bytes. They are zeroed
// first, so the fields not set here go out as 0 even from a reused buffer.
void put_header(std::span<uint8_t> request, uint8_t gsType, uint8_t gsSubtype, uint16_t code, uint32_t responseSize) {
    std::fill_n(request.begin(), CT_HEADER_SIZE, uint8_t{0});
    request[0] = 1;
    request[4] = gsType;
    request[5] = gsSubtype;
    request[8] = static_cast<uint8_t>(code >> 8);
    request[9] = static_cast<uint8_t>(code);
    // The header states the reply room in 4-byte words without the header itself. With a 16-byte
    // header, a responseSize of 144 gives 128 / 4 = 32, stored as 0x00 0x20. The test keeps a
    // smaller responseSize from wrapping, and only the low 16 bits are stored.
    const uint32_t words = responseSize >= CT_HEADER_SIZE ? (responseSize - CT_HEADER_SIZE) / 4 : 0;
    request[10] = static_cast<uint8_t>(words >> 8);
    request[11] = static_cast<uint8_t>(words);
}

std::optional<HBA_PORTATTRIBUTES> port0_attributes(HBA_HANDLE handle, const char* name) {
    HBA_PORTATTRIBUTES attributes{};
    const HBA_STATUS status = HBA_GetAdapterPortAttributes(handle, 0, &attributes);
    if (status != HBA_STATUS_OK) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s - HBA_GetAdapterPortAttributes Status Error %x", name, status);
        return std::nullopt;
    }
    return attributes;
}

// Makes one pass-through call and returns the reply for a good HBA status, even if the reply
// itself is a reject. `status` may be null; it is left untouched when the function gives up before
// the call, so callers should preset it.
std::optional<Reply> send(HBA_HANDLE handle, std::span<const uint8_t> request, uint32_t capacity, const char* name,
                          HBA_STATUS* status) {
    Reply reply;
    // The zeroed block matters: exchange inspects it up to its full capacity, and bytes the HBA
    // library did not write must read as 0.
    reply.buffer.reset(static_cast<uint8_t*>(CoreZMalloc(capacity)));
    if (!reply.buffer) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Memory Allocation failed.", name);
        return std::nullopt;
    }
    reply.capacity = capacity;
    // The HBA calls take a pointer to non-const request data, so they get a private copy and the
    // caller's bytes stay as they are.
    std::vector<uint8_t> copy(request.begin(), request.end());
    HBA_STATUS rc = HBA_STATUS_ERROR;
    if (gHbaApiVersion == 2) {
        // The V2 call names the sending port by its WWN, which costs an attribute query on each
        // send. If that fails, nothing is sent and the reply block is released on return.
        const auto attributes = port0_attributes(handle, name);
        if (!attributes) return std::nullopt;
        HBA_UINT32 size = capacity;
        rc = HBA_SendCTPassThruV2(handle, attributes->PortWWN, copy.data(), static_cast<HBA_UINT32>(copy.size()),
                                  reply.buffer.get(), &size);
        // `size` goes in as the room available and comes back as the library's figure; the clamp
        // keeps length inside the block if that figure is larger.
        reply.length = std::min<uint32_t>(size, capacity);
    } else {
        rc =
            HBA_SendCTPassThru(handle, copy.data(), static_cast<HBA_UINT32>(copy.size()), reply.buffer.get(), capacity);
        // The older call reports no reply size, so the whole capacity counts as the length and the
        // tail may be just the zero fill.
        reply.length = capacity;
    }
    // Stored before the check so that the caller also learns the status of a failed call.
    if (status != nullptr) *status = rc;
    if (rc != HBA_STATUS_OK) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s - Status Error %x", name, rc);
        return std::nullopt;
    }
    return reply;
}

uint32_t draw_token() {
    std::srand(static_cast<unsigned>(brenik::timeseam::now()));
    // The remainder keeps the token within 0 to 65535, so it fits in 16 bits.
    return static_cast<uint32_t>(std::rand()) % 65536u;
}

}  // namespace morix::ct

namespace {

using namespace morix::ct;

// One row of the request table.
struct Request {
    // Used as the prefix of the log messages for this request, so a change here changes the log
    // text.
    const char* name;
    uint8_t gsType;
    uint8_t gsSubtype;
    uint16_t code;
    // Serves twice: as the size of the block that send allocates and as the source of the word
    // count in the header, which keeps the two in agreement.
    uint32_t responseSize;
};

constexpr Request kGftId{"GetFC_4_Types", kDirectoryService, kNameServer, 0x0117, 48};
constexpr Request kGidPn{"GetPortIDFromPortName", kDirectoryService, kNameServer, 0x0121, 20};
constexpr Request kGffIdPort{"GetPortFC_4_Feautures", kDirectoryService, kNameServer, 0x011F, 144};
// Same command as kGffIdPort; the rows differ only in the name that appears in the log.
constexpr Request kGffId{"GetFC_4_Feautures", kDirectoryService, kNameServer, 0x011F, 144};
constexpr Request kGpnFt{"GetPortNames", kDirectoryService, kNameServer, 0x0172, CT_GPN_FT_RESPONSE_SIZE};
constexpr Request kGnnFt{"GetNodeNames", kDirectoryService, kNameServer, 0x0173, CT_GPN_FT_RESPONSE_SIZE};
constexpr Request kGiel{"GetInterconnectElementList", kManagementService, kConfigurationServer, 0x0101,
                        CT_GIEL_RESPONSE_SIZE};
constexpr Request kGiet{"GetInterconnectElementType", kManagementService, kConfigurationServer, 0x0111, 20};
constexpr Request kGdid{"GetInterconnectElementDomainID", kManagementService, kConfigurationServer, 0x0112, 20};
constexpr Request kGmid{"GetInterconnectElementManagementAddress", kManagementService, kConfigurationServer, 0x0113,
                        20};
constexpr Request kGfn{"GetInterconnectElementFabricName", kManagementService, kConfigurationServer, 0x0114, 24};
constexpr Request kGmal{"GetInterconnectElementManagementAddressList", kManagementService, kConfigurationServer, 0x0116,
                        CT_GMAL_RESPONSE_SIZE};
constexpr Request kPortList{"GetInterconnectElementPortType", kManagementService, kConfigurationServer, 0x0118,
                            CT_PORT_LIST_RESPONSE_SIZE};
constexpr Request kGppn{"GetInterconnectElementPhyscalPortNumber", kManagementService, kConfigurationServer, 0x0122,
                        20};
constexpr Request kGapnl{"GetInterconnectElementAttachedPorts", kManagementService, kConfigurationServer, 0x0124,
                         CT_PORT_LIST_RESPONSE_SIZE};
constexpr Request kGps{"GetInterconnectElementPortState", kManagementService, kConfigurationServer, 0x0126, 24};
constexpr Request kGpsc{"GetInterconnectElementPortSpeedCap", kManagementService, kConfigurationServer, 0x0127, 20};

// Sends `r` with `payload` after the header; a reply whatever its answer.
std::optional<Reply> send_request(HBA_HANDLE handle, const Request& r, std::span<const uint8_t> payload,
                                  HBA_STATUS* status) {
    std::array<uint8_t, CT_HEADER_SIZE> header{};
    put_header(header, r.gsType, r.gsSubtype, r.code, r.responseSize);
    std::vector<uint8_t> request(header.begin(), header.end());
    request.insert(request.end(), payload.begin(), payload.end());
    return send(handle, request, r.responseSize, r.name, status);
}

// Logs a reply that is not an accept; true when it is one.
bool accepted(const Request& r, std::span<const uint8_t> bytes) {
    if (is_accept(bytes)) return true;
    // The reason code is byte 13; a reply too short to have it is logged with reason 0.
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s Command Response 0x%x - Reason Code %x", r.name, response_code(bytes),
                   bytes.size() > 13 ? bytes[13] : 0);
    return false;
}

// An accept is returned, a reject logged and dropped.
std::optional<Reply> exchange(HBA_HANDLE handle, const Request& r, std::span<const uint8_t> payload,
                              HBA_STATUS* status = nullptr) {
    auto reply = send_request(handle, r, payload, status);
    if (!reply) return std::nullopt;
    // Looks at the full capacity and not the reported length, which works because send zeroed the
    // block.
    if (!accepted(r, std::span<const uint8_t>(reply->buffer.get(), reply->capacity))) return std::nullopt;
    return reply;
}

// Sends the 8 bytes at `name` as payload and gives the raw block away: after release the caller
// owns it and must free it. The length is lost with it, so the caller has to rely on the row's
// responseSize. Null covers a null name, a failed send and a reject alike.
uint8_t* named_request(HBA_HANDLE handle, const Request& r, const uint8_t* name) {
    if (name == nullptr) return nullptr;
    auto reply = exchange(handle, r, std::span<const uint8_t>(name, 8));
    return reply ? reply->release() : nullptr;
}

// Reserved byte and a 3-byte port id, from the SNIA port id: the 24-bit
// domain << 16 | area << 8 | AL_PA.
std::array<uint8_t, 4> port_id_payload(HBA_UINT32 portFcId) {
    std::array<uint8_t, 4> payload{};
    // The mask clears the reserved top byte. Domain 1, area 2 and AL_PA 3 make 0x010203, sent as
    // 00 01 02 03.
    put_be32(payload, 0, portFcId & 0xFFFFFF);
    return payload;
}

// The FC-4 requests that only log their answer: 0 when sent, else the
// status (-1 when nothing could be sent at all).
int logged_request(HBA_HANDLE handle, const Request& r) {
    const auto attributes = port0_attributes(handle, r.name);
    if (!attributes) return -1;
    const auto payload = port_id_payload(attributes->PortFcId);
    // Preset because send leaves it alone when it stops before the HBA call; the caller then gets
    // HBA_STATUS_ERROR and not a stray value.
    HBA_STATUS status = HBA_STATUS_ERROR;
    auto reply = send_request(handle, r, payload, &status);
    if (!reply) return status == HBA_STATUS_OK ? -1 : static_cast<int>(status);
    // The result is ignored on purpose of the return value: a reject is logged, its bytes are
    // dumped all the same, and 0 still means that the request was sent.
    accepted(r, std::span<const uint8_t>(reply->buffer.get(), reply->capacity));
    PrintBuffer(reply->buffer.get(), reply->length);
    return 0;
}

// Logs a numbered list of the names found and, if `selected` is not null, waits on standard input
// for a choice. `selected` must have room for 8 bytes. The return value speaks only of the
// sending: 0 also follows an invalid choice, which leaves `selected` unchanged.
int name_list(HBA_HANDLE handle, const Request& r, uint8_t* selected, const char* prompt, const char* entered) {
    static constexpr std::array<uint8_t, 4> kWholeFabricScsi{0, 0, 0, 8};
    HBA_STATUS status = HBA_STATUS_ERROR;
    auto reply = send_request(handle, r, kWholeFabricScsi, &status);
    if (!reply) return status == HBA_STATUS_OK ? -1 : static_cast<int>(status);
    const auto bytes = reply->bytes();
    accepted(r, bytes);
    const auto names = decode_name_list(bytes);
    for (size_t i = 0; i < names.size(); ++i) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%d:\t", static_cast<int>(i + 1));
        PrintWWN(names[i].data());
    }
    if (selected == nullptr) return 0;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", prompt);
    unsigned choice = 0;
    // Choices count from 1 like the logged list, hence the - 1 below. The lower bound rejects 0,
    // which would wrap the index, and an empty list rejects every number.
    if (std::scanf("%u", &choice) == 1 && choice >= 1 && choice <= names.size()) {
        std::memcpy(selected, names[choice - 1].data(), 8);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", entered);
        PrintWWN(selected);
    } else {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Invalid Selection ");
    }
    return 0;
}

// The rows that configuration_request may look up by code; name-server rows are left out, so their
// codes find nothing. The size must match the list: a larger one would pad it with null pointers
// that the lookup dereferences.
constexpr std::array<const Request*, 11> kConfigurationRequests{&kGiel,     &kGiet, &kGdid,  &kGmid, &kGfn, &kGmal,
                                                                &kPortList, &kGppn, &kGapnl, &kGps,  &kGpsc};

// Passes the text as an argument and not as the format, so a percent sign in it would be printed
// as it is.
void log_text(const char* text) { CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", text); }

struct CodeText {
    int code;
    const char* text;
};

// Logs the text of the first row whose code equals the whole value; bits are not tested one by
// one. Without a match it logs `other`, or nothing if that is null. The int parameter holds 16-bit
// values such as 0x8000 without a change of sign.
template <size_t N>
void log_code(const std::array<CodeText, N>& table, int code, const char* other) {
    for (const auto& row : table)
        if (row.code == code) return log_text(row.text);
    if (other != nullptr) log_text(other);
}

constexpr std::array<CodeText, 4> kElementTypes{
    {{0, "UNKNOWN Type."}, {1, "Switch Type."}, {2, "Hub Type."}, {3, "Bridge Type."}}};
constexpr std::array<CodeText, 9> kPortTypes{{{0, "UNKNOWN Port Type."},
                                              {0x01, "N_Port Type."},
                                              {0x02, "NL_Port Type."},
                                              {0x03, "F/NL_Port Type."},
                                              {0x7F, "NX_Port Type."},
                                              {0x81, "F_Port Type."},
                                              {0x82, "FL_Port Type."},
                                              {0x84, "E_Port Type."},
                                              {0x85, "B_Port Type."}}};
// Starts at 1, as does kTxTypes, so a code of 0 falls through to the reserved text and not to the
// UNKNOWN one.
constexpr std::array<CodeText, 9> kModuleTypes{{{1, "UNKNOWN Module Type."},
                                                {2, "Other Module Type."},
                                                {3, "GBIC Module Type."},
                                                {4, "Embedded Module Type."},
                                                {5, "GLM Module Type."},
                                                {6, "GBIC With Serial Number Module Type."},
                                                {7, "GBIC Without Serial Number Module Type."},
                                                {8, "SFP With Serial Number Module Type."},
                                                {9, "SFP Without Serial Number Module Type."}}};
constexpr std::array<CodeText, 5> kTxTypes{{{1, "UNKNOWN TX Port Type."},
                                            {2, "Long wave laser - LL (1550nm)."},
                                            {3, "Short wave laser - SN (850nm)."},
                                            {4, "Long wave laser Cost reduced - LC (1310nm)."},
                                            {5, "Electrical - EL."}}};
constexpr std::array<CodeText, 5> kPortStates{{{0, "UNKNOWN Port State."},
                                               {1, "Online - a frame maybe passed through the port."},
                                               {2, "Online - a frame can not be passed through the port."},
                                               {3, "Testing - the port is in a test state."},
                                               {4, "Fault - the port is not operational."}}};
constexpr std::array<CodeText, 4> kSpeedCaps{{{0x8000, "1 Gb/s Port Speed Capable."},
                                              {0x4000, "2 Gb/s Port Speed Capable."},
                                              {0x2000, "4 Gb/s Port Speed Capable."},
                                              {0x1000, "10 Gb/s Port Speed Capable."}}};
constexpr std::array<CodeText, 4> kOpSpeeds{{{0x8000, "1 Gb/s Port Operation Speed."},
                                             {0x4000, "2 Gb/s Port Operation Speed."},
                                             {0x2000, "4 Gb/s Port Operation Speed."},
                                             {0x1000, "10 Gb/s Port Operation Speed."}}};

}  // namespace

namespace morix::ct {

// Looks the row up by command code and returns an owning Reply, so its length survives, unlike
// with the C entry points. No value means an unlisted code, a missing name, a failed send or a
// reject; only the log tells the last two apart.
std::optional<Reply> configuration_request(HBA_HANDLE handle, uint16_t code, const uint8_t* name) {
    for (const Request* r : kConfigurationRequests) {
        if (r->code != code) continue;
        // The element list is the one row that takes no name, so it must be handled before the
        // null test; `name` is ignored for it.
        if (code == kGiel.code) return exchange(handle, *r, {});
        if (name == nullptr) return std::nullopt;
        return exchange(handle, *r, std::span<const uint8_t>(name, 8));
    }
    return std::nullopt;
}

}  // namespace morix::ct

extern "C" {

int GetFC_4_Types(HBA_HANDLE handle) {
    // The vectors built further down can throw std::bad_alloc, and an exception must not reach C
    // callers. New work that may throw belongs inside the lambda, here and in the functions below.
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return logged_request(handle, kGftId); });
}

// `wwpn` must point to 8 bytes. As with the other functions here that return a pointer, the caller
// owns the block, and null means there is no accepted reply.
uint8_t* GetPortIDFromPortName(HBA_HANDLE handle, const uint8_t* wwpn) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGidPn, wwpn); });
}

uint8_t* GetPortFC_4_Feautures(HBA_HANDLE handle, const uint8_t* portId) {
    if (portId == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>([&]() -> uint8_t* {
        // `portId` is three bytes, most significant first; 01 02 03 becomes 00 01 02 03, the same
        // layout that port_id_payload makes from a number.
        const std::array<uint8_t, 4> payload{0, portId[0], portId[1], portId[2]};
        auto reply = exchange(handle, kGffIdPort, payload);
        return reply ? reply->release() : nullptr;
    });
}

int GetFC_4_Feautures(HBA_HANDLE handle) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return logged_request(handle, kGffId); });
}

int GetPortNames(HBA_HANDLE handle, uint8_t* selected) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        return name_list(handle, kGpnFt, selected, "Select the Port Name ", "\n\t PortWWN Entered: ");
    });
}

int GetNodeNames(HBA_HANDLE handle, uint8_t* selected) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        return name_list(handle, kGnnFt, selected, "Select the Node Name ", "\n\t NodeWWN Entered: ");
    });
}

// The second argument has no effect, and the request goes out with an empty payload.
uint8_t* GetInterconnectElementList(HBA_HANDLE handle, int /*flag*/) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>([&]() -> uint8_t* {
        auto reply = exchange(handle, kGiel, {});
        return reply ? reply->release() : nullptr;
    });
}

uint8_t* GetInterconnectElementType(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGiet, name); });
}
uint8_t* GetInterconnectElementDomainID(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGdid, name); });
}
uint8_t* GetInterconnectElementManagementAddress(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGmid, name); });
}
uint8_t* GetInterconnectElementFabricName(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGfn, name); });
}
uint8_t* GetInterconnectElementManagementAddressList(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGmal, name); });
}
uint8_t* GetInterconnectElementPortType(HBA_HANDLE handle, const uint8_t* name) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kPortList, name); });
}
uint8_t* GetInterconnectElementPhyscalPortNumber(HBA_HANDLE handle, const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGppn, portName); });
}
uint8_t* GetInterconnectElementAttachedPorts(HBA_HANDLE handle, const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGapnl, portName); });
}
uint8_t* GetInterconnectElementPortState(HBA_HANDLE handle, const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGps, portName); });
}
uint8_t* GetInterconnectElementPortSpeedCap(HBA_HANDLE handle, const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>(
        [&]() -> uint8_t* { return named_request(handle, kGpsc, portName); });
}

void PrintBuffer(const uint8_t* bytes, uint32_t length) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, " Buffer Size %d 0x%x", static_cast<int>(length), length);
    if (bytes == nullptr) return;
    // Logs full rows of 8 only, so that b[7] stays inside the buffer. A length of 20 gives two
    // rows, and the last 4 bytes appear only in the size line above.
    for (uint32_t i = 0; i + 8 <= length; i += 8) {
        const uint8_t* b = bytes + i;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "\n\t%02X %02X %02X %02X\t%02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4],
                       b[5], b[6], b[7]);
    }
}

void PrintWWN(const uint8_t*) {}
void PrintHexString(const uint8_t*, uint32_t) {}

void printInterconnectElementType(uint8_t code) { log_code(kElementTypes, code, "Reserved."); }
void printInterconnectElementPortType(uint8_t code) {
    log_code(kPortTypes, code, "Vendor Specific/Reserved Port Type.");
}
void printInterconnectElementPortModuleType(uint8_t code) { log_code(kModuleTypes, code, "Reserved Module Type."); }
void printInterconnectElementTXPortType(uint8_t code) { log_code(kTxTypes, code, "Reserved TX Port Type."); }
void printInterconnectElementPortState(uint8_t code) {
    log_code(kPortStates, code, "Vendor Specific/Reserved Port State.");
}
// Has no fallback text, unlike the other printers: a value that equals none of the listed ones
// logs nothing.
void printInterconnectElementPortSpeedCap(uint16_t value) { log_code(kSpeedCaps, value, nullptr); }
void printInterconnectElementPortOpSpeed(uint16_t value) {
    log_code(kOpSpeeds, value, "Vendor Specific/Reserved Port Operational Speed.");
}

}  // extern "C"
