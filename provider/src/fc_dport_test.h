// The FC D-port test class (BrenikFC_DPort_DiagTest): switches an
// adapter's D-port option in its NVRAM, reads it back and runs the
// diagnostic-port test against the switch port within the method call; the
// single instance shows the last run, and the second form of the run also
// answers the results, with the optical power budget, as output arguments.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"
#include "morix/dportresult.h"

#include <cstdint>
#include <mutex>

class BrenikFC_DPort_DiagTest {
public:
    // False for a null device record; true for any non-zero answer of the
    // unified API (its 0xFFFFFFFF for an unknown port included).
    bool IsAdapterDPortEnabled(MORIX_SDMDevice* device) const;
    // The unified API's status (0 success).
    std::uint32_t SetAdapterDPortSettings(MORIX_SDMDevice* device, bool enable, bool allPorts) const;
    // Both raise NOT_FOUND while the D-port option is off.
    bool RunDiagTest(MORIX_SDMDevice* device);
    std::uint32_t RunDiagTestV2(MORIX_SDMDevice* device, CmpiArgs& out, const CmpiBroker& broker);
    // The results of the last run as output arguments: 0, or 8 when they
    // could not be set.
    std::uint32_t setDPortResult(MORIX_SDMDevice* device, CmpiArgs& out, const CmpiBroker& broker) const;
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    std::uint32_t StartAdapterDiagnosticsDPortTest(MORIX_SDMDevice* device);

    // A copy taken under the object's guard.
    DPortTestResult result() const;
    void set_result(const DPortTestResult& result);

private:
    mutable std::mutex guard_;
    DPortTestResult result_{};
};

extern BrenikFC_DPort_DiagTest gFC_DPort_DiagTest;

// Whether the port runs the second form of the test (driver attribute bit 29).
bool SupportsDPortV2(const MORIX_SDMDevice* device);
// An optical power reading in 0.1 microwatt units as dBm, in single
// precision as the switch reports it.
float DPortPowerDbm(std::uint16_t tenthMicrowatts);

CmpiStatus enumInstanceNames_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                           const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus invokeMethod_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                          CmpiArgs& out);
