// CT requests, trace route, ping and the fabric topology over the simulated
// host's fabric, through the host's real SNIA common library.
#include "bk_snia_host.h"
#include "bk_test_host.h"
#include "brenik/testing/clock.h"
#include "bksim/control.h"

#include "../src/ct_transport.h"
#include "coreutil_internal.h"
#include "ct_internal.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using morix::ct::Wwn;

// The fixed 0 fills an argument no test here varies. A positive `times` is used up by that many
// requests, after which the simulated fabric answers normally; -1 goes on rejecting until
// clear_injections().
void script_ct_reject(std::uint64_t host, std::uint8_t gs, std::uint16_t command, std::uint8_t reason, int times) {
    bksim::script_ct_reject(host, gs, command, reason, 0, times);
}
void script_ct_count(std::uint64_t host, std::uint8_t gs, std::uint16_t command, std::uint32_t count) {
    bksim::script_ct_count(host, gs, command, count, 1);
}
// The reply is taken by value and moved on, so a caller can script the same ScsiReply object
// again. The fixed 0 sits between target and opcode.
void script_scsi(std::uint64_t host, const Wwn& target, std::uint8_t opcode, bksim::ScsiReply reply, int times) {
    bksim::script_scsi(host, target, 0, opcode, std::move(reply), times);
}
using bksim::clear_injections;
using bksim::start_journal;
using bksim::stop_journal;

// The comparison adds 1 or 0 per entry. Callback 32 is the pass-through call that carries CT
// requests, so the result is the number of sends, repeats included.
std::size_t ct_calls(const std::vector<bksim::JournalEntry>& journal) {
    std::size_t n = 0;
    for (const auto& e : journal) n += e.callback_id == 32;
    return n;
}

constexpr std::uint64_t kFabricHost = 3;
// The vendor bytes in this name matter too: the last test expects IsBrenikOUI to recognise it and
// to refuse kTarget.
constexpr Wwn kFabricPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
constexpr Wwn kSwitch1{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
constexpr Wwn kSwitch2{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x02};
constexpr Wwn kTarget{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x01};
// A target behind the second switch: trace routes cross both.
constexpr Wwn kFarTarget{0x20, 0x01, 0x00, 0x11, 0x0d, 0xab, 0xcd, 0x00};
// Scripted rejects and counts match on this service subtype together with the command code, so a
// wrong value here would leave the real answer in place.
constexpr std::uint8_t kConfigServer = 0xFA;

// Deleter for the raw reply buffers that the CT calls hand over to the caller. They must go back
// through CoreFree, not delete, and a null reply from a rejected request is simply skipped.
struct Freed {
    void operator()(std::uint8_t* p) const {
        if (p != nullptr) CoreFree(p);
    }
};
using Response = std::unique_ptr<std::uint8_t, Freed>;

using brenik::testing::seconds_with_clock;

// Opens the simulated fabric port through the HBA API for one test and undoes that afterwards. The
// injections, the topology array and the API version are process-wide, so TearDown has to restore
// them or a later test would see them.
class Fabric : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = bktest::snia::hbaapi();
        if (api_ == nullptr) {
            // Without a usable HBA API the test counts as skipped only on a machine where CI is
            // unset; with CI set it is not reported as a skip.
            if (std::getenv("CI") == nullptr) GTEST_SKIP() << "no mount namespace for /etc/hba.conf";
            return;
        }
        // Leftover scripted answers must go before the library loads and discovery runs, since
        // both talk to the simulated host.
        clear_injections();
        ASSERT_EQ(api_->LoadLibrary(), 0u);
        std::uint32_t index = 0;
        // The HBA API opens adapters by name, and the name is found by index, so the port name is
        // first turned into an index, then a name, then a handle.
        ASSERT_EQ(SDGetHBAAPIIndexUsingSDMIndex(0, &index, kFabricPort.data(), 0), 0);
        char name[256] = {};
        ASSERT_EQ(HBA_GetAdapterName(index, name), 0u);
        handle_ = HBA_OpenAdapter(name);
        ASSERT_NE(handle_, 0u);
        // The fabric queries walk the discovered core list.
        ASSERT_EQ(CoreInitializeDevices(), 0);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so the handle may still be 0.
    // The adapter is closed while the library is still loaded.
    void TearDown() override {
        if (api_ == nullptr) return;
        if (handle_ != 0) HBA_CloseAdapter(handle_);
        OSSCleanupTopo();
        api_->FreeLibrary();
        clear_injections();
        // RejectsGiveNullAndTheOlderApiFormAlsoWorks switches this global to 1; without the reset
        // the tests after it would run with the older form too.
        gHbaApiVersion = 2;
    }
    bktest::snia::Hbaapi* api_ = nullptr;
    HBA_HANDLE handle_ = 0;
};

