// The NIC back end's partitioning side: an adapter's NIC-partition record
// read through an interface, the management-function check, and the port
// masks of the partitions' PCI functions.
#include "nichelper.h"

#include "fchelper.h"

#include "morix/logmessage2.h"
#include "morix/nicnpar.h"

#include <cstring>
#include <string>

namespace morix::api::nic {

// The library's records as the partition record keeps them.
static_assert(sizeof(_morix_npar_mgmt_t::InterfaceVersion) == sizeof(CNA_NPAR_INTERFACE_VERSION));
static_assert(sizeof(_morix_npar_mgmt_t::CamRamMacAddr) == CNA_NPAR_CAM_RAM_MACS * sizeof(CNA_MAC_ADDR));

CnaStatus CheckNPARMgmtFunc(const char* ifName, _morix_npar_mgmt_t* npar) {
    if (ifName == nullptr || npar == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    LogDebug(__FILE__, __LINE__, "CheckNPARMgmtFunc(): Getting NPAR information for ifName = %s\n", ifName);
    CNA_NPAR_INTERFACE_VERSION version{};
    const CnaStatus status = cnaNparGetInterfaceVersion(ifName, &version);
    if (status != CNA_STATUS_OK) {
        LogDebug(__FILE__, __LINE__, "***FAILURE*** cnaNparGetInterfaceVersion call failed with error code = %d\n",
                 static_cast<int>(status));
        return status;
    }
    std::memcpy(npar->InterfaceVersion, &version, sizeof version);
    npar->NparValidBits |= MORIX_NPAR_INTERFACE_VERSION;
    LogDebug(__FILE__, __LINE__, "Interface Version = %u", version.Version);
    return status;
}

void GetNPARInformation(const char* ifName, _morix_npar_mgmt_t* npar) {
    if (ifName == nullptr || npar == nullptr) return;
    npar->NparValidBits = 0;
    fc::copy_text(npar->MgmtFuncIfName, ifName);
    LogDebug(__FILE__, __LINE__, "GetNPARInformation(): Getting NPAR information for ifName = %s\n",
             npar->MgmtFuncIfName);
    // The library writes at most a serial id's width into the zeroed text.
    char serial[2 * CNA_SERIAL_ID_SIZE] = {};
    if (const CnaStatus status = cnaNparGetSerialID(ifName, serial); status == CNA_STATUS_OK)
        LogDebug(__FILE__, __LINE__, "Serial Number = %s, ifName = %s", serial, npar->MgmtFuncIfName);
    else
        LogDebug(__FILE__, __LINE__, "***FAILURE*** cnaNparGetSerialID call failed with error code = %d\n",
                 static_cast<int>(status));
    // The record's parts (interface version, port mirroring, the partition,
    // PCI function and eSwitch configurations, the active region, the bus
    // id, the CAM-RAM addresses, the masks and the eSwitch statistics) are
    // read here by the partitioning operations' readers, which come with
    // those operations; until then every part stays invalid.
}

}  // namespace morix::api::nic

extern "C" {

const uint32_t NPARPortMasks[MORIX_NPAR_PORT_MASKS] = {0x00000001, 0x00000010, 0x00000100, 0x00001000,
                                                        0x00010000, 0x00100000, 0x01000000, 0x10000000};

void GetPortNumAndPortMap(const uint32_t records[MORIX_NPAR_PORT_MASKS][MORIX_NPAR_RECORD_WORDS], uint32_t* portMap,
                          uint32_t* portNum) {
    constexpr uint32_t kNoMap = 0xFFFFFFFF;
    constexpr uint32_t kNoPort = 2;
    // The words of a record that count it for a port.
    constexpr std::size_t kCountedWord = 2;
    constexpr std::size_t kPortWord = 8;
    uint32_t number = kNoPort;
    uint32_t map = kNoMap;
    if (records != nullptr) {
        uint32_t counts[2] = {};
        uint32_t maps[2] = {};
        for (std::size_t i = 0; i < MORIX_NPAR_PORT_MASKS; ++i) {
            const uint32_t port = records[i][kPortWord];
            if (records[i][kCountedWord] != 1 || port > 1) continue;
            ++counts[port];
            maps[port] |= NPARPortMasks[i];
        }
        const bool both = counts[0] > 1 && counts[1] > 1;
        if (!both && counts[0] >= 2) {
            number = 0;
            map = maps[0];
        } else if (!both && counts[1] >= 2) {
            number = 1;
            map = maps[1];
        }
    }
    LogDebug(__FILE__, __LINE__, "GetPortNumAndPortMap: *port_num = [%d]", static_cast<int>(number));
    LogDebug(__FILE__, __LINE__, "GetPortNumAndPortMap: *port_map = [0x%08X]", map);
    if (portMap != nullptr) *portMap = map;
    if (portNum != nullptr) *portNum = number;
}

}  // extern "C"
