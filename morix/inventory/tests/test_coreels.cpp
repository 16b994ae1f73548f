// The per-port services over the simulated host: RDP and LCB to the fabric
// port (what goes out, what comes back, buffers of the caller's size,
// rejects), the firmware's private statistics, the PCI place of a port and
// the target beacon the refresh loops drive from the preference file.
#include "morix/coreels.h"

#include "coreutil_internal.h"

#include "bk_inventory_host.h"
#include "discovery_port.h"

#include "bksdm/sd_ct.h"
#include "bksdm/sd_stats.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using disctest::DiscoveryTest;
using disctest::PreferenceFile;
using disctest::Wwn;

// The journal filter and the fault injection both take these numbers, so a test can count or break
// one kind of call while the rest of the library traffic goes through.
constexpr std::uint64_t kCbPort = 19;
constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint64_t kCbPassthru = 32;
constexpr std::uint64_t kCbPrivStats = 60;
constexpr std::uint32_t kFabricPort = 0xFFFFFE;
constexpr std::uint32_t kHostNo = 1;
// Where the ELS pass-through record carries the destination and the request.
constexpr std::size_t kSubCodeAt = 8;
// The destination takes three bytes from here, low byte first, so 0xFFFFFE is found as FE FF FF.
constexpr std::size_t kIdAt = 28;
constexpr std::size_t kValidMaskAt = 32;
// The command code is checked as the byte at 48; the payload proper starts four bytes later, at
// 52.
constexpr std::size_t kOpcodeAt = 48;
constexpr std::size_t kPayloadAt = 52;

// Copies n bytes starting at `at`. There is no bounds check, so at + n must not pass the end of
// `from`; the tests assert sizes first where the length comes from a reply.
std::vector<std::uint8_t> bytes(const std::vector<std::uint8_t>& from, std::size_t at, std::size_t n) {
    return {from.begin() + static_cast<std::ptrdiff_t>(at), from.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// A CoreZMalloc block handed to the caller.
using Reply = morix::CoreBlock<std::uint8_t>;

// One request of either kind, as a caller sends it.
using Send = std::function<std::uint32_t(SDMDevice*, std::uint8_t**, std::uint32_t*)>;

// Each field that goes out has its own value, so two swapped fields show up in the payload. The
// unused bytes are deliberately not zero, to prove that they are cleared on the way out, and the
// two bytes of Duration differ, to make the byte order visible.
LcbRequestParams lcb_params() {
    LcbRequestParams p{};
    p.SubCommand = 0x01;
    p.Unused[0] = 0xAA;
    p.Unused[1] = 0xBB;
    p.Capability = 0x02;
    p.Status = 0x03;
    p.Frequency = 0x04;
    p.Duration = 0x0102;
    return p;
}

std::uint32_t send_rdp(SDMDevice* d, std::uint8_t** reply, std::uint32_t* size) {
    return CoreELSendRDP(d, reply, size);
}
// Gives the LCB call the same shape as the RDP call, so that tables of cases can hold either one
// as a Send. The parameters are local and exist only for the length of the call.
std::uint32_t send_lcb(SDMDevice* d, std::uint8_t** reply, std::uint32_t* size) {
    const LcbRequestParams params = lcb_params();
    return CoreELSendLCB(d, &params, reply, size);
}

// Loads a host with one port, one target and one LUN before each test, and filters the journal
// down to pass-through calls, so the port property read that RDP makes first is not counted as a
// request.
class ElsRequests : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        load(bktest::inventory_host(1, 1, 1));
    }

    // The ELS pass-through calls made while `body` ran.
    static std::vector<bksim::JournalEntry> els_calls(const std::function<void()>& body) {
        return bktest::journal_calls(kCbPassthru, body);
    }
};