TEST(CtRequest, HeaderCarriesServiceCodeAndResponseWords) {
    std::array<std::uint8_t, 24> gidpn{};
    // The last argument is the response size in bytes. The header stores it without its own 16
    // bytes and in 4-byte words: (20 - 16) / 4 = 1, the 0x00, 0x01 at bytes 10 and 11.
    morix::ct::put_header(gidpn, 0xFC, 0x02, 0x0121, 20);
    const Wwn name{0x21, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
    std::copy(name.begin(), name.end(), gidpn.begin() + 16);
    const std::array<std::uint8_t, 24> expected{0x01, 0, 0, 0, 0xFC, 0x02, 0,    0,    0x01, 0x21, 0x00, 0x01,
                                                0,    0, 0, 0, 0x21, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
    EXPECT_EQ(gidpn, expected);

    std::array<std::uint8_t, 16> gmal{};
    morix::ct::put_header(gmal, 0xFA, 0x01, 0x0116, CT_GMAL_RESPONSE_SIZE);
    // 2041 words are 8164 bytes, which with the 16-byte header makes a response of 8180 bytes.
    EXPECT_EQ(gmal[10] << 8 | gmal[11], 2041);
}

// Pins the byte offsets of the trace route request. The fields start at byte 16, after the common
// header, and the multi-byte numbers are high byte first except for the path limit at the end.
TEST(CtRequest, FtrRequestLayoutAndLimitLowByteFirst) {
    const Wwn source{1, 2, 3, 4, 5, 6, 7, 8};
    const auto r = morix::ct::ftr_request(source.data(), kTarget.data(), 0x1234, 50, CT_FTR_RESPONSE_SIZE(50));
    EXPECT_EQ(CT_FTR_RESPONSE_SIZE(50), 1884u);
    EXPECT_EQ(r[8] << 8 | r[9], 0x0400);
    EXPECT_EQ(morix::ct::be32(r, 16), 1u);
    EXPECT_EQ(morix::ct::be32(r, 20), 0x00020008u);
    EXPECT_EQ(std::memcmp(&r[24], source.data(), 8), 0);
    EXPECT_EQ(std::memcmp(&r[36], kTarget.data(), 8), 0);
    EXPECT_EQ(morix::ct::be32(r, 44), 0x1234u);
    // The token is padded with blanks to 8 characters and has no terminator, hence the explicit
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[48]), 8), "Brenik  ");
    // The limit 50 (0x32) stands in the first of its four bytes. Read with be32 like the other
    // words, it would be 0x32000000.
    EXPECT_EQ(r[64], 50);
    EXPECT_EQ(r[65] | r[66] | r[67], 0);
}

