// Result records of the FC test classes from bytes, each shown through its
// class's instance. The first byte picks the record: the loopback result,
// the D-port result (then shown as the D-port output arguments too, with or
// without the second form of the test), a list of read/write buffer
// results, set as the classes' runs set them; or, as the unified API hands
// them to the provider, the ELS echo result (the call's status, then the
// record's bytes), a link-status list or a SAN congestion list (a count,
// then the entries' bytes; a congestion fetch also a status and the
// PortWWPN text it picks by). Texts may fill their fields without a
// terminator. Whatever the bytes, the instance is within the schema; the
// echo, link-status and congestion instances show no text longer than its
// field, and one array element per link-status record; the lists are
// released once, by the unified API's own free. Or the flash memo block,
// the lockdown record and an FC-NVMe boot block as the FC port methods
// report them: every text within its block, the NQN within 255 characters.
#include "fuzz_input.h"

#include "provider_broker.h"

#include "fc_dport_test.h"
#include "fc_echo_test.h"
#include "fc_port_config_methods.h"
#include "fc_port_ext_class.h"
#include "fc_link_status_test.h"
#include "fc_loopback_test.h"
#include "fc_rwbuffer_test.h"
#include "fc_scm_stats.h"

#include "morix/morix_api.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

// What the wrapped unified API answers for the current input.
struct Answers {
    MorixStatus status = 0;
    MORIX_ElsEchoTestResult echo{};
    std::vector<MORIX_LinkStatus> link_status;
    std::vector<MORIX_SANCONGTMGMTV2> congestion;
    int lists_out = 0;  // lists handed out and not yet freed
} g_answers;

// A record of the input's next bytes (missing ones are zero), unlinked.
template <class Record>
Record record_of(Reader& in) {
    Record record{};
    fuzz_input::fill(in, &record, sizeof record);
    if constexpr (requires { record.Next; }) record.Next = nullptr;
    return record;
}

// A list of copies of `records`, linked, each allocated as the unified API
// allocates them.
template <class Record>
Record* list_of(const std::vector<Record>& records) {
    Record* head = nullptr;
    Record** tail = &head;
    for (const Record& record : records) {
        auto* entry = static_cast<Record*>(std::malloc(sizeof(Record)));
        FUZZ_REQUIRE(entry != nullptr);
        *entry = record;
        *tail = entry;
        tail = &entry->Next;
    }
    if (head != nullptr) ++g_answers.lists_out;
    return head;
}

template <class Record>
void free_list(Record* head) {
    if (head != nullptr) --g_answers.lists_out;
    while (head != nullptr) {
        Record* next = head->Next;
        std::free(head);
        head = next;
    }
}

