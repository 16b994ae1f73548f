// The NIC library's port tests, SR-IOV, DCBX and port-setting calls. Each
// hands the host the record it fills and, for a setting, the bytes it
// writes; numbers a call passes besides travel in the request's value (a
// test handle, a VF number, a count or an option).
#include "handles.h"
#include "host.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

using corvnet::ask_host;
using corvnet::ask_port;
using corvnet::read_port;
using corvnet::bytes_of;
using corvnet::if_name_arg;

namespace {

// The record's type decides how many bytes the host gets: a uint8_t sends one, a uint32_t four.
// Pass the exact type the call expects, and never a pointer, whose own bytes would be sent.
template <class Record>
CnaStatus write_port(const char* call, CnaHandle port, const Record& record, std::uint32_t value = 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    return ask_port(call, port, {}, std::span(bytes, sizeof record), value).status;
}

// Words packed as the host reads them.
template <std::size_t N>
std::array<std::uint8_t, 4 * N> words(const std::array<std::uint32_t, N>& values) {
    std::array<std::uint8_t, 4 * N> out{};
    // Copies the words in the machine's own byte order and without gaps, so two words make eight
    // bytes.
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Tests the pointers, not the values behind them: a zero value is accepted.
bool all_given(std::initializer_list<const void*> pointers) {
    return std::ranges::none_of(pointers, [](const void* p) { return p == nullptr; });
}

// A running test is addressed by its number alone, carried as the value, so no port handle is
// looked up.
CnaStatus ask_test(const char* call, std::uint32_t test, std::span<std::uint8_t> record = {}) {
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    return ask_host({.call = call, .value = test, .record = record}).status;
}

}  // namespace

extern "C" {

// ---- Port tests ----

CnaStatus cnaGetPortTestCapabilities(CnaHandle port, CNA_PORT_TEST_CAPABILITIES* capabilities) {
    // A null record is refused inside read_port, before the load state and the handle are looked
    // at; the getters that pass their pointer straight on rely on this.
    return read_port("cnaGetPortTestCapabilities", port, capabilities);
}

// The host writes the new test's number into *test; the stop, destroy and status calls take that
// number instead of the port.
CnaStatus cnaStartPortTest(CnaHandle port, uint32_t* test, CNA_PORT_TEST_PARAMS parameters) {
    if (test == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // Points into this call's own copy of the parameters, which lives until the host has answered.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parameters);
    return ask_port("cnaStartPortTest", port, bytes_of(test), std::span(bytes, sizeof parameters)).status;
}

CnaStatus cnaStopPortTest(uint32_t test) { return ask_test("cnaStopPortTest", test); }

CnaStatus cnaDestroyPortTest(uint32_t test) { return ask_test("cnaDestroyPortTest", test); }

CnaStatus cnaGetPortTestStatus(uint32_t test, CNA_PORT_TEST_STATUS* status) {
    if (status == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return ask_test("cnaGetPortTestStatus", test, bytes_of(status));
}

// ---- SR-IOV ----

CnaStatus cnaGetSRIOVStatus(const char* ifName, uint32_t* status, uint32_t* reserved) {
    // The reserved pointer must be given but is neither read nor written.
    if (ifName == nullptr || status == nullptr || reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    return ask_host({.call = "cnaGetSRIOVStatus", .if_name = if_name_arg(ifName), .record = bytes_of(status)})
        .status;
}

CnaStatus cnaGetSRIOVCapabilities(CnaHandle port, CNA_SRIOV_CAPABILITIES* first, CNA_SRIOV_CAPABILITIES* second) {
    if (first == nullptr || second == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The host answers with both records in one piece. Receiving them locally lets the caller's
    // two structures lie apart and keeps them unchanged on failure.
    std::array<CNA_SRIOV_CAPABILITIES, 2> both{};
    const CnaStatus status = read_port("cnaGetSRIOVCapabilities", port, &both);
    if (status == CNA_STATUS_OK) {
        *first = both[0];
        *second = both[1];
    }
    return status;
}

CnaStatus cnaGetSRIOVStatus_v2(CnaHandle port, uint32_t* status, uint32_t* vf1, uint32_t* vf2, uint32_t* fourth) {
    if (!all_given({status, vf1, vf2, fourth})) return CNA_STATUS_INVALID_ARGUMENT;
    // One 16-byte answer is split over four separate pointers, in this order, and only on success.
    std::array<std::uint32_t, 4> values{};
    const CnaStatus answer = read_port("cnaGetSRIOVStatus_v2", port, &values);
    if (answer == CNA_STATUS_OK) {
        *status = values[0];
        *vf1 = values[1];
        *vf2 = values[2];
        *fourth = values[3];
    }
    return answer;
}

CnaStatus cnaSetSRIOVStatus(CnaHandle port, uint32_t* status, uint32_t* vf1, uint32_t* vf2, uint32_t* fourth) {
    if (!all_given({status, vf1, vf2, fourth})) return CNA_STATUS_INVALID_ARGUMENT;
    // The pointers are inputs here: the four words go out in the order cnaGetSRIOVStatus_v2 reads
    // them, and nothing is written back.
    return write_port("cnaSetSRIOVStatus", port, words<4>({*status, *vf1, *vf2, *fourth}));
}

CnaStatus cnaSRIOVGetPfInfo(CnaHandle port, CNA_SRIOV_PF_INFO* info, uint64_t* reserved) {
    // Only the reserved pointer is tested here; a null info is left to read_port.
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return read_port("cnaSRIOVGetPfInfo", port, info);
}

CnaStatus cnaSRIOVGetVfInfo(CnaHandle port, uint32_t vf, CNA_SRIOV_VF_INFO* info, uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The VF number travels as the value, which leaves the record free for the answer. The VF
    // setters below do the same and send the new setting as input.
    return read_port("cnaSRIOVGetVfInfo", port, info, vf);
}

CnaStatus cnaSRIOVCreateVfs(CnaHandle port, uint32_t count, uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // Neither a record nor input goes along: the count is the whole request.
    return ask_port("cnaSRIOVCreateVfs", port, {}, {}, count).status;
}

CnaStatus cnaSRIOVSetVfMacAddress(CnaHandle port, uint32_t vf, CNA_MAC_ADDR mac, uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return write_port("cnaSRIOVSetVfMacAddress", port, mac, vf);
}

CnaStatus cnaSRIOVSetVfPortVlanId(CnaHandle port, uint32_t vf, uint32_t vlan, uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return write_port("cnaSRIOVSetVfPortVlanId", port, vlan, vf);
}

CnaStatus cnaSRIOVSetVfAntiMacSpoofChk(CnaHandle port, uint32_t vf, uint32_t on, uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return write_port("cnaSRIOVSetVfAntiMacSpoofChk", port, on, vf);
}

CnaStatus cnaSRIOVSetVfBandwidth(CnaHandle port, uint32_t vf, uint32_t minimum, uint32_t maximum,
                                 uint64_t* reserved) {
    if (reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // Both limits go in one request, minimum first: 10 and 50 become two words, eight bytes, with
    // the VF in the value.
    return write_port("cnaSRIOVSetVfBandwidth", port, words<2>({minimum, maximum}), vf);
}

CnaStatus cnaSRIOVGetVPortInfo(CnaHandle port, CNA_VPORT_REQUEST* request, uint64_t* reserved) {
    // The request must be tested here and not left to read_port, because func_id is read from it
    // before read_port runs.
    if (request == nullptr || reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The host fills a zeroed request: the function asked for goes in as
    // the call's value.
    return read_port("cnaSRIOVGetVPortInfo", port, request, request->func_id);
}

// ---- DCBX ----

CnaStatus cnaGetRawDCBXTLVParams(CnaHandle port, uint8_t* buffer, uint32_t* size, uint32_t* reserved) {
    if (size == nullptr || reserved == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The host fills a local buffer of the largest size first, so the caller's buffer is not
    // touched until its size has been checked.
    std::array<std::uint8_t, CNA_RAW_DCBX_TLV_MAX> tlvs{};
    const bksim::NicAnswer answer = ask_port("cnaGetRawDCBXTLVParams", port, tlvs);
    if (answer.status != CNA_STATUS_OK) return answer.status;
    // The cap keeps the copy below inside the local buffer, even if the host reports a larger
    // size.
    const std::uint32_t needed = std::min<std::uint32_t>(answer.size, CNA_RAW_DCBX_TLV_MAX);
    // A null buffer is a size query, and a short one is treated alike: with 60 bytes needed and
    // *size at 40, *size becomes 60 and nothing is copied.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return CNA_STATUS_SIZE_RETURNED;
    }
    std::memcpy(buffer, tlvs.data(), needed);
    *size = needed;
    return CNA_STATUS_OK;
}

CnaStatus cnaGetDCBXConfig(CnaHandle port, CNA_DCBX_PORT_CONFIG* config) {
    return read_port("cnaGetDCBXConfig", port, config);
}

CnaStatus cnaSetDCBXConfig(CnaHandle port, const CNA_DCBX_PORT_CONFIG* config) {
    // Tested before the call, since write_port takes a reference and the pointer is dereferenced
    // to make it.
    if (config == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return write_port("cnaSetDCBXConfig", port, *config);
}

// ---- Wake-on-LAN, PXE, port VLAN, firmware mini-dump ----

CnaStatus cnaGetWOLConfigV2(CnaHandle port, CNA_WOL_CONFIG* config, uint8_t option) {
    // The option selects nothing here; it is widened and handed to the host as the value.
    return read_port("cnaGetWOLConfigV2", port, config, option);
}

CnaStatus cnaSetWOLConfig(CnaHandle port, CNA_WOL_CONFIG config) {
    return write_port("cnaSetWOLConfig", port, config);
}

CnaStatus cnaGetPXEEnabled(CnaHandle port, uint8_t* enabled, uint8_t option) {
    return read_port("cnaGetPXEEnabled", port, enabled, option);
}

// Sends a single byte, the size of the parameter's type.
CnaStatus cnaSetPXEEnabled(CnaHandle port, uint8_t enabled) { return write_port("cnaSetPXEEnabled", port, enabled); }

CnaStatus cnaGetPortVLANIDV2(CnaHandle port, uint32_t* vlan, uint8_t option) {
    return read_port("cnaGetPortVLANIDV2", port, vlan, option);
}

CnaStatus cnaSetPortVLANID_V2(CnaHandle port, uint32_t vlan, uint8_t needReset) {
    // The VLAN is the four-byte input, and needReset goes beside it as the value.
    return write_port("cnaSetPortVLANID_V2", port, vlan, needReset);
}

CnaStatus cnaGetFwMiniDumpState(CnaHandle port, uint32_t* state) {
    return read_port("cnaGetFwMiniDumpState", port, state);
}

CnaStatus cnaSetFwMiniDumpState(CnaHandle port, uint32_t state) {
    // The state is sent as input and the value stays 0, the mirror of the getter above, which
    // receives it as a record.
    return write_port("cnaSetFwMiniDumpState", port, state);
}

CnaStatus cnaGetFwMiniDumpCaptureMask(CnaHandle port, uint32_t* mask) {
    return read_port("cnaGetFwMiniDumpCaptureMask", port, mask);
}

CnaStatus cnaSetFwMiniDumpCaptureMask(CnaHandle port, uint32_t mask) {
    return write_port("cnaSetFwMiniDumpCaptureMask", port, mask);
}

}  // extern "C"