TEST_F(ElsRequests, RdpAsksTheFabricPortAboutThePortAndHandsOverAReplyItAllocated) {
    // A null reply pointer asks the call to allocate the block itself; the size is then purely an
    // output.
    std::uint8_t* reply = nullptr;
    std::uint32_t size = 0;
    // Starts as a value that is not success, so the check below can pass only if the call ran and
    // its status was stored.
    std::uint32_t status = 0xFFFFFFFF;
    const auto calls = els_calls([&] { status = CoreELSendRDP(&device(), &reply, &size); });
    // Takes ownership before the first assertion, since a failing ASSERT returns from the test at
    // once and the block would otherwise leak.
    const Reply owned(reply);
    ASSERT_EQ(status, SD_ERR_NONE);
    // Must be fatal: calls[0] is read on the next line.
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::uint8_t>& head = calls[0].head;
    EXPECT_EQ(head[kSubCodeAt], 1u) << "ELS";
    EXPECT_EQ(head[kValidMaskAt], 4u) << "by port id";
    EXPECT_EQ(bytes(head, kIdAt, 3), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF})) << "FF.FF.FE, low byte first";
    EXPECT_EQ(head[kOpcodeAt], 0x18u);
    // The port id of the port: 0x010100.
    EXPECT_EQ(bytes(head, kPayloadAt, 16),
              (std::vector<std::uint8_t>{0, 0, 0, 0x0C, 0, 0, 0, 0x03, 0, 0, 0, 0x04, 0, 0x01, 0x01, 0x00}));

    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(size, CORE_RDP_RESPONSE_SIZE);
    const std::vector<std::uint8_t> got(reply, reply + size);
    EXPECT_EQ(bytes(got, 4, 4), (std::vector<std::uint8_t>{0, 0, 0, 0x01})) << "first descriptor tag";
    // The first word of the reply is the big-endian length of the descriptors and does not count
    // its own four bytes, so the descriptors end at list_length + 4.
    const std::uint32_t list_length = got[0] << 24 | got[1] << 16 | got[2] << 8 | got[3];
    // Guards the unsigned subtraction below, which would wrap for a list longer than the reply,
    // and makes sure that there is a tail to compare.
    ASSERT_LT(list_length + 4, size);
    EXPECT_EQ(bytes(got, list_length + 4, size - list_length - 4), std::vector<std::uint8_t>(size - list_length - 4, 0))
        << "zeros past the descriptors";
}

TEST_F(ElsRequests, LcbSendsTheParametersWithTheDurationBigEndian) {
    std::uint8_t* reply = nullptr;
    std::uint32_t size = 0;
    std::uint32_t status = 0xFFFFFFFF;
    const auto calls = els_calls([&] { status = send_lcb(&device(), &reply, &size); });
    const Reply owned(reply);
    ASSERT_EQ(status, SD_ERR_NONE);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].head[kOpcodeAt], 0x81u);
    EXPECT_EQ(bytes(calls[0].head, kIdAt, 3), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF}));
    // In order: sub-command 1, the two unused bytes, capability 2, status 3, frequency 4, then the
    // duration 0x0102 as 01 02. A duration copied in the byte order of a little-endian host would
    // end in 02 01.
    EXPECT_EQ(bytes(calls[0].head, kPayloadAt, 8), (std::vector<std::uint8_t>{1, 0, 0, 2, 3, 4, 0x01, 0x02}))
        << "the unused bytes go as zeros";
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(size, CORE_LCB_RESPONSE_SIZE);
}

