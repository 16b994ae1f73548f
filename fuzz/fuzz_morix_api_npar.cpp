// The NPAR record read over any answers of the NIC library: statuses,
// entry counts, sizes and buffer bytes of every part (the library's calls
// are wrapped to answer from the input). Whatever the counts, only whole
// entries inside the buffer are preset, logged and walked; a part whose bit
// is set holds a buffer of the size it records; the capable flag is 0 or 1
// and follows the masks; nothing is left behind when the record is freed.
#include "nichelper.h"

#include "fuzz_input.h"

#include "morix/coreutil.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

namespace nic = morix::api::nic;

fuzz_input::Reader* g_in = nullptr;

// A status from the input: mostly success, sometimes 2 or a failure.
CnaStatus next_status() {
    const std::uint8_t pick = fuzz_input::read_u8(*g_in);
    if (pick < 200) return CNA_STATUS_OK;
    return pick < 228 ? CNA_STATUS_SIZE_RETURNED : CNA_STATUS_FAILED;
}

// Sizes of a few entries, now and then up to 64 KiB or one past the
// largest a part may hold (every entry that fits is logged field by field:
// large buffers only slow the run).
std::uint32_t next_size() {
    const std::uint32_t size = fuzz_input::read_u16(*g_in);
    switch (fuzz_input::read_u8(*g_in)) {
    case 0xFF: return size;
    case 0xFE: return nic::kMaxNparPartSize + 1;
    default: return size % 2048;
    }
}

CnaStatus answer_two_call(std::uint32_t* count, std::uint32_t* size, void* buffer) {
    const CnaStatus status = next_status();
    if (buffer == nullptr) {
        *count = fuzz_input::read_u32(*g_in);
        *size = next_size();
        return status;
    }
    fuzz_input::fill(*g_in, buffer, *size);
    return status == CNA_STATUS_SIZE_RETURNED ? CNA_STATUS_FAILED : status;
}

template <class Record>
CnaStatus answer_record(Record* record, std::size_t size = sizeof(Record)) {
    const CnaStatus status = next_status();
    if (status == CNA_STATUS_OK) fuzz_input::fill(*g_in, record, size);
    return status;
}

bool holds(const _morix_npar_mgmt_t& npar, std::uint32_t bit, const _morix_npar_buf_t& part) {
    return (npar.NparValidBits & bit) == 0 || part.buffer != nullptr;
}

}  // namespace

extern "C" {

CnaStatus __wrap_cnaNparGetSerialID(const char*, char* serial) { return answer_record(serial, CNA_SERIAL_ID_SIZE); }
CnaStatus __wrap_cnaNparGetInterfaceVersion(const char*, CNA_NPAR_INTERFACE_VERSION* v) { return answer_record(v); }
CnaStatus __wrap_cnaNparGetPortMirrorConfig(const char*, CNA_NPAR_PORT_MIRROR_CONFIG* m) { return answer_record(m); }
CnaStatus __wrap_cnaNparGetPCIBusID(const char*, char* id) { return answer_record(id, 32); }
CnaStatus __wrap_cnaNparGetCamRamMacAddr(const char*, CNA_MAC_ADDR* macs) {
    return answer_record(macs, CNA_NPAR_CAM_RAM_MACS * sizeof(CNA_MAC_ADDR));
}
CnaStatus __wrap_cnaNparGetFeatureExclusivityMask(const char*, std::uint32_t* mask) { return answer_record(mask); }
CnaStatus __wrap_cnaNparGetFeatureMask(const char*, std::uint32_t* mask) { return answer_record(mask); }
CnaStatus __wrap_cnaNparGetPCIFunctionConfig_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
CnaStatus __wrap_cnaNparGetNparConfig_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
CnaStatus __wrap_cnaNparK4XReadActiveNparRegion_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
CnaStatus __wrap_cnaNparGetESwitchConfig_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
CnaStatus __wrap_cnaNparGetESwitchGLBStats_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
CnaStatus __wrap_cnaNparGetESwitchVPortStats_V2(const char*, std::uint32_t* c, std::uint32_t* s, void* b) {
    return answer_two_call(c, s, b);
}
// The masks' own form: a first answer of any status with a size.
CnaStatus __wrap_cnaNparGetPCIFunctionCapabilityMasks(const char*, std::uint32_t* masks, std::uint32_t* size) {
    const CnaStatus status = next_status();
    if (masks == nullptr) {
        *size = next_size();
        return status == CNA_STATUS_OK ? CNA_STATUS_SIZE_RETURNED : status;
    }
    fuzz_input::fill(*g_in, masks, *size);
    return status == CNA_STATUS_OK ? status : CNA_STATUS_FAILED;
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    g_in = &in;
    auto npar = std::make_unique<_morix_npar_mgmt_t>();
    // Read twice: the second read replaces what the first stored.
    for (int round = 0; round < 2; ++round) {
        nic::GetNPARInformation("vmnic0", npar.get());
        FUZZ_REQUIRE(npar->NparCapable <= 1);
        FUZZ_REQUIRE(holds(*npar, MORIX_NPAR_CONFIG, npar->NparConfig) &&
                     holds(*npar, MORIX_NPAR_PCI_FUNCTION_CONFIG, npar->PciFunctionConfig) &&
                     holds(*npar, MORIX_NPAR_ESWITCH_CONFIG, npar->ESwitchConfig) &&
                     holds(*npar, MORIX_NPAR_ACTIVE_REGION, npar->ActiveNparRegion) &&
                     holds(*npar, MORIX_NPAR_ESWITCH_GLOBAL_STATS, npar->ESwitchGlobalStats) &&
                     holds(*npar, MORIX_NPAR_ESWITCH_VPORT_STATS, npar->ESwitchVPortStats));
        FUZZ_REQUIRE((npar->NparValidBits & MORIX_NPAR_CAPABILITY_MASKS) == 0 || npar->CapabilityMasks != nullptr);
        if (npar->NparCapable == 1) FUZZ_REQUIRE((npar->NparValidBits & MORIX_NPAR_CAPABILITY_MASKS) != 0);
        nic::FillNparCapable(npar.get());
        FUZZ_REQUIRE(npar->NparCapable <= 1);
    }
    for (_morix_npar_buf_t* owned : {&npar->NparConfig, &npar->PciFunctionConfig, &npar->ESwitchConfig,
                                     &npar->ActiveNparRegion, &npar->ESwitchGlobalStats, &npar->ESwitchVPortStats})
        if (owned->buffer != nullptr) CoreFree(owned->buffer);
    if (npar->CapabilityMasks != nullptr) CoreFree(npar->CapabilityMasks);
    g_in = nullptr;
    return 0;
}

}  // extern "C"
