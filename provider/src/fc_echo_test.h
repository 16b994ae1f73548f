// The ELS echo test class (BrenikFC_Port_FCEcho_DiagTest): ECHO frames from
// one FC port to a remote port, counted as sent, received and reply bytes,
// run on a thread of their own so that RunDiagTest returns at once; the
// client follows Status through the instance and may abort the run.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_diag_frame.h"
#include "morix/common2.h"

#include <cstdint>
#include <span>
#include <string>

struct _FCEchoTestParameter {
    std::string FCPortInstanceID;
    std::string TargetWWPN;
    std::uint32_t iIteration = 0;  // handed on as a signed count
    std::uint32_t iStopOnError = 0;
    std::uint16_t iAddressType = 0;  // 1 node name, 2 port name, 3 the fabric controller
};

struct FCEchoTestResult {
    std::uint32_t FrameSent = 0;
    std::uint32_t FrameReceived = 0;
    std::uint32_t ResponseLength = 0;
    std::int32_t EchoTestStatus = 0;
    std::string EchoTestMessage;
    std::uint32_t ReturnCode = 0;
    // 0 reset, or a run that passed; 1 running, 2 completed, 3 failed,
    // 4 no thread, 5 aborted.
    std::uint32_t Status = 0;
    std::uint32_t ElapsedTime = 0;
};

class BrenikFC_Port_FCEcho_DiagTest {
public:
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    // Status 4 when no thread could be made.
    bool RunDiagTest(MORIX_SDMDevice* device);
    bool CreateFCEchoThreadTest(MORIX_SDMDevice* device);
    bool AbortTest(MORIX_SDMDevice* device);
    // Eight words of random values 0 to 255. Nothing calls it: the unified
    // API makes the frames' pattern itself.
    void GenerateRandomPattern(std::span<std::uint32_t, 8> pattern);
    int StartAdapterDiagnosticsFCEchoTest(MORIX_SDMDevice* device);

    void set_parameters(_FCEchoTestParameter parameters);
    // Copies taken under the object's guard.
    _FCEchoTestParameter parameters() const;
    FCEchoTestResult result() const;

private:
    provider::diag::ThreadedTestState<_FCEchoTestParameter, FCEchoTestResult> state_;
};

extern BrenikFC_Port_FCEcho_DiagTest gFC_Port_FCEcho_DiagTest;

CmpiStatus enumInstanceNames_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                     CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path,
                                                 const char** properties);
CmpiStatus getInstance_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path, const char** properties,
                                               bool returnInstance);
CmpiStatus invokeMethod_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                                const CmpiArgs& in, CmpiArgs& out);