// A caller's own buffer is as large as *responseSize says.
TEST_F(ElsRequests, CallerBuffersMustHoldTheWholeReply) {
    struct Case {
        const char* name;
        Send send;
        std::uint32_t capacity;
        std::uint32_t status;
        // The size is reported on refusal too, so a caller can learn from SD_ERR_BUFFER_TOO_SMALL
        // how much to provide and call again.
        std::uint32_t size_after;
        // Zero for the refused cases: the capacity is compared before anything is sent, so a
        // buffer that is too small costs no request on the fabric.
        std::size_t sent;
    };
    // The cases sit on both sides of the exact reply size. A capacity of 0 with a real pointer
    // counts as a buffer that is too small, not as a wish for an allocated block; only a null
    // pointer asks for that.
    const Case cases[] = {
        {"RDP, 100 bytes", send_rdp, 100, SD_ERR_BUFFER_TOO_SMALL, CORE_RDP_RESPONSE_SIZE, 0},
        {"RDP, one short", send_rdp, CORE_RDP_RESPONSE_SIZE - 1, SD_ERR_BUFFER_TOO_SMALL, CORE_RDP_RESPONSE_SIZE, 0},
        {"RDP, exact", send_rdp, CORE_RDP_RESPONSE_SIZE, SD_ERR_NONE, CORE_RDP_RESPONSE_SIZE, 1},
        {"RDP, larger", send_rdp, 1024, SD_ERR_NONE, CORE_RDP_RESPONSE_SIZE, 1},
        {"LCB, 7 bytes", send_lcb, 7, SD_ERR_BUFFER_TOO_SMALL, CORE_LCB_RESPONSE_SIZE, 0},
        {"LCB, 0 bytes", send_lcb, 0, SD_ERR_BUFFER_TOO_SMALL, CORE_LCB_RESPONSE_SIZE, 0},
        {"LCB, exact", send_lcb, CORE_LCB_RESPONSE_SIZE, SD_ERR_NONE, CORE_LCB_RESPONSE_SIZE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer really has 1024 bytes whatever capacity is claimed, so a write past the
        // claimed end lands in the 0xEE pattern and is noticed instead of damaging other memory.
        std::vector<std::uint8_t> buffer(1024, 0xEE);
        std::uint8_t* reply = buffer.data();
        std::uint32_t size = c.capacity;
        std::uint32_t status = 0xFFFFFFFF;
        const auto calls = els_calls([&] { status = c.send(&device(), &reply, &size); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(size, c.size_after);
        EXPECT_EQ(calls.size(), c.sent);
        EXPECT_EQ(reply, buffer.data()) << "the caller's buffer is used, not replaced";
        if (c.status == SD_ERR_NONE) {
            // A second request with a null pointer gives the expected content. The comparison
            // relies on the simulated fabric answering the same request with the same bytes both
            // times.
            std::uint8_t* fresh = nullptr;
            std::uint32_t fresh_size = 0;
            ASSERT_EQ(c.send(&device(), &fresh, &fresh_size), SD_ERR_NONE);
            const Reply owned(fresh);
            EXPECT_EQ(bytes(buffer, 0, fresh_size), std::vector<std::uint8_t>(fresh, fresh + fresh_size))
                << "the reply copied in";
        }
        // After a refusal nothing may be written, so the whole buffer is compared; after success
        // the comparison starts right behind the reply. With a capacity of 1024 this shows that
        // the unused part is left alone, not cleared.
        const std::size_t written = c.status == SD_ERR_NONE ? c.size_after : 0;
        EXPECT_EQ(bytes(buffer, written, buffer.size() - written),
                  std::vector<std::uint8_t>(buffer.size() - written, 0xEE))
            << "nothing written past the reply";
    }
}

TEST_F(ElsRequests, RejectsAndLibraryFailuresAreReturnedAndHandNothingOver) {
    struct Case {
        const char* name;
        Send send;
        std::uint8_t opcode;
    };
    const Case cases[] = {{"RDP", send_rdp, 0x18}, {"LCB", send_lcb, 0x81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reject is tied to the fabric port and to the opcode of this case, so the script must
        // name the same command that the case sends.
        bksim::script_els_reject(kHostNo, kFabricPort, c.opcode, 0x09, 0x2A, 0x00, 1);
        std::uint8_t* reply = nullptr;
        // 77 is less than an RDP reply needs, yet the expected status is the reject and not
        // SD_ERR_BUFFER_TOO_SMALL: with a null reply the size on entry is not taken as a capacity.
        // It also shows that a failed call leaves the size as it was.
        std::uint32_t size = 77;
        EXPECT_EQ(c.send(&device(), &reply, &size), SD_ERR_ELS_REJECTED);
        EXPECT_EQ(reply, nullptr);
        EXPECT_EQ(size, 77u);

        // Here the pass-through call itself fails, whereas above it was answered with a reject.
        // The reply pointer is still null from the first half, so it can be used again as it is.
        bksim::inject_transport_failure(kHostNo, kCbPassthru);
        const std::string log = logged([&] { EXPECT_NE(c.send(&device(), &reply, &size), SD_ERR_NONE); });
        EXPECT_EQ(reply, nullptr);
        // The case name completes the function name in the log line; for the first case it reads
        // "Error: CoreELSendRDP: SDSendElsPassThru failed".
        EXPECT_NE(log.find(std::string("Error: CoreELSend") + c.name + ": SDSendElsPassThru failed"), std::string::npos)
            << log;
    }
}

TEST_F(ElsRequests, RdpStopsWhenThePortPropertyCannotBeRead) {
    // The RDP payload carries the id of the sending port, which comes from the port property.
    // Without it there is nothing valid to ask about, so no request may go out.
    bksim::inject_transport_failure(kHostNo, kCbPort);
    std::uint8_t* reply = nullptr;
    std::uint32_t size = 0;
    // Starts as success, so the inequality below holds only if the call really stored a failure.
    std::uint32_t status = SD_ERR_NONE;
    const auto calls = els_calls([&] { status = CoreELSendRDP(&device(), &reply, &size); });
    EXPECT_NE(status, SD_ERR_NONE);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reply, nullptr);
}

TEST_F(ElsRequests, MissingArguments) {
    std::uint8_t* reply = nullptr;
    std::uint32_t size = 0;
    const LcbRequestParams params = lcb_params();
    // One journal covers all the calls, so the single empty check at the end proves for each of
    // them that the arguments are checked before sending.
    const auto calls = els_calls([&] {
        // A missing device has a status of its own, SD_ERR_UNKNOWN, even when the other arguments
        // are good; the other missing pointers give SD_ERR_INVALID_PARAMETER.
        EXPECT_EQ(CoreELSendRDP(nullptr, &reply, &size), SD_ERR_UNKNOWN);
        EXPECT_EQ(CoreELSendLCB(nullptr, &params, &reply, &size), SD_ERR_UNKNOWN);
        EXPECT_EQ(CoreELSendLCB(&device(), nullptr, &reply, &size), SD_ERR_INVALID_PARAMETER);
        for (const Send& send : {Send(send_rdp), Send(send_lcb)}) {
            EXPECT_EQ(send(&device(), nullptr, &size), SD_ERR_INVALID_PARAMETER);
            EXPECT_EQ(send(&device(), &reply, nullptr), SD_ERR_INVALID_PARAMETER);
        }
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reply, nullptr);
}

// ---- Private statistics ----------------------------------------------------

// The simulator's default block: bytes 1, 2, ... 251, 1, 2, ...
std::vector<std::uint8_t> default_private_stats(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // Index 250 gives 251 and index 251 starts again at 1. Zero does not occur, so a byte that was
    // merely cleared cannot pass for a copied one.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return out;
}

class PrivateStats : public DiscoveryTest {
protected:
    // Loads a host with one port and no targets; the device id decides which chip the port
    // reports, and with it whether the statistics are supported.
    void load_chip(int device_id) { load(bktest::inventory_host(1, 0, 0, {{"device_id", device_id}})); }

    struct Outcome {
        int result;
        std::size_t calls;
        std::vector<std::uint8_t> buffer;
    };
    // Makes one call on a buffer filled with 0xEE and counts the library calls it caused. Without
    // a buffer the function gets null, while the filled one is still returned so that callers can
    // compare it in the same way.
    Outcome fetch(SDMDevice* d, std::uint32_t size, bool with_buffer = true) {
        Outcome out{0, 0, std::vector<std::uint8_t>(CORE_PRIV_STATS_SIZE, 0xEE)};
        out.calls = bktest::journal_calls(kCbPrivStats, [&] {
                        out.result =
                            CoreGetAdapterFwPrivateStatsData(d, with_buffer ? out.buffer.data() : nullptr, size);
                    }).size();
        return out;
    }
};

TEST_F(PrivateStats, The62FirstWordsAreCopiedAndTheRestOfTheBufferKept) {
    for (const int device_id : {0x2261, 0x2281, 0x8044}) {
        SCOPED_TRACE(device_id);
        load_chip(device_id);
        const Outcome out = fetch(&device(), CORE_PRIV_STATS_SIZE);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.calls, 1u);
        EXPECT_EQ(bytes(out.buffer, 0, CORE_PRIV_STATS_COPIED), default_private_stats(CORE_PRIV_STATS_COPIED));
        // The caller's buffer is larger than the part copied. The 0xEE bytes behind that part must
        // survive, which rules out clearing the whole buffer first.
        EXPECT_EQ(bytes(out.buffer, CORE_PRIV_STATS_COPIED, CORE_PRIV_STATS_SIZE - CORE_PRIV_STATS_COPIED),
                  std::vector<std::uint8_t>(CORE_PRIV_STATS_SIZE - CORE_PRIV_STATS_COPIED, 0xEE));
    }
}

TEST_F(PrivateStats, RefusedWithoutAskingTheLibrary) {
    load_chip(0x2031);  // chip type 24
    const Outcome older = fetch(&device(), CORE_PRIV_STATS_SIZE);
    EXPECT_EQ(older.result, -1);
    EXPECT_EQ(older.calls, 0u);

    // From here on the chip is a supported one, so the argument named in each case is the only
    // possible cause of the refusal.
    load_chip(0x2261);
    struct Case {
        const char* name;
        SDMDevice* device;
        std::uint32_t size;
        bool with_buffer;
    };
    const Case cases[] = {
        {"no device", nullptr, CORE_PRIV_STATS_SIZE, true},
        {"200 bytes", &device(), 200, true},
        {"one word short", &device(), CORE_PRIV_STATS_COPIED - 1, true},
        {"no buffer", &device(), CORE_PRIV_STATS_SIZE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out{};
        const std::string log = logged([&] { out = fetch(c.device, c.size, c.with_buffer); });
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.calls, 0u);
        EXPECT_EQ(out.buffer, std::vector<std::uint8_t>(CORE_PRIV_STATS_SIZE, 0xEE)) << "nothing written";
        // The log line is required only when there is a device; for a null device just the result,
        // the call count and the buffer are checked.
        if (c.device != nullptr) {
            EXPECT_NE(log.find("Error: CoreGetAdapterFwPrivateStatsData: Invalid parameter"), std::string::npos) << log;
        }
    }
}

TEST_F(PrivateStats, ALibraryFailureGivesMinusOne) {
    load_chip(0x2261);
    // The driver answers this request with an error status, so the arguments pass the checks and
    // the failure comes from the library call. Nothing may reach the caller's buffer in that case.
    bksim::inject_status(kHostNo, kCbPrivStats, 1);
    Outcome out{};
    const std::string log = logged([&] { out = fetch(&device(), CORE_PRIV_STATS_SIZE); });
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.buffer, std::vector<std::uint8_t>(CORE_PRIV_STATS_SIZE, 0xEE));
    EXPECT_NE(log.find("SDGetPrivStats failed"), std::string::npos) << log;
}

// ---- PCI property ----------------------------------------------------------

class PciProperty : public DiscoveryTest {};

// One adapter with ports on PCI functions 0, 1, 4 and 6 of device 3, bus 0x5A.
json functions_host() {
    // The chip revision is 0x30 plus the function number, for instance 0x34 for function 4, so a
    // value taken from the wrong port is noticed.
    json functions = json::array();
    const int numbers[] = {0, 1, 4, 6};
    for (std::uint32_t i = 0; i < 4; ++i)
        functions.push_back(bktest::function(0x5A, 3, numbers[i], json::array({bktest::phys_port(i + 1)}),
                                             {{"chip_revision", 0x30 + numbers[i]}}));
    return bktest::host(json::array({bktest::adapter("PCI-1", 0x2261, functions)}));
}

TEST_F(PciProperty, PortNumberFollowsTheFunctionNumber) {
    load(functions_host(), 4);
    struct Case {
        std::uint16_t function;
        std::uint16_t port_number;
    };
    // The port number follows neither the order of the ports nor odd and even: functions 4 and 6
    // are both even but give 2 and 1, and function 6 shares its number with function 0.
    const Case cases[] = {{0, 1}, {1, 2}, {4, 2}, {6, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].function);
        AdapterPCIProperty p{};
        ASSERT_EQ(CoreGetAdapterPCIProperty(&device(i), &p), 0);
        EXPECT_EQ(p.DeviceId, 0x2261u);
        EXPECT_EQ(p.ChipType, 0x30u + cases[i].function);
        EXPECT_EQ(p.PortNumber, cases[i].port_number);
        EXPECT_EQ(p.PciDeviceNumber, 3u);
        EXPECT_EQ(p.PciBusNumber, 0x5Au);
        EXPECT_EQ(p.PciFunctionNumber, cases[i].function);
    }
}

TEST_F(PciProperty, AFailedChipReadIsOnlyLoggedUnlessNoRecordIsGiven) {
    load(functions_host(), 1);
    // With no record to fill, the result is the status of the chip read, 0 here. A null device
    // gives -1 before that question arises.
    EXPECT_EQ(CoreGetAdapterPCIProperty(&device(), nullptr), 0);
    EXPECT_EQ(CoreGetAdapterPCIProperty(nullptr, nullptr), -1);

    // The library keeps the chip property from the open: a handle it does
    // not know makes the read fail.
    SDMDevice stale = device();
    // Only the copy gets the unknown handle. The device in the core list stays usable, and the PCI
    // values in the copy are still those found by discovery.
    stale.DeviceHandle = 0x7FFF;
    AdapterPCIProperty p{};
    // With a record given, the failed read does not change the result: it stays 0, and the log is
    // the only sign of it.
    const std::string log = logged([&] { EXPECT_EQ(CoreGetAdapterPCIProperty(&stale, &p), 0); });
    EXPECT_EQ(p.PciBusNumber, 0x5Au) << "the record's values";
    EXPECT_NE(log.find("Error: CoreGetAdapterPCIProperty: SDGetHbaDeviceChipProperty failed"), std::string::npos)
        << log;
    CHIPPROPERTY chip{};
    // The same failing read is made directly and the two statuses are compared, so the test does
    // not depend on a particular error code.
    EXPECT_EQ(static_cast<SDStatusCode>(CoreGetAdapterPCIProperty(&stale, nullptr)),
              SDGetHbaDeviceChipProperty(stale.DeviceHandle, &chip))
        << "the read's status";
    // Without this check the comparison above would also pass if both reads had succeeded.
    EXPECT_NE(SDGetHbaDeviceChipProperty(stale.DeviceHandle, &chip), SD_ERR_NONE);
}

// ---- Target beacon ---------------------------------------------------------

// Two targets of one port, each with two LUNs, in the discovered core list.
class TargetBeacon : public DiscoveryTest {
protected:
    // The beacon function takes no device and walks the core's own list, so that list has to be
    // filled by CoreInitializeDevices. The host must be in place before that, because discovery
    // reads it.
    void SetUp() override {
        DiscoveryTest::SetUp();
        bksim::reset_state();
        bktest::use_host(bktest::inventory_host(1, 2, 2));
        run([] { CoreInitializeDevices(); });
        // Fatal on purpose: port() dereferences the head of the list, and the tests index two
        // targets.
        ASSERT_EQ(GetDeviceList()->Count, 1u);
        ASSERT_EQ(targets().size(), 2u);
        // The beacon goes to the LUN that answered ready, whichever it is.
        for (SDMTarget* t : targets()) t->TargetReadyLun = 1;
    }

    static SDMDevice& port() { return *GetDeviceList()->Head; }
    static std::vector<SDMTarget*> targets() { return disctest::targets_of(port()); }
    static Wwn target_wwpn(std::size_t t) { return bktest::inventory_target_wwpn(0, t); }

    struct Pass {
        std::uint32_t result = 0;
        std::vector<std::size_t> inquiries;  // per target, to its ready LUN
        std::string log;
    };
    // Runs one beacon pass with the log captured around the journal, then counts the INQUIRY
    // commands for each target from the recorded SCSI requests.
    static Pass beacon_pass() {
        Pass pass;
        std::vector<bksim::JournalEntry> calls;
        pass.log =
            logged([&] { calls = bktest::journal_calls(kCbScsi, [&] { pass.result = CoreHandleTargetBeacon(); }); });
        for (std::size_t t = 0; t < 2; ++t) {
            const Wwn wwpn = target_wwpn(t);
            std::size_t n = 0;
            for (const bksim::JournalEntry& e : calls) {
                // In the recorded request the target's WWPN starts at byte 26, bytes 38 and 39
                // carry the LUN, here 1, and byte 42 is the first CDB byte, where 0x12 is INQUIRY.
                const bool to_target = std::equal(wwpn.begin(), wwpn.end(), e.head.begin() + 26);
                if (to_target && e.head[38] == 1 && e.head[39] == 0 && e.head[42] == 0x12) ++n;
            }
            // The second count takes in all SCSI commands to the target, so one sent to another
            // LUN or with another opcode makes the two differ.
            EXPECT_EQ(n, disctest::scsi_commands_to(calls, wwpn)) << "only INQUIRY to the ready LUN";
            pass.inquiries.push_back(n);
        }
        return pass;
    }
};

TEST_F(TargetBeacon, ThreeInquiriesOnEveryPassToATargetWhoseStateIsOne) {
    // The helper writes a line that switches the beacon on; changing "=1" to "=0" gives the same
    // key switched off.
    std::string off = disctest::beacon_line(port(), target_wwpn(1));
    off.replace(off.find("=1"), 2, "=0");
    const PreferenceFile file(disctest::beacon_line(port(), target_wwpn(0)) + off);
    targets()[1]->TargetBeaconState = 1;  // the file decides
    // The second pass shows that the commands are repeated while the state stays 1, and are not
    // sent only when it changes.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Pass p = beacon_pass();
        EXPECT_EQ(p.result, SD_ERR_NONE);
        EXPECT_EQ(p.inquiries, (std::vector<std::size_t>{3, 0}));
        EXPECT_EQ(targets()[0]->TargetBeaconState, 1u);
        EXPECT_EQ(targets()[1]->TargetBeaconState, 0u);
    }
}

