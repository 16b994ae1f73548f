// Result records of the FC test classes from bytes, as the unified API
// hands them to the provider, each shown through its class's instance.
// The first byte picks the record: the ELS echo result (the call's status,
// then the record's bytes), a link-status list or a SAN congestion list (a
// count, then the entries' bytes; a congestion fetch also a status and the
// PortWWPN text it picks by). Texts may fill their fields without a
// terminator. Whatever the bytes, the instance is within the schema, shows
// no text longer than its field, and has one array element per link-status
// record; the lists are released once, by the unified API's own free.
#include "fuzz_input.h"

#include "provider_broker.h"

#include "fc_echo_test.h"
#include "fc_link_status_test.h"
#include "fc_scm_stats.h"

#include "morix/morix_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

template <class Record>
Record record_of(Reader& in) {
    Record record{};
    const std::vector<std::uint8_t> bytes = in.take(sizeof record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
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
    switch (read_u8(in) % 3) {
    case 0: echo(in); break;
    case 1: link_status(in); break;
    default: congestion(in); break;
    }
    FUZZ_REQUIRE(g_answers.lists_out == 0);
    return 0;
}
