// The FC read/write buffer test class
// (BrenikFC_Port_ReadWriteBuffer_DiagTest): the SCSI read/write buffer test
// from one FC port to every target it sees, run within the method call; the
// instance shows the parameters of the next run and one array element per
// target of the last one. Also the port-id and WWN texts of its arrays.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"
#include "morix/diagnostics.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// Six lower-case hexadecimal digits of a 3-byte port id (for example
// 010aef) and a NUL into `text` (at least 7 bytes); false for null bytes or
// a short buffer, `text` then untouched.
bool GetStringPortID(const std::uint8_t* bytes, std::span<char> text);
// The same for an 8-byte WWN: 16 digits and a NUL (at least 17 bytes).
bool GetStringWWN(const std::uint8_t* bytes, std::span<char> text);

class BrenikFC_Port_ReadWriteBuffer_DiagTest {
public:
    bool ResetToDefaultSettings(MORIX_SDMDevice* device);
    bool RunDiagTest(MORIX_SDMDevice* device);
    bool AbortTest(MORIX_SDMDevice* device);
    // Nothing calls it: the test runs within the method call.
    bool CreateReadWriteBufferThreadTest(MORIX_SDMDevice* device);
    int StartAdapterDiagnosticsReadWriteBufferTest(MORIX_SDMDevice* device);

    // Copies taken under the object's guard.
    DiagTestParams parameters() const;
    std::vector<MORIX_ReadWriteBufferTestResult> results() const;
    void set_parameters(const DiagTestParams& parameters);
    // Replaces the results by copies of a result list's entries.
    void set_results(const MORIX_ReadWriteBufferTestResult* head);

private:
    mutable std::mutex guard_;
    DiagTestParams parameters_{};
    std::vector<MORIX_ReadWriteBufferTestResult> results_;
    std::optional<std::uint64_t> thread_;
};

extern BrenikFC_Port_ReadWriteBuffer_DiagTest gFC_Port_ReadWriteBuffer_DiagTest;

// The reserved area of the parameters the client may write: the 64 bytes
// after the test pattern.
std::span<std::uint8_t, 64> ReservedArea(DiagTestParams& parameters);

// The instance's properties from a copy of the object's state.
void FillReadWriteBufferInstance(const CmpiBroker& broker, CmpiInstance& instance, const DiagTestParams& parameters,
                                 std::span<const MORIX_ReadWriteBufferTestResult> results);

CmpiStatus enumInstanceNames_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                              CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                          CmpiResult& result, const CmpiObjectPath& path,
                                                          const char** properties);
CmpiStatus getInstance_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                        CmpiResult& result, const CmpiObjectPath& path,
                                                        const char** properties, bool returnInstance);
CmpiStatus setInstance_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                        CmpiResult& result, const CmpiObjectPath& path,
                                                        const CmpiInstance& instance, const char** properties);
CmpiStatus invokeMethod_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext& context,
                                                         CmpiResult& result, const CmpiObjectPath& path,
                                                         const char* method, const CmpiArgs& in, CmpiArgs& out);
