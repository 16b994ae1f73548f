// The FC loopback test class (BrenikFC_Port_Loopback_DiagTest): the
// parameters of the next frame loopback run, set by modifying the class's
// single instance, and the counters of the last run, which runs within the
// method call.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"
#include "morix/diagnostics.h"

#include <cstdint>
#include <mutex>

class BrenikFC_Port_Loopback_DiagTest {
public:
    // Whether the port's chip supports the parameters' loopback type; false
    // for a null device record.
    bool CheckSupportedLoopbackType(const MORIX_SDMDevice* device) const;
    // The unified API's defaults as parameters, the result cleared.
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    // Raises NOT_FOUND for a loopback type the chip does not support.
    bool RunDiagTest(MORIX_SDMDevice* device);
    void StartAdapterDiagnosticsLoopbackTest(MORIX_SDMDevice* device);

    // Copies taken under the object's guard.
    DiagTestParams parameters() const;
    LoopbackTestResult result() const;
    void set_parameters(const DiagTestParams& parameters);
    void set_result(const LoopbackTestResult& result);

private:
    mutable std::mutex guard_;
    DiagTestParams parameters_{};
    LoopbackTestResult result_{};
};

extern BrenikFC_Port_Loopback_DiagTest gFC_Port_Loopback_DiagTest;

// Whether a loopback type runs on a chip type 0-27.
bool LoopbackTypeSupported(std::uint32_t loopbackType, int chipType);

CmpiStatus enumInstanceNames_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                       CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                   CmpiResult& result, const CmpiObjectPath& path,
                                                   const char** properties);
CmpiStatus getInstance_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path,
                                                 const char** properties, bool returnInstance);
CmpiStatus setInstance_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path,
                                                 const CmpiInstance& instance, const char** properties);
CmpiStatus invokeMethod_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                  CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                                  const CmpiArgs& in, CmpiArgs& out);