cmpitest::Broker& broker() {
    return providertest::program_broker({"fuzz-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
}

// ---- Results the classes' runs set ----

using Handler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                               const char**);

// The class's one instance, through its enumeration handler.
void enumerate(const char* class_name, Handler handler) {
    cmpitest::Broker& b = broker();
    const cmpitest::Outcome shown = b.direct({b.path(class_name)}, [&](const cmpitest::RequestObjects& r) {
        CmpiResult result(r.result);
        const CmpiStatus answer = handler(CmpiBroker(b.c_broker()), CmpiContext(r.context), result,
                                          CmpiObjectPath(r.path), nullptr);
        return cmpitest::Status{answer.rc(), answer.msg()};
    });
    FUZZ_REQUIRE(shown.status.ok() && shown.instances.size() == 1);
}

void loopback(Reader& in) {
    gFC_Port_Loopback_DiagTest.set_result(record_of<LoopbackTestResult>(in));
    enumerate("BrenikFC_Port_Loopback_DiagTest", enumInstances_FC_Port_Loopback_DiagTest);
}

void dport(Reader& in) {
    gFC_DPort_DiagTest.set_result(record_of<DPortTestResult>(in));
    enumerate("BrenikFC_DPort_DiagTest", enumInstances_FC_DPort_DiagTest);
    cmpitest::Broker& b = broker();
    MORIX_SDMDevice device{};
    if ((read_u8(in) & 1) != 0) device.DeviceDriverProperty.Attributes = 1u << 29;
    cmpitest::Request request{b.path("BrenikFC_DPort_DiagTest")};
    request.method = "RunDiagTestV2";
    std::uint32_t status = ~0u;
    const cmpitest::Outcome answered = b.direct(request, [&](const cmpitest::RequestObjects& r) {
        CmpiArgs out(r.out);
        status = gFC_DPort_DiagTest.setDPortResult(&device, out, CmpiBroker(b.c_broker()));
        return cmpitest::Status{};
    });
    FUZZ_REQUIRE(status == 0 && answered.out.size() == 23);
}

void rwbuffer(Reader& in) {
    std::vector<MORIX_ReadWriteBufferTestResult> list(read_u8(in) % 6);
    for (MORIX_ReadWriteBufferTestResult& entry : list) entry = record_of<MORIX_ReadWriteBufferTestResult>(in);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i].Next = &list[i + 1];
    gFC_Port_ReadWriteBuffer_DiagTest.set_results(list.empty() ? nullptr : list.data());
    enumerate("BrenikFC_Port_ReadWriteBuffer_DiagTest", enumInstances_FC_Port_ReadWriteBuffer_DiagTest);
}

// ---- Records the unified API hands over ----

// The class's one instance, read as an object manager reads it.
cmpitest::Instance instance_of(const char* class_name) {
    cmpitest::Broker& b = broker();
    cmpitest::Request request{b.path(class_name, {{"InstanceID", class_name}})};
    cmpitest::Outcome outcome;
    std::thread([&] { outcome = b.get(providertest::kProvider, request); }).join();
    FUZZ_REQUIRE(outcome.status.ok() && outcome.instances.size() == 1);
    return outcome.instances.front();
}

// Every text of the instance, or of an array of it, within `limit` bytes.
void require_texts_within(const cmpitest::Instance& instance, std::size_t limit) {
    for (const cmpitest::NamedValue& property : instance.properties) {
        if (property.name == "InstanceID") continue;
        FUZZ_REQUIRE(property.value.text.size() <= limit);
        for (const cmpitest::Value& element : property.value.elements) FUZZ_REQUIRE(element.text.size() <= limit);
    }
}

void echo(Reader& in) {
    g_answers.status = read_u32(in);
    g_answers.echo = record_of<MORIX_ElsEchoTestResult>(in);
    gFC_Port_FCEcho_DiagTest.StartAdapterDiagnosticsFCEchoTest(nullptr);
    const cmpitest::Instance shown = instance_of("BrenikFC_Port_FCEcho_DiagTest");
    require_texts_within(shown, sizeof g_answers.echo.ElsEchoTestMessage);
}

void link_status(Reader& in) {
    g_answers.link_status.assign(read_u16(in) % 301, MORIX_LinkStatus{});
    for (MORIX_LinkStatus& record : g_answers.link_status) record = record_of<MORIX_LinkStatus>(in);
    gFC_Port_LinkStatus_DiagTest.RunDiagTest(nullptr);
    const cmpitest::Instance shown = instance_of("BrenikFC_Port_LinkStatus_DiagTest");
    require_texts_within(shown, sizeof(MORIX_LinkStatus{}.acStatus));
    const std::size_t count = g_answers.link_status.size();
    FUZZ_REQUIRE(shown.properties.size() == (count == 0 ? 1u : 23u));
    for (const cmpitest::NamedValue& property : shown.properties)
        if (property.name != "InstanceID") FUZZ_REQUIRE(property.value.elements.size() == count);
}