// Announced counts beyond what the buffer holds: exactly the entries that
// fit are used.
TEST(CtDecode, CountsClampToTheReply) {
    // One decoder with the reply size it is given and `fit`, the number of whole entries such a
    // reply can hold. The lambdas hide the decoders' different result types behind a plain count.
    struct Case {
        const char* what;
        std::size_t size;
        std::function<std::size_t(std::span<const std::uint8_t>)> decode;
        std::size_t fit;
    };
    const std::vector<Case> cases{
        {"GIEL", CT_GIEL_RESPONSE_SIZE, [](auto r) { return morix::ct::decode_names12(r).entries.size(); }, 33},
        {"GMAL", CT_GMAL_RESPONSE_SIZE, [](auto r) { return morix::ct::decode_gmal(r).entries.size(); }, 32},
        {"port list", CT_PORT_LIST_RESPONSE_SIZE, [](auto r) { return morix::ct::decode_port_list(r).entries.size(); },
         513},
        {"FTR", CT_FTR_RESPONSE_SIZE(50), [](auto r) { return morix::ct::decode_ftr_paths(r).entries.size(); }, 51},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> reply(c.size, 0);
        // The entry count follows the 16-byte header, but in a trace route reply it comes later,
        // at byte 44. Comparing with a std::string compares the text, not the pointers.
        const std::size_t at = c.what == std::string("FTR") ? 44 : 16;
        reply[at] = 0x7F;  // far beyond any buffer
        EXPECT_EQ(c.decode(reply), c.fit) << c.what;
        // Ten bytes do not even cover the header, so a decoder must check the length before it
        // reads the count.
        EXPECT_EQ(c.decode(std::span<const std::uint8_t>(reply).first(10)), 0u) << c.what;
    }
}

TEST(CtDecode, NameListStopsAtLastEntryBitOr64) {
    std::vector<std::uint8_t> reply(CT_GPN_FT_RESPONSE_SIZE, 0);
    // Entries are 16 bytes long and start after the 16-byte header, so this is the first byte of
    // the third entry, at 48. Its top bit marks the last entry, which still counts: the result is
    // 3, not 2.
    reply[16 + 2 * 16] = 0x80;
    EXPECT_EQ(morix::ct::decode_name_list(reply).size(), 3u);
    reply[16 + 2 * 16] = 0;
    // With no last-entry bit anywhere, the walk ends at its own limit of 64 names.
    EXPECT_EQ(morix::ct::decode_name_list(reply).size(), 64u);
}

TEST(CtDecode, SwitchIpFromManagementAddress) {
    struct Case {
        std::string text;
        std::uint8_t length;
        std::string ip;
    };
    const std::vector<Case> cases{
        {"http://10.20.0.1", 16, "10.20.0.1"}, {"10.20.0.1", 9, ""}, {"http://10.20.0.1", 9, "10"}, {"x/", 2, ""}};
    for (const auto& c : cases) {
        TopoMgmtAddress a{};
        a.length = c.length;
        std::memcpy(a.address, c.text.data(), c.text.size());
        char ip[255];
        // A filler other than zero makes a missing terminator show up in the string comparison.
        std::memset(ip, 'Z', sizeof ip);
        EXPECT_EQ(GetSwitchIPFromMA(&a, ip), 0);
        EXPECT_EQ(std::string(ip), c.ip) << c.text;
    }
    TopoMgmtAddress full{};
    full.length = 255;
    std::memset(full.address, 'a', sizeof full.address);
    // With the slash first, nearly the whole field is address text. The result is cut to 252
    // characters, so it fits the 255-byte buffer with its terminator.
    full.address[0] = '/';
    char ip[255];
    EXPECT_EQ(GetSwitchIPFromMA(&full, ip), 0);
    EXPECT_EQ(std::strlen(ip), 252u);
    EXPECT_EQ(GetSwitchIPFromMA(nullptr, ip), 1);
}

