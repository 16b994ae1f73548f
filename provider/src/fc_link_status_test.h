// The link status test class (BrenikFC_Port_LinkStatus_DiagTest): the link
// error counters of one FC port and of every target it sees, read within
// the method call and shown as array properties, one element per port,
// the FC port's own first. Also the hexadecimal texts of port ids and WWNs
// that this class and the congestion class show.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"
#include "morix/monitorrecords.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// Six lower-case hexadecimal digits of a 3-byte port id, sixteen of a WWN.
std::string PortIDText(std::span<const std::uint8_t, 3> bytes);
std::string WWNText(std::span<const std::uint8_t, 8> bytes);

class BrenikFC_Port_LinkStatus_DiagTest {
public:
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    bool RunDiagTest(MORIX_SDMDevice* device);

    // Replaces the records by copies of a list's entries (null: none).
    void set_records(const MORIX_LinkStatus* head);
    // A copy taken under the object's guard.
    std::vector<MORIX_LinkStatus> records() const;

private:
    mutable std::mutex guard_;
    std::vector<MORIX_LinkStatus> records_;
};

extern BrenikFC_Port_LinkStatus_DiagTest gFC_Port_LinkStatus_DiagTest;

CmpiStatus enumInstanceNames_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                         CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                     CmpiResult& result, const CmpiObjectPath& path,
                                                     const char** properties);
CmpiStatus getInstance_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                   CmpiResult& result, const CmpiObjectPath& path,
                                                   const char** properties, bool returnInstance);
CmpiStatus invokeMethod_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                    CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                                    const CmpiArgs& in, CmpiArgs& out);