void congestion(Reader& in) {
    g_answers.status = read_u8(in) % 4 == 0 ? MORIX_STATUS_BAD : 0;
    const std::vector<std::uint8_t> wwpn = in.take(read_u8(in) % 20);
    g_answers.congestion.assign(read_u16(in) % 301, MORIX_SANCONGTMGMTV2{});
    for (MORIX_SANCONGTMGMTV2& entry : g_answers.congestion) entry = record_of<MORIX_SANCONGTMGMTV2>(in);
    const MorixStatus status =
        gFC_Port_SCMStats.GetSCMRStatisticsList(nullptr, std::string(wwpn.begin(), wwpn.end()));
    FUZZ_REQUIRE(status == g_answers.status);
    const cmpitest::Instance shown = instance_of("BrenikFC_Port_SCMStats");
    require_texts_within(shown, sizeof(MORIX_SANCONGTMGMTV2{}.StatusText));
    // Only a fetch that answered entries shows one; an empty text picks the first.
    if (status != 0 || g_answers.congestion.empty()) FUZZ_REQUIRE(shown.properties.size() == 1);
    if (status == 0 && !g_answers.congestion.empty() && wwpn.empty()) FUZZ_REQUIRE(shown.properties.size() > 1);
    gFC_Port_SCMStats.ResetToDefaultSettings(nullptr);
}

// The flash memo block, the lockdown record and one entry of an FC-NVMe
// boot block, formatted as the FC port methods answer them.
void port_blocks(Reader& in) {
    namespace fcport = provider::fcport;
    std::array<std::uint8_t, fcport::kMemoBlockBytes> memo{};
    fuzz_input::fill(in, memo.data(), memo.size());
    const fcport::MemoBlockTexts texts = fcport::memo_block_texts(memo);
    for (const std::string* text : {&texts.FamilyFWVersion, &texts.MBIVersion, &texts.MBIBuildDate, &texts.FlashToolID,
                                    &texts.LastUpdateTime, &texts.FlashToolVersion})
        FUZZ_REQUIRE(text->size() <= memo.size() && text->find('\0') == std::string::npos);
    std::array<std::uint8_t, fcport::kLockdownRecordBytes> lockdown{};
    fuzz_input::fill(in, lockdown.data(), lockdown.size());
    (void)fcport::lockdown_outputs(lockdown);
    std::array<std::uint8_t, fcport::kNvmeBootBlockBytes> boot{};
    const std::size_t entry = read_u8(in) % fcport::kNvmeBootEntries;
    fuzz_input::fill(in, boot.data(), boot.size());
    const fcport::NvmeBootEntryTexts shown = fcport::nvme_boot_entry(boot, entry);
    FUZZ_REQUIRE(shown.subsystem_nqn.size() <= 255);
}

}  // namespace

// The unified API's side, answered from the input.
extern "C" MorixStatus __wrap_MORIX_DiagnosticsEchoElsTest(MORIX_SDMDevice*, const char*, int32_t, uint32_t, uint32_t,
                                                           MORIX_ElsEchoTestResult* result) {
    *result = g_answers.echo;
    return g_answers.status;
}
extern "C" MORIX_LinkStatus* __wrap_MORIX_GetLinkStatus(MORIX_SDMDevice*) {
    return list_of(g_answers.link_status);
}
extern "C" void __wrap_MORIX_FreeLinkStatusResultList(MORIX_LinkStatus* list) { free_list(list); }
extern "C" MorixStatus __wrap_MORIX_GetSCMRStatisticsList(MORIX_SDMDevice*, MORIX_SANCONGTMGMTV2** list) {
    *list = list_of(g_answers.congestion);
    return g_answers.status;
}
extern "C" MorixStatus __wrap_MORIX_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2* list) {
    free_list(list);
    return list == nullptr ? 2 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    broker();
    Reader in(data, size);
    constexpr void (*kRecords[])(Reader&) = {loopback, dport, rwbuffer, echo, link_status, congestion, port_blocks};
    kRecords[read_u8(in) % std::size(kRecords)](in);
    FUZZ_REQUIRE(g_answers.lists_out == 0);
    return 0;
}