// Sends each query once without any scripted answers and checks the raw replies against the
// simulated fabric. Reply data starts at byte 16, after the CT header.
TEST_F(Fabric, EveryConfigurationRequestGetsTheFabricsAnswer) {
    Response giel(GetInterconnectElementList(handle_, 0));
    ASSERT_TRUE(giel);
    const auto elements = morix::ct::decode_names12({giel.get(), CT_GIEL_RESPONSE_SIZE});
    ASSERT_EQ(elements.entries.size(), 2u);
    EXPECT_EQ(elements.entries[0], kSwitch1);
    EXPECT_EQ(elements.entries[1], kSwitch2);

    Response type(GetInterconnectElementType(handle_, kSwitch1.data()));
    ASSERT_TRUE(type);
    // Byte 19 is the low byte of the 32-bit word at 16. The domain below sits in byte 17 instead,
    // where a 3-byte port address has its domain.
    EXPECT_EQ(type.get()[19], 1);
    Response domain(GetInterconnectElementDomainID(handle_, kSwitch2.data()));
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain.get()[17], 2);
    Response gmal(GetInterconnectElementManagementAddressList(handle_, kSwitch1.data()));
    ASSERT_TRUE(gmal);
    const auto addresses = morix::ct::decode_gmal({gmal.get(), CT_GMAL_RESPONSE_SIZE});
    ASSERT_EQ(addresses.entries.size(), 1u);
    EXPECT_EQ(std::string(addresses.entries[0].text.data()), "http://10.20.0.1");
    Response ports(GetInterconnectElementPortType(handle_, kSwitch1.data()));
    ASSERT_TRUE(ports);
    const auto list = morix::ct::decode_port_list({ports.get(), CT_PORT_LIST_RESPONSE_SIZE});
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[2].portType, 0x84);
    // Points into `list`, so `list` must stay alive and unchanged for the requests below that use
    // it.
    const std::uint8_t* eport = list.entries[2].name.data();
    Response number(GetInterconnectElementPhyscalPortNumber(handle_, eport));
    ASSERT_TRUE(number);
    EXPECT_EQ(morix::ct::be32({number.get(), 20}, 16), 16u);
    Response attached(GetInterconnectElementAttachedPorts(handle_, eport));
    ASSERT_TRUE(attached);
    EXPECT_EQ(morix::ct::decode_names12({attached.get(), CT_PORT_LIST_RESPONSE_SIZE}).entries.size(), 1u);
    Response state(GetInterconnectElementPortState(handle_, eport));
    ASSERT_TRUE(state);
    // The state reply has two 32-bit words: the port type, the same 0x84 as in the port list, and
    // then the state, each read here by its low byte.
    EXPECT_EQ(state.get()[19], 0x84);
    EXPECT_EQ(state.get()[23], 1);
    EXPECT_TRUE(Response(GetInterconnectElementPortSpeedCap(handle_, eport)));
    EXPECT_TRUE(Response(GetInterconnectElementManagementAddress(handle_, kSwitch1.data())));
    EXPECT_TRUE(Response(GetInterconnectElementFabricName(handle_, kSwitch1.data())));

    Response portId(GetPortIDFromPortName(handle_, kTarget.data()));
    ASSERT_TRUE(portId);
    // The port address is the last three bytes of the word at 16, so 01 05 00 becomes 0x010500.
    // The same three bytes go into the feature query below.
    EXPECT_EQ(portId.get()[17] << 16 | portId.get()[18] << 8 | portId.get()[19], 0x010500);
    const std::uint8_t id[3] = {0x01, 0x05, 0x00};
    EXPECT_TRUE(Response(GetPortFC_4_Feautures(handle_, id)));
    EXPECT_EQ(GetFC_4_Types(handle_), 0);
    EXPECT_EQ(GetFC_4_Feautures(handle_), 0);
    EXPECT_EQ(GetPortNames(handle_, nullptr), 0);
    EXPECT_EQ(GetNodeNames(handle_, nullptr), 0);
}

// Feeds `text` to standard input for the selection prompt.
void answer_prompt(const std::string& text) {
    // The answer goes through a file because the prompt reads standard input. The file is closed
    // before it is reopened, so the text is on disk by then.
    const std::string path = brenik::paths::resolve("/tmp/ct-selection");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // Replaces standard input for the whole process and starts at the beginning of the new file,
    // so nothing unread from an earlier answer is left.
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

// GFT_ID and GFF_ID about the own port carry its address 01:04:00, as the
// SNIA port attributes give it, in the request's 3-byte port id field.
TEST_F(Fabric, OwnPortRequestsCarryThePortAddress) {
    constexpr std::size_t kRequestAt = 48;  // the pass-through record's data buffer
    start_journal();
    EXPECT_EQ(GetFC_4_Types(handle_), 0);
    EXPECT_EQ(GetFC_4_Feautures(handle_), 0);
    std::vector<std::uint16_t> commands;
    for (const auto& e : stop_journal()) {
        // Other callbacks are passed over, as are records too short to hold the 16-byte header and
        // the port id word after it (less than 68 bytes).
        if (e.callback_id != 32 || e.head.size() < kRequestAt + 20) continue;
        const std::uint8_t* request = e.head.data() + kRequestAt;
        const auto command = static_cast<std::uint16_t>(request[8] << 8 | request[9]);
        commands.push_back(command);
        SCOPED_TRACE(command);
        EXPECT_EQ(std::vector<std::uint8_t>(request + 16, request + 20),
                  (std::vector<std::uint8_t>{0x00, 0x01, 0x04, 0x00}));
    }
    // Also guards the loop above: had it skipped both records, its checks would have passed
    // without looking at anything.
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{0x0117, 0x011F}));
}

