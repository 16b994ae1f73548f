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
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace provider::diag {

// How a method treats a running test: refused while one runs, (the abort)
// accepted only then, or (a class that runs no test) not at all.
enum class DiagModeRule { refuse_while_running, only_while_running, ignored };

// The frame's refusals a method may report in an output argument, with
// their codes.
enum class FrameRefusal : CMPIUint32 { entry_invalid = 2, other_instance = 104, no_such_port = 114 };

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
    // Told of the frame's own refusals before they are raised, with the
    // code a method reports for each (may be empty).
    std::function<void(FrameRefusal refusal)> on_refusal = {};
    // Only the first matching FC port entry is served.
    bool first_match_only = false;
    // The return value of a failed action when it is not 2 (may be empty).
    std::function<CMPIUint32()> failure_value = {};
    // The name in the success line when it is not the method's.
    const char* success_name = nullptr;
    // The name a missing argument after the first of `required` is logged
    // under, when it is not the handler's.
    const char* later_arguments_handler = nullptr;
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

// One array property with an element per record, each the CIM value of
// `field(record)` as T.
template <class T, class Record, class Field>
void set_array(const CmpiBroker& broker, CmpiInstance& instance, const char* name, CMPIType type,
               std::span<const Record> records, Field field) {
    CmpiArray array = broker.newArray(static_cast<CMPICount>(records.size()), type);
    for (std::size_t i = 0; i < records.size(); ++i)
        array.set(static_cast<CMPICount>(i), CmpiData(static_cast<T>(field(records[i]))));
    instance.setProperty(name, array);
}

// Copies of a result list's entries in list order, each unlinked.
template <class Record>
std::vector<Record> copy_list(const Record* head) {
    std::vector<Record> copies;
    for (const Record* entry = head; entry != nullptr; entry = entry->Next) {
        copies.push_back(*entry);
        copies.back().Next = nullptr;
    }
    return copies;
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

// Asks the unified API to stop the running FC test.
void request_abort(MORIX_SDMDevice* device);

// The state of a test that runs on a thread of its own: its parameters and
// the result of its last run, written and copied under one guard (the
// thread writes while requests read), and the thread of its last run.
// Result has a Status word: 1 running, 4 no thread, 5 aborted.
template <class Parameters, class Result>
class ThreadedTestState {
public:
    static constexpr std::uint32_t kRunning = 1;
    static constexpr std::uint32_t kNoThread = 4;
    static constexpr std::uint32_t kAborted = 5;

    void set_parameters(Parameters parameters) {
        const std::scoped_lock lock(guard_);
        parameters_ = std::move(parameters);
    }
    Parameters parameters() const {
        const std::scoped_lock lock(guard_);
        return parameters_;
    }
    Result result() const {
        const std::scoped_lock lock(guard_);
        return result_;
    }
    // Parameters and result back to their defaults; `keep` may carry
    // fields of the old result over into the fresh one.
    template <class Keep>
    void reset(Keep keep) {
        const std::scoped_lock lock(guard_);
        Result fresh{};
        keep(result_, fresh);
        parameters_ = {};
        result_ = std::move(fresh);
    }
    void reset() {
        reset([](const Result&, Result&) {});
    }
    // Starts `body` as the next run (start_test_thread): whether it runs.
    bool start(const char* name, MORIX_SDMDevice* device, std::function<void()> body) {
        {
            const std::scoped_lock lock(guard_);
            abort_requested_ = false;
        }
        return start_test_thread(name, device, std::move(body), thread_);
    }
    void set_status(std::uint32_t status) {
        const std::scoped_lock lock(guard_);
        result_.Status = status;
    }
    // The abort: the unified API is asked to stop, the run shows 5. A run
    // keeps the 5 to its end, even when the abort comes before the thread
    // has marked its run.
    void abort(MORIX_SDMDevice* device) {
        request_abort(device);
        const std::scoped_lock lock(guard_);
        abort_requested_ = true;
        result_.Status = kAborted;
    }
    // The thread's first step: the run's parameters; Status 1.
    Parameters begin() {
        const std::scoped_lock lock(guard_);
        if (!abort_requested_) result_.Status = kRunning;
        return parameters_;
    }
    // The thread's last step: `settle(result, aborted)` writes the run's
    // outcome under the guard.
    template <class Settle>
    void finish(Settle settle) {
        const std::scoped_lock lock(guard_);
        settle(result_, abort_requested_);
    }

private:
    mutable std::mutex guard_;
    Parameters parameters_{};
    Result result_{};
    bool abort_requested_ = false;
    std::optional<std::uint64_t> thread_;
};

}  // namespace provider::diag
