/*
 * Serves the read/write buffer test: a client writes the parameters through setInstance, starts
 * the run through invokeMethod, and reads the outcome from the instance. One global object holds
 * the parameters and the last results, and its mutex guards both. A run works on a copy of the
 * parameters and takes the lock only to read them and to store the results, so instances can be
 * read while the library call is under way. A reset replaces the parameters by the library's
 * defaults and drops the results.
 */
#include "fc_rwbuffer_test.h"

#include "class_handlers.h"
#include "fc_diag_frame.h"
#include "provider_log.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

BrenikFC_Port_ReadWriteBuffer_DiagTest gFC_Port_ReadWriteBuffer_DiagTest;

namespace {

using provider::diag::DiagMethodRow;
using Result = MORIX_ReadWriteBufferTestResult;

constexpr const char* kClass = "BrenikFC_Port_ReadWriteBuffer_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_ReadWriteBuffer_DiagTest";
constexpr std::uint32_t kReadWriteBufferTestKind = 1;

// Writes two digits per byte, high half first: 0x2c gives '2' from the shift and 'c' from the
// mask. The size check covers the digits and the NUL, so 3 bytes need 7 characters and 8 bytes
// need 17. Since a digit is never NUL, the last test yields false only for a count of 0.
bool hex_text(const std::uint8_t* bytes, std::size_t count, std::span<char> text) {
    if (bytes == nullptr || text.size() < count * 2 + 1) return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    text[count * 2] = '\0';
    return text[0] != '\0';
}

// N comes from the array's own type, so the text buffer always has room and the result of hex_text
// needs no check.
template <std::size_t N>
std::string hex_of(const std::uint8_t (&bytes)[N]) {
    std::array<char, N * 2 + 1> text{};
    hex_text(bytes, N, text);
    return text.data();
}

// The returned function reads the object's state when an instance is filled, not when filler is
// called. It keeps a reference to the broker, so it must not outlive the handler call that made
// it.
provider::diag::FillInstance filler(const CmpiBroker& broker) {
    return [&broker](CmpiInstance& instance) {
        const auto results = gFC_Port_ReadWriteBuffer_DiagTest.results();
        FillReadWriteBufferInstance(broker, instance, gFC_Port_ReadWriteBuffer_DiagTest.parameters(), results);
    };
}

}  // namespace

bool GetStringPortID(const std::uint8_t* bytes, std::span<char> text) { return hex_text(bytes, 3, text); }
bool GetStringWWN(const std::uint8_t* bytes, std::span<char> text) { return hex_text(bytes, 8, text); }

std::span<std::uint8_t, 64> ReservedArea(DiagTestParams& parameters) {
    // Stops the build if a change to the struct moves either field. Without it, client bytes
    // written through this span could run into DestinationPortWWN.
    static_assert(offsetof(DiagTestParams, DestinationPortWWN) - offsetof(DiagTestParams, ExclusionMarker) == 64);
    return std::span<std::uint8_t, 64>(&parameters.ExclusionMarker, 64);
}