TEST_F(Fabric, PortNameSelectionTakesOnlyListedEntries) {
    Wwn untouched{};
    // A pattern no listed port has, so any write to the output shows up.
    untouched.fill(0xEE);
    Wwn selected = untouched;
    // Entries are numbered from 1 and a list holds at most 64, so these are just below, just above
    // and not a number. The call still returns 0, and only the untouched output tells that nothing
    // was chosen.
    for (const char* invalid : {"0\n", "65\n", "x\n"}) {
        answer_prompt(invalid);
        EXPECT_EQ(GetPortNames(handle_, selected.data()), 0);
        EXPECT_EQ(selected, untouched) << invalid;
    }
    answer_prompt("1\n");
    EXPECT_EQ(GetPortNames(handle_, selected.data()), 0);
    EXPECT_NE(selected, untouched);
}

TEST_F(Fabric, RejectsGiveNullAndTheOlderApiFormAlsoWorks) {
    script_ct_reject(kFabricHost, kConfigServer, 0x0111, 0x0B, -1);
    EXPECT_FALSE(Response(GetInterconnectElementType(handle_, kSwitch1.data())));
    clear_injections();
    // Selects the older form of the pass-through call; TearDown puts the value back to 2.
    gHbaApiVersion = 1;
    Response giel(GetInterconnectElementList(handle_, 0));
    ASSERT_TRUE(giel);
    EXPECT_EQ(morix::ct::decode_names12({giel.get(), CT_GIEL_RESPONSE_SIZE}).entries.size(), 2u);
}

TEST_F(Fabric, TraceRouteRetriesBusyFabricWithVirtualWaits) {
    // Waits between repeats advance a virtual clock, so the test checks their length without
    // really sleeping.
    brenik::timeseam::enable_virtual();
    script_ct_reject(kFabricHost, kConfigServer, 0x0400, 5, 3);
    FabricTraceRouteList* list = nullptr;
    // A start value that is neither success (0) nor failure (-1) shows that the call really ran.
    int rc = -2;
    start_journal();
    const auto took = seconds_with_clock([&] { rc = CTGetTraceRoutePath(handle_, kFarTarget.data(), &list); });
    EXPECT_EQ(ct_calls(stop_journal()), 4u);
    // Four sends with a virtual second's wait before each repeat.
    EXPECT_GE(took, 3);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Number_Path_Entries, 2u);
    ASSERT_NE(list->first, nullptr);
    // The hops are listed from the host outwards: the switch this host is attached to, then the
    // one in front of the far target.
    EXPECT_EQ(std::memcmp(list->first->SwitchFabricWWN, kSwitch1.data(), 8), 0);
    ASSERT_NE(list->first->next, nullptr);
    EXPECT_EQ(std::memcmp(list->first->next->SwitchFabricWWN, kSwitch2.data(), 8), 0);
    EXPECT_EQ(list->first->next->next, nullptr);
    FreeFabricTraceRouteList(list);
}

