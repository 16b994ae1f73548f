// The FC ping test class (BrenikFC_Port_FCPing_DiagTest): SCSI INQUIRY
// pings from one FC port to a target port, run on a thread of their own so
// that RunDiagTest returns at once; the client follows Status through the
// instance and may abort the run.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_diag_frame.h"
#include "morix/common2.h"

#include <cstdint>
#include <string>

struct _FCPingTestParameter {
    std::string FCPortInstanceID;
    std::string TargetWWPN;
    std::int32_t iStopOnError = 0;
    std::int32_t iIteration = 0;
};

struct FCPingTestResult {
    std::uint32_t Status = 0;  // 0 none, 1 running, 2 passed, 3 failed, 4 no thread, 5 aborted
    std::string acTestMessage;
    std::int32_t iResult = 0;
    std::uint32_t uElapsedTime = 0;
};

class BrenikFC_Port_FCPing_DiagTest {
public:
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    bool CreateFCPingThreadTest(MORIX_SDMDevice* device);
    // Status 4 when no thread could be made.
    bool RunDiagTest(MORIX_SDMDevice* device);
    bool AbortTest(MORIX_SDMDevice* device);
    int StartAdapterDiagnosticsFCPingTest(MORIX_SDMDevice* device);

    void set_parameters(_FCPingTestParameter parameters);
    // Copies taken under the object's guard.
    _FCPingTestParameter parameters() const;
    FCPingTestResult result() const;

private:
    provider::diag::ThreadedTestState<_FCPingTestParameter, FCPingTestResult> state_;
};

extern BrenikFC_Port_FCPing_DiagTest gFC_Port_FCPing_DiagTest;

CmpiStatus enumInstanceNames_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                     CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path,
                                                 const char** properties);
CmpiStatus getInstance_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path, const char** properties,
                                               bool returnInstance);
CmpiStatus invokeMethod_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                                const CmpiArgs& in, CmpiArgs& out);