TEST_F(TargetBeacon, AFailedInquiryEndsThatTargetsThreeOnly) {
    struct Case {
        const char* name;
        std::size_t failing;
        std::vector<std::size_t> inquiries;
        bool result_fails;  // the last INQUIRY sent failed
    };
    // A failure cuts that target's three commands to one, and the next target still gets its
    // three. The result is the status of the last command sent, so a failure on the first target
    // is hidden by the success of the second.
    const Case cases[] = {
        {"first target", 0, {1, 3}, false},
        {"last target", 1, {3, 1}, true},
    };
    const PreferenceFile file(disctest::beacon_line(port(), target_wwpn(0)) +
                              disctest::beacon_line(port(), target_wwpn(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bksim::script_scsi_inquiry(kHostNo, target_wwpn(c.failing), 1, bksim::kStandardInquiry,
                                   bksim::scsi_check_condition(0x05, 0x25, 0x00));
        const Pass p = beacon_pass();
        EXPECT_EQ(p.inquiries, c.inquiries);
        EXPECT_EQ(p.result != SD_ERR_NONE, c.result_fails) << std::hex << p.result;
        EXPECT_NE(p.log.find("Error: CoreHandleTargetBeacon: Error retrieving SCSI inquiry data"), std::string::npos)
            << p.log;
    }
}

TEST_F(TargetBeacon, WithoutThePreferenceFileTheStateIsKept) {
    // Set in memory only. With no file to read, this value alone decides, so the first target
    // still gets its three commands.
    targets()[0]->TargetBeaconState = 1;
    const Pass p = beacon_pass();
    EXPECT_EQ(p.inquiries, (std::vector<std::size_t>{3, 0}));
    EXPECT_EQ(targets()[0]->TargetBeaconState, 1u);
    EXPECT_EQ(targets()[1]->TargetBeaconState, 0u);
    const std::string line = "Error: CoreHandleTargetBeacon: Unable to read persist target beacon\n";
    const auto first = p.log.find(line);
    ASSERT_NE(first, std::string::npos) << p.log;
    // The search goes on one character after the first hit, so it succeeds only if the line was
    // logged a second time.
    EXPECT_NE(p.log.find(line, first + 1), std::string::npos) << "one line per target";
}

TEST_F(TargetBeacon, NoTargetBeaconingSendsNothing) {
    // The file can be read but has no beacon key, and both states are still 0. No command is sent,
    // so there is no failure to return.
    const PreferenceFile file("node.agent.polling.interval=30\n");
    const Pass p = beacon_pass();
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.inquiries, (std::vector<std::size_t>{0, 0}));
}

}  // namespace