TEST_F(Fabric, SixBusyRejectsFailAndZeroPathsFail) {
    brenik::timeseam::enable_virtual();
    // Reason 3 is repeated just as reason 5 is in the test above. As the rejects do not run out,
    // the send count shows the limit: six in all, the first included.
    script_ct_reject(kFabricHost, kConfigServer, 0x0400, 3, -1);
    FabricTraceRouteList* list = nullptr;
    int rc = 0;
    start_journal();
    seconds_with_clock([&] { rc = CTGetTraceRoutePath(handle_, kFarTarget.data(), &list); });
    EXPECT_EQ(ct_calls(stop_journal()), 6u);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(list, nullptr);

    clear_injections();
    // An accepted reply that announces no paths is treated as a failure too, and no list is handed
    // out.
    script_ct_count(kFabricHost, kConfigServer, 0x0400, 0);
    EXPECT_EQ(CTGetTraceRoutePath(handle_, kFarTarget.data(), &list), -1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(Fabric, PingRetriesAndCopiesTheAccept) {
    brenik::timeseam::enable_virtual();
    script_ct_reject(kFabricHost, kConfigServer, 0x0401, 5, 2);
    std::uint8_t* result = nullptr;
    int rc = -2;
    seconds_with_clock([&] { rc = CTDoFCPing(handle_, kTarget.data(), &result); });
    ASSERT_EQ(rc, 0);
    // Takes over the buffer, while `result` still holds its address. The null check after the
    // failing ping therefore proves that the call clears its output.
    Response copy(result);
    EXPECT_EQ(copy.get()[8] << 8 | copy.get()[9], CT_ACCEPT);

    // Unlike reason 5, which was repeated above, this reject makes the ping fail.
    script_ct_reject(kFabricHost, kConfigServer, 0x0401, 0x0B, -1);
    EXPECT_EQ(CTDoFCPing(handle_, kTarget.data(), &result), -1);
    EXPECT_EQ(result, nullptr);
}

TEST_F(Fabric, HbaApiIndexComparesPortZero) {
    std::uint32_t index = 99;
    const Wwn unknown{0x21, 0, 0, 0, 0, 0, 0, 0x77};
    EXPECT_EQ(SDGetHBAAPIIndexUsingSDMIndex(0, &index, unknown.data(), 0), -1);
    // A failed lookup leaves the caller's index alone, so the return value has to be checked
    // before it is used.
    EXPECT_EQ(index, 99u);
    const Wwn virtualPort{0x21, 0x01, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
    std::uint32_t real = 0;
    ASSERT_EQ(SDGetHBAAPIIndexUsingSDMIndex(0, &real, kFabricPort.data(), 0), 0);
    // A virtual port is an adapter of its own in the HBA API: its match is
    // never the physical port's adapter.
    if (SDGetHBAAPIIndexUsingSDMIndex(0, &index, virtualPort.data(), 0) == 0) {
        EXPECT_NE(index, real);
    }
}

// Searches the discovered device list, so it needs the CoreInitializeDevices() call made in SetUp.
SDMDevice* fabric_device() { return FindSDMAPIAdapterByWWPN(kFabricPort.data()); }

// The device-based calls do not repeat a busy request, unlike the handle-based ones above: the
// journal must show exactly one send for each.
TEST_F(Fabric, SdFormsSendOnce) {
    SDMDevice* device = fabric_device();
    ASSERT_NE(device, nullptr);
    // One path over the maximum is refused with null, as is a missing device.
    EXPECT_EQ(CoreGetCTFTRList(device, kTarget.data(), CT_FTR_MAX_PATHS + 1), nullptr);
    EXPECT_EQ(CoreGetCTFTRList(nullptr, kTarget.data(), 50), nullptr);

    FabricTraceRouteList* list = nullptr;
    ASSERT_EQ(CoreGetCTFabricTraceRoutePath(device, kFarTarget.data(), &list), 0);
    EXPECT_EQ(list->Number_Path_Entries, 2u);
    FreeFabricTraceRouteList(list);

    script_ct_reject(kFabricHost, kConfigServer, 0x0400, 5, -1);
    start_journal();
    EXPECT_EQ(CoreGetCTFabricTraceRoutePath(device, kFarTarget.data(), &list), -1);
    EXPECT_EQ(ct_calls(stop_journal()), 1u);
    // `list` was set by the successful call above, so null here means that the failing call
    // cleared it.
    EXPECT_EQ(list, nullptr);

    clear_injections();
    script_ct_count(kFabricHost, kConfigServer, 0x0400, 0);
    EXPECT_EQ(CoreGetCTFabricTraceRoutePath(device, kFarTarget.data(), &list), -1);

    script_ct_reject(kFabricHost, kConfigServer, 0x0401, 5, -1);
    start_journal();
    // Returns 0 although the fabric rejects the ping: the result does not tell whether the target
    // answered.
    EXPECT_EQ(CoreSendCTPassThruFCPing(device, kTarget.data()), 0);
    EXPECT_EQ(ct_calls(stop_journal()), 1u);
}

TEST_F(Fabric, TopologyOfTheTwoSwitchFabricAndThePseudoElements) {
    ASSERT_EQ(OSSUpdateCoreFabricDevices(), 0);
    const TopoElement* fabric = nullptr;
    int pseudo = 0;
    // A slot is null when its adapter has no topology. Slots that start with a host adapter
    // element are the pseudo elements; the first other one is taken as the switch fabric.
    for (TopoList* slot : g_topoArray) {
        if (slot == nullptr || slot->first == nullptr) continue;
        if (slot->first->type == TOPO_HOST_ADAPTER_TYPE) {
            ++pseudo;
            EXPECT_EQ(slot->first->portCount, 1u);
            ASSERT_NE(slot->first->ports, nullptr);
            EXPECT_NE(slot->first->serialNumber[0], '\0');
        } else if (fabric == nullptr) {
            fabric = slot->first;
        }
    }
    EXPECT_GE(pseudo, 1);
    ASSERT_NE(fabric, nullptr);
    EXPECT_EQ(std::memcmp(fabric->name, kSwitch1.data(), 8), 0);
    EXPECT_EQ(fabric->type, 1);
    EXPECT_EQ(fabric->domainId, 1);
    EXPECT_EQ(fabric->portCount, 3u);
    ASSERT_NE(fabric->mgmtAddresses, nullptr);
    ASSERT_NE(fabric->next, nullptr);
    EXPECT_EQ(fabric->next->domainId, 2);
    EXPECT_EQ(fabric->next->next, nullptr);

    // Switch 1, port 1 carries this host's ports; port 2 the SCSI targets.
    const TopoPort* p1 = fabric->ports;
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->physicalPortNumber, 1u);
    EXPECT_EQ(p1->portState, 1);
    ASSERT_NE(p1->attached, nullptr);
    EXPECT_EQ(std::memcmp(p1->attached->portName, kFabricPort.data(), 8), 0);
    EXPECT_EQ(std::string(p1->attached->serialNumber), "BKF2261A0412");
    // All bits set would mean that no beacon state was read for this port.
    EXPECT_NE(p1->attached->beaconState, 0xFFFFFFFFu);
    const TopoPort* p2 = p1->next;
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p2->attached, nullptr);
    EXPECT_EQ(p2->attached->deviceType, 0);
    // The vendor field is read with an explicit length because INQUIRY text is padded and need not
    // end in a zero.
    EXPECT_EQ(std::string(p2->attached->vendorId, 6), "BRENIK");

    char ip[255] = {};
    // The address lookup gives up at the first empty slot, so its result is only certain when the
    // fabric is in slot 0.
    const bool firstSlotIsFabric = g_topoArray[0] != nullptr && g_topoArray[0]->first == fabric;
    if (firstSlotIsFabric) {
        EXPECT_EQ(FindVentraSwitchIPByWWN(kSwitch1.data(), ip), 0);
        EXPECT_EQ(std::string(ip), "10.20.0.1");
    }
    // Frees the elements, so `fabric`, `p1` and `p2` must not be used from here on. TearDown calls
    // this again on the emptied array.
    EXPECT_EQ(OSSCleanupTopo(), 0);
    for (TopoList* slot : g_topoArray) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(FindVentraSwitchIPByWWN(kSwitch1.data(), ip), 1);
}

// The first attached port of switch 1's second port (the first SCSI target).
const TopoAttachedPort* first_target() {
    // Only the first switch fabric is looked at. If it has no second port the result is null, and
    // later slots are not tried.
    for (TopoList* slot : g_topoArray) {
        if (slot == nullptr || slot->first == nullptr || slot->first->type == TOPO_HOST_ADAPTER_TYPE) continue;
        const TopoPort* port = slot->first->ports;
        return port != nullptr && port->next != nullptr ? port->next->attached : nullptr;
    }
    return nullptr;
}

TEST_F(Fabric, TopologyIdentityFromInquiryOrTheTargetList) {
    constexpr std::uint8_t kInquiry = 0x12;
    bksim::ScsiReply absent;
    absent.data = std::vector<std::uint8_t>(36, 0);
    (*absent.data)[0] = 0x7F;
    script_scsi(kFabricHost, kTarget, kInquiry, absent, -1);
    ASSERT_EQ(OSSUpdateCoreFabricDevices(), 0);
    const TopoAttachedPort* target = first_target();
    ASSERT_NE(target, nullptr);
    // The first INQUIRY byte packs two fields: 0x7F is 011 11111 in binary, so the upper three
    // bits give qualifier 3 and the lower five give type 0x1F.
    EXPECT_EQ(target->deviceType, 0x1F);
    EXPECT_EQ(target->deviceTypeQualifier, 3);
    // Frees what `target` points to; it is looked up again after the next update.
    OSSCleanupTopo();

    clear_injections();
    bksim::ScsiReply busy;
    // The INQUIRY itself now fails, so the identity has to come from the target list, which still
    // supplies type 0 and the node name.
    busy.driver_status = 2;
    script_scsi(kFabricHost, kTarget, kInquiry, busy, -1);
    ASSERT_EQ(OSSUpdateCoreFabricDevices(), 0);
    target = first_target();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->deviceType, 0);
    const Wwn node{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x00};
    EXPECT_EQ(std::memcmp(target->nodeName, node.data(), 8), 0);
}

