/*
 * Reads link counters through the unified API within the method call and keeps them for later
 * instance reads. RunDiagTest obtains a linked list, set_records turns it into a vector stored
 * under the mutex, and the list is then given back to the API. Instance requests take a copy of
 * that vector and spread it into parallel arrays, one per property, so element i of each array
 * describes the same port. Until a run has stored something, or after a reset, those properties
 * are left unset.
 */
#include "fc_link_status_test.h"

#include "fc_diag_frame.h"
#include "fc_rwbuffer_test.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include <array>

BrenikFC_Port_LinkStatus_DiagTest gFC_Port_LinkStatus_DiagTest;

namespace {

using provider::diag::DiagMethodRow;
using provider::diag::set_array;
using Record = MORIX_LinkStatus;

constexpr const char* kClass = "BrenikFC_Port_LinkStatus_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_LinkStatus_DiagTest";

// The twelve counters, in the order the instance shows them.
struct Counter {
    // Serves both as the CIM property name and, through the pointer to member beside it, as the
    // label of the record field it is read from. The pointer's type admits only std::uint32_t
    // fields, so a counter of another width will not compile into the table.
    const char* name;
    std::uint32_t Record::*field;
};
// A new counter needs only a row here, as fill loops over the table. The names are part of what
// clients see, so their spelling, lInvalidTranmissionWordCount included, must be kept.
constexpr Counter kCounters[] = {
    {"lControllerErrorCount", &Record::lControllerErrorCount},
    {"lDeviceErrorCount", &Record::lDeviceErrorCount},
    {"lIOCount", &Record::lIOCount},
    {"lMegabyteCount", &Record::lMegabyteCount},
    {"lLipResetCount", &Record::lLipResetCount},
    {"lInterruptCount", &Record::lInterruptCount},
    {"lLinkFailureCount", &Record::lLinkFailureCount},
    {"lLossOfSyncCount", &Record::lLossOfSyncCount},
    {"lLossOfSignalCount", &Record::lLossOfSignalCount},
    {"lPrimitiveSeqProtocolErrorCount", &Record::lPrimitiveSeqProtocolErrorCount},
    {"lInvalidTranmissionWordCount", &Record::lInvalidTranmissionWordCount},
    {"lInvalidCRCCount", &Record::lInvalidCRCCount},
};

void fill(const CmpiBroker& broker, CmpiInstance& instance) {
    // Working on a copy keeps the mutex free while the arrays are built, and gives all of them the
    // same length even if another run replaces the records meanwhile.
    const std::vector<Record> copies = gFC_Port_LinkStatus_DiagTest.records();
    // No records means no array properties at all, rather than empty arrays.
    if (copies.empty()) return;
    const std::span<const Record> records(copies);
    set_array<CMPISint32>(broker, instance, "iLinkStatus", CMPI_sint32, records,
                          [](const Record& r) { return r.iLinkStatus; });
    set_array<std::string>(broker, instance, "acLinkStatusMessage", CMPI_string, records,
                           [](const Record& r) { return field_text(r.acLinkStatusMessage); });
    set_array<CMPIUint32>(broker, instance, "iLoopID", CMPI_uint32, records,
                          [](const Record& r) { return r.iLoopID; });
    set_array<std::string>(broker, instance, "acPortID", CMPI_string, records,
                           [](const Record& r) { return PortIDText(r.acPortID); });
    set_array<std::string>(broker, instance, "acNodeWWN", CMPI_string, records,
                           [](const Record& r) { return WWNText(r.acNodeWWN); });
    set_array<std::string>(broker, instance, "acPortWWN", CMPI_string, records,
                           [](const Record& r) { return WWNText(r.acPortWWN); });
    set_array<std::string>(broker, instance, "acDevType", CMPI_string, records,
                           [](const Record& r) { return field_text(r.acDevType); });
    // The inner lambda captures counter by reference, which holds because set_array is given it
    // within the same loop step. For the third row it reads r.lIOCount.
    for (const Counter& counter : kCounters)
        set_array<CMPIUint32>(broker, instance, counter.name, CMPI_uint32, records,
                              [&](const Record& r) { return r.*counter.field; });
    set_array<CMPISint32>(broker, instance, "iStatus", CMPI_sint32, records, [](const Record& r) { return r.iStatus; });
    set_array<std::string>(broker, instance, "acStatus", CMPI_string, records,
                           [](const Record& r) { return field_text(r.acStatus); });
    set_array<std::string>(broker, instance, "acReservedStatus", CMPI_string, records,
                           [](const Record& r) { return field_text(r.acReservedStatus); });
}

provider::diag::FillInstance filler(const CmpiBroker& broker) {
    // Binds the broker that the arrays need, so the result fits the callback taking only an
    // instance. It holds the broker by reference and must not outlive the request; the callers
    // here pass it straight on.
    return [&broker](CmpiInstance& instance) { fill(broker, instance); };
}

}  // namespace

std::string PortIDText(std::span<const std::uint8_t, 3> bytes) {
    // Six digits and the closing NUL make 7 characters. The zeroed buffer is read back as a C
    // string, so that NUL decides where the text ends.
    std::array<char, 7> text{};
    GetStringPortID(bytes.data(), text);
    return text.data();
}
std::string WWNText(std::span<const std::uint8_t, 8> bytes) {
    // Eight bytes give sixteen digits, plus one place for the NUL.
    std::array<char, 17> text{};
    GetStringWWN(bytes.data(), text);
    return text.data();
}

bool BrenikFC_Port_LinkStatus_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice*) {
    // A null list stands for no records, so a reset empties the vector. The device is not
    // consulted and its own counters are not cleared here.
    set_records(nullptr);
    return true;
}

bool BrenikFC_Port_LinkStatus_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    // The diagnostic mode flag is up while the API reads the counters and the records are stored,
    // and is lowered before the list is released. The loopback run raises the same flag.
    g_bInDiagMode.store(true);
    MORIX_LinkStatus* list = MORIX_GetLinkStatus(device);
    set_records(list);
    g_bInDiagMode.store(false);
    // Must come after set_records, which still walks the list; the stored copies do not depend on
    // it once this call has been made.
    MORIX_FreeLinkStatusResultList(list);
    return true;
}

void BrenikFC_Port_LinkStatus_DiagTest::set_records(const MORIX_LinkStatus* head) {
    // Copied before the lock is taken, so readers wait only for the short move and not for the
    // walk through the list.
    std::vector copies = provider::diag::copy_list(head);
    const std::scoped_lock lock(guard_);
    records_ = std::move(copies);
}
std::vector<Record> BrenikFC_Port_LinkStatus_DiagTest::records() const {
    // The lock lasts until the returned vector has been copied, so a reader gets the records of
    // one run, never a mixture of two.
    const std::scoped_lock lock(guard_);
    return records_;
}

CmpiStatus enumInstanceNames_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                         CmpiResult& result, const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, filler(broker));
}
CmpiStatus getInstance_FC_Port_LinkStatus_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, filler(broker));
}

CmpiStatus invokeMethod_FC_Port_LinkStatus_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                    CmpiArgs&) {
    BrenikFC_Port_LinkStatus_DiagTest& test = gFC_Port_LinkStatus_DiagTest;
    // There is no abort row, since the run has finished by the time the method answers. Nor is an
    // out argument set: clients read the counters from the instance.
    const DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::run_method([&](MORIX_SDMDevice* device) { return test.RunDiagTest(device); }),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