void FillReadWriteBufferInstance(const CmpiBroker& broker, CmpiInstance& instance, const DiagTestParams& parameters,
                                 std::span<const Result> results) {
    using provider::diag::array_of;
    using provider::diag::set_array;
    // The client sees signed numbers, and setInstance casts them back: a written -1 is stored as
    // 4294967295 and shows as -1 again.
    instance.setProperty("iNumberOfTest", static_cast<CMPISint32>(parameters.IterationsPerPass));
    instance.setProperty("iPatternType", static_cast<CMPISint32>(parameters.PatternKind));
    instance.setProperty("iReserved", CMPISint32{parameters.DataSize});
    // The fixed array type also checks the size: a DataPattern of other than 8 bytes would not
    // compile.
    const std::array<std::uint8_t, 8> pattern = std::to_array(parameters.DataPattern);
    instance.setProperty("acTestPattern", array_of(broker, std::span<const std::uint8_t>(pattern), CMPI_uint8));
    // ReservedArea takes a non-const reference because setInstance writes through it, so reading
    // the area of const parameters needs a copy.
    DiagTestParams copy = parameters;
    const std::span<const std::uint8_t> reserved = ReservedArea(copy);
    instance.setProperty("acReserved", array_of(broker, reserved, CMPI_uint8));
    // With no results, as after a reset, the array properties below are not set at all. Otherwise
    // they are all built from the same results, so equal indexes in different arrays belong to the
    // same target.
    if (results.empty()) return;
    set_array<CMPIUint32>(broker, instance, "iReadWriteBufferTestStatus", CMPI_uint32, results,
                          [](const Result& r) { return r.Status; });
    set_array<std::string>(broker, instance, "acReadWriteBufferTestMessage", CMPI_string, results,
                           [](const Result& r) { return field_text(r.StatusText); });
    set_array<CMPIUint32>(broker, instance, "iLoopID", CMPI_uint32, results,
                          [](const Result& r) { return r.PortOrLoopId; });
    set_array<std::string>(broker, instance, "acPortID", CMPI_string, results,
                           [](const Result& r) { return hex_of(r.PortId); });
    set_array<CMPIUint32>(broker, instance, "lDataMiscompare", CMPI_uint32, results,
                          [](const Result& r) { return r.MisCompareCount; });
    set_array<CMPIUint32>(broker, instance, "lLinkFailure", CMPI_uint32, results,
                          [](const Result& r) { return r.LinkFailureCount; });
    set_array<CMPIUint32>(broker, instance, "lSyncLoss", CMPI_uint32, results,
                          [](const Result& r) { return r.LossOfSyncCount; });
    set_array<CMPIUint32>(broker, instance, "lSignalLoss", CMPI_uint32, results,
                          [](const Result& r) { return r.LossOfSignalCount; });
    set_array<CMPIUint32>(broker, instance, "lInvalidCRC", CMPI_uint32, results,
                          [](const Result& r) { return r.InvalidCRCCount; });
    set_array<CMPISint32>(broker, instance, "iStatus", CMPI_sint32, results,
                          [](const Result& r) { return r.ResultCode; });
    // There are two pairs of status and text: Status goes with StatusText in the
    // iReadWriteBufferTestStatus and acReadWriteBufferTestMessage properties, ResultCode with
    // Message in iStatus and acStatus.
    set_array<std::string>(broker, instance, "acStatus", CMPI_string, results,
                           [](const Result& r) { return field_text(r.Message); });
    set_array<std::string>(broker, instance, "acNodeWWN", CMPI_string, results,
                           [](const Result& r) { return hex_of(r.NodeName); });
    set_array<std::string>(broker, instance, "acPortWWN", CMPI_string, results,
                           [](const Result& r) { return hex_of(r.PortName); });
    // This property carries the miscompare data size of the result, much as iReserved carries
    // DataSize of the parameters.
    set_array<CMPISint32>(broker, instance, "iReservedResult", CMPI_sint32, results,
                          [](const Result& r) { return r.MisCompareDataSize; });
}

bool BrenikFC_Port_ReadWriteBuffer_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice* device) {
    // Fetched before the lock is taken, so readers of the object do not wait for the library.
    const DiagTestParams defaults = MORIX_ResetToDefaultSettings(device, kReadWriteBufferTestKind);
    const std::scoped_lock lock(guard_);
    parameters_ = defaults;
    results_.clear();
    return true;
}

// Returns true whatever the targets answered; their outcome is in the results.
bool BrenikFC_Port_ReadWriteBuffer_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    StartAdapterDiagnosticsReadWriteBufferTest(device);
    return true;
}

// Takes no lock and leaves the results alone; a run stores whatever list its own library call
// returns.
bool BrenikFC_Port_ReadWriteBuffer_DiagTest::AbortTest(MORIX_SDMDevice* device) {
    MORIX_AbortDiagTest(device, 1);
    return true;
}

bool BrenikFC_Port_ReadWriteBuffer_DiagTest::CreateReadWriteBufferThreadTest(MORIX_SDMDevice* device) {
    return provider::diag::start_test_thread(
        "bk-fc-rwbuffer", device, [this, device] { StartAdapterDiagnosticsReadWriteBufferTest(device); }, thread_);
}

