// The read-diagnostic-parameters test class (BrenikFC_Port_FCRDP_DiagTest):
// one RDP request from an FC port to the fabric, within the method call;
// the raw reply goes back as RunDiagTest's output, undecoded.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"

#include <array>
#include <cstdint>
#include <string>

struct _FCRDPTestParameter {
    std::string FCPortInstanceID;
};

// The reply area of a run.
struct FCRDPReply {
    static constexpr std::uint32_t kCapacity = 508;
    std::array<std::uint8_t, kCapacity> data{};  // FC byte order, as received
    std::uint32_t length = 0;                     // valid bytes of data
    std::uint32_t status = 0;                     // the RDP call's status
};

class BrenikFC_Port_FCRDP_DiagTest {
public:
    // Empties the parameters; the reply stays.
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    bool RunDiagTest(MORIX_SDMDevice* device);

    void set_port(std::string instance_id);
    void clear_reply();
    const _FCRDPTestParameter& parameters() const { return parameters_; }
    const FCRDPReply& reply() const { return reply_; }

private:
    _FCRDPTestParameter parameters_;
    FCRDPReply reply_;
};

extern BrenikFC_Port_FCRDP_DiagTest gFC_Port_FCRDP_DiagTest;

CmpiStatus enumInstanceNames_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                    CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path,
                                                const char** properties);
CmpiStatus getInstance_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path, const char** properties,
                                              bool returnInstance);
CmpiStatus invokeMethod_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                               const CmpiArgs& in, CmpiArgs& out);