TEST_F(Fabric, VirtualPortAdapterGetsNoSlot) {
    const Wwn virtualPort{0x21, 0x01, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
    std::uint32_t index = 0;
    if (SDGetHBAAPIIndexUsingSDMIndex(0, &index, virtualPort.data(), 0) != 0)
        GTEST_SKIP() << "the HBA API lists no adapter for the virtual port";
    ASSERT_EQ(OSSUpdateCoreFabricDevices(), 0);
    // Slots are numbered by HBA API index, so the index found for the virtual port names the slot
    // that must stay empty.
    EXPECT_EQ(g_topoArray[index], nullptr);
}

TEST(Topology, FindStopsAtTheFirstEmptySlotAndBeaconUpdates) {
    TopoElement second{};
    std::memcpy(second.name, kSwitch2.data(), 8);
    TopoList cell{&second};
    // Slot 0 stays null, which leaves a gap in front of the only element. The address lookup stops
    // at that gap and returns 1, while the beacon update goes past it and finds the switch.
    g_topoArray[1] = &cell;
    char ip[255] = {};
    EXPECT_EQ(FindVentraSwitchIPByWWN(kSwitch2.data(), ip), 1);
    EXPECT_EQ(OSSUpdateBeaconTopo(kSwitch2.data(), TOPO_BEACON_ON), 0);
    EXPECT_EQ(second.beaconState, static_cast<std::uint32_t>(TOPO_BEACON_ON));
    // `cell` and `second` live on this test's stack, so the global must let go of them before the
    // test returns.
    g_topoArray[1] = nullptr;

    int maker = -1;
    // The return value is 0 for both names; the answer is in `maker`, 1 for a match and 0 for
    // none.
    EXPECT_EQ(IsBrenikOUI(kFabricPort.data(), &maker), 0);
    EXPECT_EQ(maker, 1);
    EXPECT_EQ(IsBrenikOUI(kTarget.data(), &maker), 0);
    EXPECT_EQ(maker, 0);
}

}  // namespace