int BrenikFC_Port_ReadWriteBuffer_DiagTest::StartAdapterDiagnosticsReadWriteBufferTest(MORIX_SDMDevice* device) {
    g_bInDiagMode.store(true);
    // The library gets a copy, so a setInstance during the test affects only the next run, and
    // nothing the library changes in it reaches the stored parameters.
    DiagTestParams local = parameters();
    MORIX_ReadWriteBufferTestResult* head = MORIX_DiagnosticsReadWriteBufferTest(device, &local);
    // Has to come before the list is freed below, because the entries are copied from it. The
    // diag-mode flag drops only after the new results are in place.
    set_results(head);
    g_bInDiagMode.store(false);
    MORIX_FreeRWBufferTestResultList(head);
    return 0;
}

DiagTestParams BrenikFC_Port_ReadWriteBuffer_DiagTest::parameters() const {
    const std::scoped_lock lock(guard_);
    return parameters_;
}
std::vector<Result> BrenikFC_Port_ReadWriteBuffer_DiagTest::results() const {
    const std::scoped_lock lock(guard_);
    return results_;
}
void BrenikFC_Port_ReadWriteBuffer_DiagTest::set_parameters(const DiagTestParams& parameters) {
    const std::scoped_lock lock(guard_);
    parameters_ = parameters;
}
void BrenikFC_Port_ReadWriteBuffer_DiagTest::set_results(const Result* head) {
    // The list is copied outside the lock; under it the finished vector is only moved in.
    std::vector copies = provider::diag::copy_list(head);
    const std::scoped_lock lock(guard_);
    results_ = std::move(copies);
}

CmpiStatus enumInstanceNames_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                              CmpiResult& result, const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                          CmpiResult& result, const CmpiObjectPath& path,
                                                          const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, filler(broker));
}
CmpiStatus getInstance_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                        CmpiResult& result, const CmpiObjectPath& path,
                                                        const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, filler(broker));
}

CmpiStatus setInstance_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                                        const CmpiObjectPath&, const CmpiInstance& instance,
                                                        const char** properties) {
    // Starts from the current parameters, so a property outside the filter keeps its value. The
    // changes gather in this copy and are stored in one step at the end; if reading a property
    // throws, the object stays as it was.
    DiagTestParams parameters = gFC_Port_ReadWriteBuffer_DiagTest.parameters();
    const auto given = [&](const char* name) { return IsPropertyInFilter(name, properties); };
    const auto number = [&](const char* name) { return instance.getProperty(name).get<CMPISint32>(); };
    if (given("iNumberOfTest")) parameters.IterationsPerPass = static_cast<std::uint32_t>(number("iNumberOfTest"));
    if (given("iPatternType")) parameters.PatternKind = static_cast<std::uint32_t>(number("iPatternType"));
    if (given("iReserved")) parameters.DataSize = number("iReserved");
    if (given("acTestPattern")) provider::diag::read_byte_array(instance, "acTestPattern", parameters.DataPattern);
    // The span points into the local copy, so the bytes read land directly in parameters and are
    // stored with the rest.
    if (given("acReserved")) provider::diag::read_byte_array(instance, "acReserved", ReservedArea(parameters));
    gFC_Port_ReadWriteBuffer_DiagTest.set_parameters(parameters);
    return CmpiStatus();
}

CmpiStatus invokeMethod_FC_Port_ReadWriteBuffer_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                         const CmpiObjectPath& path, const char* method,
                                                         const CmpiArgs& in, CmpiArgs&) {
    BrenikFC_Port_ReadWriteBuffer_DiagTest& test = gFC_Port_ReadWriteBuffer_DiagTest;
    // The run row has no prepare step, unlike a test that takes its input as method arguments: the
    // parameters come from setInstance or a reset, and the output arguments stay unused.
    const DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::abort_method([&](MORIX_SDMDevice* device) { return test.AbortTest(device); }),
        provider::diag::run_method([&](MORIX_SDMDevice* device) { return test.RunDiagTest(device); }),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
