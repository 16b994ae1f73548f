// The CT command test class (BrenikFC_Port_CTCommand_Diag): a CT ping or a
// fabric trace route from one FC port towards a remote port, repeated a
// given number of times on a thread of its own so that RunDiagTest returns
// at once; the client follows Status through the instance and may abort.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_diag_frame.h"
#include "morix/common2.h"

#include <cstdint>
#include <string>

struct _CTCommandTestParameter {
    std::string FCPortInstanceID;
    std::string TargetWWPN;
    std::int32_t iStopOnError = 0;
    std::int32_t iIteration = 0;
    std::int32_t CTDiagType = 0;  // 1 CT ping, 2 trace route; handed on unchecked
};

struct CTCommandTestResult {
    std::uint32_t Status = 0;  // 0 none, 1 running, 2 passed, 3 failed, 4 no thread, 5 aborted
    std::string acTestMessage;
    std::int32_t iResult = 0;
    std::uint32_t uElapsedTime = 0;  // written by a run that passed only
};

class BrenikFC_Port_CTCommand_Diag {
public:
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    // Status 4 when no thread could be made.
    bool RunDiag(MORIX_SDMDevice* device);
    bool CreateCTCommandThreadTest(MORIX_SDMDevice* device);
    bool AbortTest(MORIX_SDMDevice* device);
    int StartAdapterDiagnosticsCTCommandTest(MORIX_SDMDevice* device);

    void set_parameters(_CTCommandTestParameter parameters);
    // Copies taken under the object's guard.
    _CTCommandTestParameter parameters() const;
    CTCommandTestResult result() const;

private:
    provider::diag::ThreadedTestState<_CTCommandTestParameter, CTCommandTestResult> state_;
};

extern BrenikFC_Port_CTCommand_Diag gFC_Port_CTCommand_Diag;

CmpiStatus enumInstanceNames_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext& context,
                                                    CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path,
                                                const char** properties);
CmpiStatus getInstance_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path, const char** properties,
                                              bool returnInstance);
CmpiStatus invokeMethod_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                               const CmpiArgs& in, CmpiArgs& out);
