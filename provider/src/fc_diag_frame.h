// What the FC diagnostic test classes share: each class has one test
// object and one instance keyed by the class name, and every method runs
// the same frame (port lookup in the FC port list, the diag-mode rule,
// ReturnCode 0, 1 or 2), driven by a table of the class's methods.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_chip_types.h"
#include "morix/common2.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace provider::diag {

// How a method treats a running test: refused while one runs, or (the
// abort) accepted only then.
enum class DiagModeRule { refuse_while_running, only_while_running };

struct DiagMethodRow {
    const char* name;  // compared ignoring case
    const char* tag;   // its label in the log
    // Required arguments after FCPort_InstanceID, in the order they are read.
    std::span<const char* const> required;
    DiagModeRule rule;
    // Runs for every FC port entry whose InstanceID matches, before its
    // valid flag is tested (may be empty).
    std::function<void(const CmpiArgs& in)> on_match;
    // The action on the matched port; false is a failure.
    std::function<bool(MORIX_SDMDevice* device)> action;
    const char* failure_text;
};

// The methods most test classes share, with their tags and failure texts.
using DiagAction = std::function<bool(MORIX_SDMDevice* device)>;
DiagMethodRow reset_method(DiagAction action);
DiagMethodRow abort_method(DiagAction action);
DiagMethodRow run_method(DiagAction action, std::span<const char* const> required = {},
                         std::function<void(const CmpiArgs& in)> on_match = {});

// The method frame: finds the method by name (1 for none), runs it and
// answers its ReturnCode as uint32; a key that cannot be read ends the
// request with the broker's status.
CmpiStatus serve_diag_method(const char* handler, const char* class_name, const CmpiObjectPath& path,
                             const char* method, const CmpiArgs& in, std::span<const DiagMethodRow> rows,
                             CmpiResult& result);

// A failure inside a method: logged after the handler name and ": Error: ",
// then raised.
[[noreturn]] void fail(const char* handler, CMPIrc code, const std::string& message);

// The single instance of a test class.
using FillInstance = std::function<void(CmpiInstance& instance)>;

CmpiStatus single_names(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                        const CmpiObjectPath& path);
CmpiStatus single_instances(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                            const CmpiObjectPath& path, const char** properties, const FillInstance& fill);
// Only an InstanceID equal to the class name (ignoring case) is found;
// the refusal's error line begins with `handler` when one is given.
CmpiStatus single_get(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                      const CmpiObjectPath& path, const char** properties, const FillInstance& fill,
                      const char* handler = nullptr);

// A text field of a result record, up to its terminator or its end.
using ::field_text;

// A CIM array of a record's integer field.
template <class T>
CmpiArray array_of(const CmpiBroker& broker, std::span<const T> values, CMPIType type) {
    CmpiArray array = broker.newArray(static_cast<CMPICount>(values.size()), type);
    for (std::size_t i = 0; i < values.size(); ++i) array.set(static_cast<CMPICount>(i), CmpiData(values[i]));
    return array;
}

// Reads up to `bytes.size()` elements of a uint8 array property into
// `bytes`; elements beyond are ignored, missing ones leave their bytes.
void read_byte_array(const CmpiInstance& instance, const char* name, std::span<std::uint8_t> bytes);

// Starts a threaded test's `body` on a thread of the provider's own. The
// diag-mode flag is set before the thread exists, so that no other test
// starts in between, and cleared when the body ends or no thread can be
// made. Clean-up asks the unified API to abort the test, then joins the
// thread. `last` holds the previous run's thread, joined here first (its
// body has ended once the flag is clear). Logs "pthread_create OK." or
// "pthread_create FAILED." and returns whether the thread runs.
bool start_test_thread(const char* name, MORIX_SDMDevice* device, std::function<void()> body,
                       std::optional<std::uint64_t>& last);

}  // namespace provider::diag
