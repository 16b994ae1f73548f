// The NIC Ethernet port methods (dumps read out in chunks, statistics,
// DCBX, Wake-on-LAN, PXE, port VLAN), the NPAR, eSwitch and DCB parameter
// classes through the provider's tables over the test broker, over the real
// unified API, NIC stand-in and simulated host; the core dump and the
// records the real stack never gives through the MORIX_* test double.
#include "provider_test.h"

#include "nic_dump_block.h"
#include "nic_ethernet_port_methods.h"
#include "polling.h"
#include "state_folder.h"
#include "threads.h"

#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/morix_double.h"
#include "brenik/timeseam.h"

#include "bk_test_host.h"
#include "nic_test_host.h"

#include "morix/iscsi_records.h"
#include "morix/morix_api.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

using bktest::json;
using providertest::log_has;
using providertest::Stand;
using providertest::answer;
using providertest::call_method;
using providertest::out_arg;
using providertest::out_number;
using providertest::Value;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kEthernetPort = "BrenikNIC_EthernetPort";
constexpr const char* kManagement = "BrenikNIC_NPARManagementFunction";
constexpr const char* kNparConfig = "BrenikNIC_NPARConfiguration";
constexpr const char* kESwitchConfig = "BrenikNIC_NPARESwitchConfiguration";
constexpr const char* kESwitchStats = "BrenikNIC_NPARESwitchPortStatistics";
constexpr const char* kEthernetDcb = "Brenik_EthernetPort_DCBParams";
constexpr const char* kIscsiDcb = "Brenik_iSCSI_DCBParams";
// The DumpFlags value that comes with the last chunk. Read-out loops here send back the index they
// were last given and stop at this mark, so a chunk can be numbered only from 0 to 65534.
constexpr std::uint32_t kEnd = 0xFFFF;
// The largest ImageBuffer one answer carries. A dump of 1,048,576 bytes is exactly two of these,
// one of 1,048,577 needs a third chunk of a single byte.
constexpr std::uint32_t kChunk = 524288;
// The InstanceIDs of the NPAR and eSwitch classes are built on this serial number: "BKNPAR0001_2"
// is function 2, "BKNPAR0001_1_3" is port index 1 with function 3.
constexpr const char* kSerial = "BKNPAR0001";

// ---- Hosts ----

// Every host also has an FC adapter: the FC library then ends its event
// thread at the unload (it leaves it unjoined on a host with no FC port).
json with_fc_adapter(json adapters) {
    adapters.push_back(bktest::adapter("FCA1", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)}))})));
    return bktest::host(std::move(adapters));
}

// A converged adapter of two NIC functions ("vmnic0", "vmnic1"), its
// firmware dump of `dump_size` bytes when given.
json nic_host(std::optional<std::uint64_t> dump_size = std::nullopt) {
    json functions = json::array();
    for (int f = 0; f < 2; ++f)
        functions.push_back(bktest::nic_function(0x30, 0, f, "vmnic" + std::to_string(f), {{"physical_port", f}}));
    json reported = json::object();
    // The size is left out, not set to 0, when none is given: 0 is a case of its own, since
    // ChunksOfEverySize reads out a dump of no bytes.
    if (dump_size) reported["firmware_dump_size"] = *dump_size;
    return with_fc_adapter(json::array({bktest::nic_adapter("CNA0", 0x8020, functions, reported)}));
}

// One NPAR function of the description.
json npar_function(std::uint32_t id, const char* type, std::uint32_t port, json extra = json::object()) {
    // The defaults are derived from the id so that a value mixed up between functions shows:
    // function 2 gets a minimum bandwidth of 20, a maximum of 98 and a MAC address ending in 02.
    // InstancesFollowTheModel expects just these numbers. The modulo keeps the last MAC byte at
    // two digits.
    json f = {{"id", id}, {"type", type}, {"port", port}, {"min_bw", 10 * id}, {"max_bw", 100 - id},
              {"mac", "00:0e:1e:99:00:0" + std::to_string(id % 10)}};
    // Keys of `extra` replace the defaults above or add to them, which is how a test disables a
    // function or gives it a capability mask.
    f.update(extra);
    return f;
}

// A two-port partitioned adapter: functions 0 (NIC, port 0), 1 (NIC, port
// 1), 2 (iSCSI, port 0), 3 (NIC, port 1, disabled unless `functions`
// says otherwise); "np0" and "np1" are its NIC ports, np1 its management
// function.
json npar_host(json functions = json(), json extra = json::object()) {
    // Only a null argument selects the default functions; an array passed by the caller is used as
    // it is.
    if (functions.is_null())
        functions = json::array({npar_function(0, "NIC", 0), npar_function(1, "NIC", 1), npar_function(2, "iSCSI", 0),
                                 npar_function(3, "NIC", 1, {{"enabled", false}})});
    // Later expectations rest on these values: bus 21 is hexadecimal and is shown as PCIBusID
    // "33", and the statistics test expects 500 received unicast frames for function 0.
    json npar = {{"functions", functions}, {"pci_bus_id", "0000:21:00.0"}, {"feature_mask", "0x3"},
                 {"exclusivity_mask", "0x1"}, {"global_frames", 500}};
    npar.update(extra);
    const json first = bktest::nic_function(0x21, 0, 0, "np0", {{"physical_port", 0}});
    const json second = bktest::nic_function(0x21, 0, 1, "np1", {{"mgmt_function", true}, {"physical_port", 1}});
    return with_fc_adapter(json::array({bktest::nic_adapter(kSerial, 0x8020, json::array({first, second}), {{"npar", npar}})}));
}

// The simulated drivers are put in place before `body` runs, so before the Stand is made there.
// Logging is switched on because the tests look for the provider's messages through log_has().
void in_child(const json& host, const std::function<void()>& body) {
    providertest::in_child(
        host,
        [&] {
            apitest::use_simulated_nic_drivers();
            body();
        },
        providertest::kLogging);
}

// The same in a root that processes one after another share.
void in_shared_child(const std::string& root, bool fresh, const json& host, const std::function<void()>& body) {
    // The first process of a pair passes `fresh` as true, the second false, so that what the first
    // one stored is still there to be read back. The root outlives both; the test removes it at
    // its end.
    apitest::on_host_in(root, host, fresh, [&] {
        providertest::prepare_root(providertest::kLogging);
        apitest::use_simulated_nic_drivers();
        body();
    });
}

// The process id keeps test runs that go on at the same time apart. Call it in the test itself,
// before the children: in a child the id, and with it the path, would be another one.
std::string shared_root(const char* name) {
    return brenik::paths::resolve("/test-roots/nicconfig-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// ---- Requests and answers ----

cmpitest::Outcome port_call(Stand& stand, const std::string& key, std::string method,
                            std::vector<cmpitest::NamedValue> in = {}) {
    return call_method(stand, kEthernetPort, key, std::move(method), std::move(in));
}

// Null when the answer has no such argument; the tests use this to tell an argument left out from
// one that is 0.
const Value* out(const cmpitest::Outcome& outcome, std::string_view name) { return out_arg(outcome, name); }
// A missing argument gives an empty vector, just as an array without elements does. read_out()
// compares the length with ImageBufferSize as well.
Bytes bytes_of(const Value* v) {
    Bytes bytes;
    if (v != nullptr)
        for (const Value& e : v->elements) bytes.push_back(static_cast<std::uint8_t>(e.bits));
    return bytes;
}

// The width matters to the provider: OnDemand passed as uint32, or VlanId as uint64, is refused.
// These helpers therefore fix the CMPI type and don't leave it to the literal.
Value u8(std::uint8_t v) { return Value::integer(CMPI_uint8, v); }
Value u32(std::uint32_t v) { return Value::uint32(v); }
Value u64(std::uint64_t v) { return Value::integer(CMPI_uint64, v); }
Value byte_array(std::initializer_list<std::uint8_t> bytes) {
    std::vector<Value> elements;
    for (std::uint8_t b : bytes) elements.push_back(u8(b));
    return Value::array(CMPI_uint8, std::move(elements));
}

// A chunked read-out from chunk 0: the bytes and the DumpFlags answered.
struct ReadOut {
    Bytes bytes;
    // The DumpFlags of each answer, so the index of the next chunk due. A dump of three chunks
    // gives 1, 2, 65535.
    std::vector<std::uint32_t> flags;
    // The length of each chunk in the order read, which shows where the provider cut the dump.
    std::vector<std::uint64_t> sizes;
    // Set when a call answers something other than 0. What was read before that call stays in the
    // other members.
    bool failed = false;
};
// Starts at index 0 and then sends back whatever index the last answer gave, as a client would.
// For 1,048,577 bytes the calls send 0, 1 and 2, the answers carry 1, 2 and kEnd, and the sizes
// are 524288, 524288 and 1.
ReadOut read_out(Stand& stand, const std::string& key, const char* method) {
    ReadOut r;
    std::uint32_t next = 0;
    // The guard ends the loop for a provider that doesn't answer kEnd. It allows 200 chunks, 100
    // MiB, far above the dumps read this way. Running out of it leaves `failed` false, so callers
    // compare the bytes or the last flag too.
    for (int guard = 0; guard < 200 && next != kEnd; ++guard) {
        const cmpitest::Outcome got = port_call(stand, key, method, {{"DumpFlags", u32(next)}});
        if (answer(got) != 0) {
            r.failed = true;
            break;
        }
        const Bytes chunk = bytes_of(out(got, "ImageBuffer"));
        // An EXPECT, because the ASSERT macros of GoogleTest return without a value and can't be
        // used in a function that returns one.
        EXPECT_EQ(out_number(got, "ImageBufferSize"), chunk.size());
        r.sizes.push_back(chunk.size());
        r.bytes.insert(r.bytes.end(), chunk.begin(), chunk.end());
        next = static_cast<std::uint32_t>(out_number(got, "DumpFlags"));
        r.flags.push_back(next);
    }
    return r;
}

// The content expected of a simulated firmware dump: byte i is i * 7 modulo 256, so byte 37 is 259
// - 256 = 3. The core dump test writes the same pattern to its own file.
Bytes simulated_dump(std::uint64_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) & 0xFF);
    return bytes;
}

// The number at the end of "nic_minidump0" and "nic_minidump1" counts dumps, not ports: the second
// dump of vmnic0 in OversizedAndGrowingFiles is read from nic_minidump1.
std::string working_file(const std::string& name) {
    return brenik::paths::resolve(std::string(provider::state::kWorkingFolder) + "/" + name);
}
// symlink_status doesn't follow a link, so a link with no target counts as existing. The error
// code keeps a failed lookup from throwing; it then gives false.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Serves instance lists and name lists alike, as the vector the request didn't fill adds nothing.
// The order is kept, so comparing the result also checks the order of the enumeration. An entry
// without InstanceID would be a null pointer here.
std::vector<std::string> keys_of(const cmpitest::Outcome& outcome) {
    std::vector<std::string> keys;
    for (const cmpitest::Instance& instance : outcome.instances) keys.push_back(instance.property("InstanceID")->text);
    for (const cmpitest::Path& path : outcome.paths) keys.push_back(path.key("InstanceID")->text);
    return keys;
}

// The comparison is case-sensitive, unlike the provider's own lookup. The pointer leads into
// `outcome`, which must therefore be a named variable that outlives it, not a temporary.
const cmpitest::Instance* instance_of(const cmpitest::Outcome& outcome, const std::string& key) {
    for (const cmpitest::Instance& instance : outcome.instances)
        if (instance.property("InstanceID")->text == key) return &instance;
    return nullptr;
}

// A missing property fails the test here and yields the largest 64-bit number. That can't be taken
// for the 0xFFFFFFFF some properties show, and the caller can go on without a null check.
std::uint64_t number(const cmpitest::Instance& instance, const char* name) {
    const Value* v = instance.property(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? ~0ull : v->as_unsigned();
}

// ---- The frame ----

TEST(NicPortMethodFrame, NamesKeysAndArguments) {
    in_child(nic_host(100), [] {
        Stand stand;
        // `answer` is the method's own return value: 0 for done, 1 for a method name that isn't
        // known, 2 for a refusal or a failure.
        struct Case {
            const char* what;
            std::string method;
            std::vector<cmpitest::NamedValue> in;
            std::uint64_t answer;
        };
        // The same mistake is made in several forms, because a missing argument and one of the
        // wrong type both end in 2. forceNonCache is the lenient one: it is taken as uint8 or
        // boolean, but not as uint32 or string.
        const Case cases[] = {
            {"name in lower case", "getfirmwaredump", {{"OnDemand", u64(0)}}, 0},
            {"unknown name", "NoSuchMethod", {}, 1},
            {"OnDemand missing", "GetFirmwareDump", {}, 2},
            {"OnDemand as uint32", "GetFirmwareDump", {{"OnDemand", u32(0)}}, 2},
            {"DumpFlags as uint64", "GetFirmwareDumpBuffer", {{"DumpFlags", u64(0)}}, 2},
            {"DumpMode missing", "GetOstrafeCoreDump", {}, 2},
            {"forceNonCache as uint8", "GetPXEEnabled", {{"forceNonCache", u8(1)}}, 0},
            {"forceNonCache as boolean", "GetPXEEnabled", {{"forceNonCache", Value::boolean(true)}}, 0},
            {"forceNonCache as uint32", "GetPXEEnabled", {{"forceNonCache", u32(1)}}, 2},
            {"forceNonCache as string", "GetWOLConfigV2", {{"forceNonCache", Value::string("1")}}, 2},
            {"WakeUpEvents as uint32", "SetWOLConfigV2", {{"Enabled", Value::boolean(true)}, {"WakeUpEvents", u32(1)}}, 2},
            {"VlanId as uint64", "SetPortVLANIDV2", {{"VlanId", u64(5)}, {"NeedReset", u8(0)}}, 2},
            {"NeedReset missing", "SetPortVLANIDV2", {{"VlanId", u32(5)}}, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const cmpitest::Outcome got = port_call(stand, "vmnic0", c.method, c.in);
            EXPECT_EQ(answer(got), c.answer);
            // ReturnCode carries the library's status. A call refused over its name or its
            // arguments has no such status to report, so the argument has to be absent, not 0.
            if (c.answer != 0) { EXPECT_EQ(cmpitest::find_value(got.out, "ReturnCode"), nullptr); }
        }
        // The log tells apart what the answer 2 does not: the missing argument is named, and the
        // exception line gives the method's constant with the CMPI code, a type mismatch for
        // GetPXEEnabled and an invalid parameter for GetFirmwareDump.
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error: Missing required argument [OnDemand]!"));
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort GET_PXE_ENABLED exception: CMPI_RC_ERR_TYPE_MISMATCH"));
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort GET_FIRMWARE_DUMP exception: CMPI_RC_ERR_INVALID_PARAMETER"));

        // No port of that name: 2, the message in the log, no ReturnCode.
        const cmpitest::Outcome none = port_call(stand, "vmnic9", "GetNICStats");
        // nic_host() describes vmnic0 and vmnic1 only.
        EXPECT_EQ(answer(none), 2u);
        EXPECT_EQ(out(none, "ReturnCode"), nullptr);
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error: No matching instance found, KeyValue=vmnic9!"));
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort GET_NIC_STATS exception: CMPI_RC_ERR_NOT_FOUND"));

        // A key that is numeric, or a name that selects nothing, reads no key.
        cmpitest::Request numeric = stand.method(kEthernetPort, "GetNICStats");
        // The call succeeds for the broker but returns no value at all, neither 0 nor 2, so the
        // status and the empty data are checked directly and answer() is not used.
        numeric.path.keys = {{"InstanceID", u32(7)}};
        const cmpitest::Outcome typed = stand.invoke(numeric);
        EXPECT_TRUE(typed.status.ok());
        EXPECT_TRUE(typed.data.empty());
        cmpitest::Request keyless = stand.method(kEthernetPort, "NoSuchMethod");
        EXPECT_EQ(answer(stand.invoke(keyless)), 1u);
        // A key of 4,096 characters matches no port.
        EXPECT_EQ(answer(port_call(stand, std::string(4096, 'k'), "GetNICStats")), 2u);
    });
}

// ---- The firmware minidump ----

TEST(NicMiniDump, ChunksOfEverySize) {
    // `chunks` lists the expected chunk lengths in order; its length is thus the number of calls
    // the read-out takes.
    struct Case {
        std::uint64_t size;
        std::vector<std::uint64_t> chunks;
    };
    // The sizes sit on the edges of the cutting. An exact multiple must not end with an empty
    // third chunk, one byte more must give a chunk of 1, and an empty dump still answers one
    // chunk, of no bytes, together with kEnd.
    const Case cases[] = {
        {1048576, {kChunk, kChunk}},
        {1048577, {kChunk, kChunk, 1}},
        {100, {100}},
        {0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // One child for each size: the size belongs to the host's description, and a new process
        // starts its file names at nic_minidump0 again.
        in_child(nic_host(c.size), [&] {
            Stand stand;
            const cmpitest::Outcome dumped = port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(1)}});
            ASSERT_EQ(answer(dumped), 0u);
            EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), c.size);
            ASSERT_TRUE(exists(working_file("nic_minidump0")));
            const ReadOut r = read_out(stand, "vmnic0", "GetFirmwareDumpBuffer");
            EXPECT_FALSE(r.failed);
            EXPECT_EQ(r.sizes, c.chunks);
            EXPECT_EQ(r.flags.back(), kEnd);
            EXPECT_EQ(r.bytes, simulated_dump(c.size));
            // The file is needed until its last chunk has been handed out, and the call that
            // answers kEnd removes it.
            EXPECT_FALSE(exists(working_file("nic_minidump0")));
            // After the last chunk nothing is pending.
            EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
            // With no dump pending, the buffer method logs the same text as a dump that failed.
            EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error: Failed to generate minidump"));
        });
    }
}

// Follows the one pending dump the provider keeps. The size gives three chunks, so there is a
// middle one that can be asked for too early, late or with another key. After the first read chunk
// 1 is due; the refused calls leave it due, and the later call for chunk 1 answers 2 as the next
// index.
TEST(NicMiniDump, OrderKeysAndReplacedDumps) {
    in_child(nic_host(1048577), [] {
        Stand stand;
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 0u);
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 0u);
        // Chunk 2 while 1 is due: 2, and nothing changes.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(2)}})), 2u);
        // gDumpFlags is the chunk that is due, uDumpFlags the one the caller asked for.
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error gDumpFlags != uDumpFlags, that is 1 != 2"));
        // A wrong index is also logged as a missing argument, though DumpFlags was passed.
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error: Missing required argument [DumpFlags]!"));
        // The largest uint32 is refused like any other index that is not due.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(4294967295u)}})), 2u);
        // A statistics call between two chunks keeps the sequence.
        (void)port_call(stand, "vmnic0", "GetNICStats");
        // The buffer method reads the pending dump whatever its key names.
        const cmpitest::Outcome second = port_call(stand, "no such port", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(1)}});
        // This succeeds only because chunk 1 is still due after two refusals and a statistics
        // call. An ASSERT, since the next check reads the answer.
        ASSERT_EQ(answer(second), 0u);
        EXPECT_EQ(out_number(second, "DumpFlags"), 2u);

        // A new dump forgets the pending one, whose file stays.
        ASSERT_EQ(answer(port_call(stand, "vmnic1", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 0u);
        EXPECT_TRUE(exists(working_file("nic_minidump0")));
        const ReadOut r = read_out(stand, "vmnic1", "GetFirmwareDumpBuffer");
        // The new dump is read from chunk 0, although the forgotten one had chunk 2 due. Its bytes
        // are the full dump, so nothing of the old position carried over.
        EXPECT_EQ(r.bytes, simulated_dump(1048577));
        EXPECT_FALSE(exists(working_file("nic_minidump1")));
        // Only the file of the dump that was read to its end is removed.
        EXPECT_TRUE(exists(working_file("nic_minidump0")));

        // A dump for a key that names no port fails and has forgotten the
        // pending one.
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 0u);
        EXPECT_EQ(answer(port_call(stand, "vmnic7", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 2u);
        EXPECT_TRUE(log_has("No matching instance found, KeyValue=vmnic7!"));
        // Chunk 0 would have been due here had the failed call left the dump of vmnic0 pending.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
    });
}

// Two ways for a dump to fail: the library reports a status, or the provider refuses the folder
// before it asks the library. Neither may leave a dump pending.
TEST(NicMiniDump, FailedDumpsAndUnsafeFolders) {
    in_child(nic_host(100), [] {
        Stand stand;
        // The library's status: ReturnCode, no file.
        bksim::inject_nic_status("cnaGetFirmwareDump", {}, 5);
        const cmpitest::Outcome failed = port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}});
        EXPECT_EQ(answer(failed), 2u);
        // The library was told to give 5; the test asks only that ReturnCode is not 0 and doesn't
        // tie it to one number.
        EXPECT_NE(out_number(failed, "ReturnCode"), 0u);
        EXPECT_FALSE(exists(working_file("nic_minidump0")));
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);

        // A working folder that others may write in: no dump is taken.
        const std::string folder = brenik::paths::resolve(provider::state::kWorkingFolder);
        // 0770 lets the group write in the folder. An ASSERT, because with the mode unchanged the
        // refusal below would not be put to the test.
        ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
        // The recorded calls show where the refusal happens: the list is empty, so the dump was
        // stopped before the NIC library was asked for one.
        const auto calls = apitest::nic_calls("cnaGetFirmwareDump", [&] {
            EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 2u);
        });
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort GET_FIRMWARE_DUMP exception: CMPI_RC_ERR_NOT_FOUND "
                            "Failed to generate minidump"));
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    });
}

// A test-double tree of one adapter with the NIC function "vmnic0".
_morix_protocol_t& double_nic_port(const char* if_name = "vmnic0") {
    // Tests build the tree with this, register their on_call handlers, and only then call
    // morixdouble::script(), so that the provider meets a complete tree. They call reset() before
    // the child ends, as handlers may hold references to locals of the test.
    _morix_adapter_t& adapter = morixdouble::tree().adapter("CNA0");
    _morix_protocol_t& nic = morixdouble::tree().protocol(morixdouble::tree().port(adapter, 0), MORIX_PROTOCOL_NIC);
    // One byte less than the field is copied, so that a long name can't overwrite the terminating
    // zero at its end.
    std::strncpy(nic.NICInfo.PortProps.IfName, if_name, sizeof nic.NICInfo.PortProps.IfName - 1);
    return nic;
}

TEST(NicPortConfigMethods, EmptyDcbxBuffer) {
    in_child(nic_host(), [] {
        Stand stand;
        double_nic_port();
        morixdouble::script();
        // Status 0 with size 0: 2 with ReturnCode 0.
        const cmpitest::Outcome empty = port_call(stand, "vmnic0", "GetDCBXParams");
        EXPECT_EQ(answer(empty), 2u);
        // No handler is registered for the DCBX call, so it reports success but delivers nothing.
        // ReturnCode is present and 0, which sets this case apart from a library failure, where it
        // is not 0, and from a refused argument, where it is absent.
        EXPECT_EQ(out_number(empty, "ReturnCode"), 0u);
        EXPECT_EQ(out(empty, "DcbxParamsBuffer"), nullptr);
        EXPECT_TRUE(log_has("MORIX_GetNICDCBXParams() failed for InstanceID=vmnic0, errorCode=0"));
        morixdouble::reset();
    });
}

// Success from the library is not enough; a new file must be there as well. The planted file has
// the very name the first dump of the process takes.
TEST(NicMiniDump, ALeftoverFileIsNeverServed) {
    in_child(nic_host(100), [] {
        Stand stand;
        // A file left at the next name, and a dump operation that answers 0
        // without writing: the old bytes are not served as the new dump.
        const std::string planted = working_file("nic_minidump0");
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetNICStats")), 0u);  // the working folder is made
        // Needs the working folder, which the statistics call above has made the provider create.
        ASSERT_TRUE(brenik::files::write_atomic(planted, "old dump bytes"));
        double_nic_port();
        morixdouble::script();
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 2u);
        // The library was asked once and answered 0, so the refusal comes from the check of the
        // file afterwards.
        EXPECT_EQ(morixdouble::calls_of("MORIX_NicGetFirmwareDump").size(), 1u);
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: Error: Failed to generate minidump"));
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // The planted file is gone too, so no later call can read it.
        EXPECT_FALSE(exists(planted));
        morixdouble::reset();
    });
}

// Dumps the real stack cannot give: one of more chunks than an index below
// the end mark numbers (a sparse file), and one that grows between two
// chunk calls.
TEST(NicMiniDump, OversizedAndGrowingFiles) {
    in_child(nic_host(), [] {
        Stand stand;
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetNICStats")), 0u);  // the working folder is made
        double_nic_port();
        // One byte more than 65,535 full chunks, 34,359,214,081 bytes in all. The last byte would
        // be chunk 65535, an index that is already the end mark. The ull suffix keeps the product
        // from wrapping at 32 bits. The handler below refers to this variable, so changing it sets
        // the size of the next dump.
        std::uint64_t dump_size = 65535ull * kChunk + 1;
        morixdouble::on_call<_morix_adapter_t*, const char*, const char*, uint64_t*, uint64_t*>(
            "MORIX_NicGetFirmwareDump", [&](_morix_adapter_t*, const char*, const char* path, uint64_t*, uint64_t*) {
                // The file is made empty and then stretched, so it takes next to no room on disk
                // in spite of its 32 GiB.
                std::ofstream(path, std::ios::binary).close();
                std::filesystem::resize_file(path, dump_size);
            });
        morixdouble::script();
        const cmpitest::Outcome huge = port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}});
        ASSERT_EQ(answer(huge), 0u);
        // The handler leaves its two size pointers untouched, so this total can only come from the
        // file itself.
        EXPECT_EQ(out_number(huge, "TotalImageBufferSize"), dump_size);
        // The dump is taken and its size reported; the refusal comes with the first chunk. The
        // file then stays, and the test removes it.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        EXPECT_TRUE(exists(working_file("nic_minidump0")));
        std::filesystem::remove(working_file("nic_minidump0"));

        // Two chunks, the second of 5 bytes. After the read of chunk 0 below, chunk 1 is due.
        dump_size = kChunk + 5;
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDump", {{"OnDemand", u64(0)}})), 0u);
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 0u);
        // Growing the file now turns the short last chunk into a full one and adds a chunk 2.
        std::filesystem::resize_file(working_file("nic_minidump1"), 3 * kChunk);
        std::vector<std::uint32_t> flags;
        for (std::uint32_t next = 1; next != kEnd;) {
            const cmpitest::Outcome got = port_call(stand, "vmnic0", "GetFirmwareDumpBuffer", {{"DumpFlags", u32(next)}});
            ASSERT_EQ(answer(got), 0u);
            // The new total is reported, so the size is taken afresh for a chunk and not kept from
            // the time of the dump.
            EXPECT_EQ(out_number(got, "TotalImageBufferSize"), 3u * kChunk);
            next = static_cast<std::uint32_t>(out_number(got, "DumpFlags"));
            flags.push_back(next);
        }
        // Chunk 1 now names 2 as the next index. With the old size it would have answered the end
        // mark at once, and the flags would hold that alone.
        EXPECT_EQ(flags, (std::vector<std::uint32_t>{2, kEnd}));
        EXPECT_FALSE(exists(working_file("nic_minidump1")));
        morixdouble::reset();
    });
}

// ---- The core dump (through the test double: the real unified API takes
// none) ----

// Waits, without sleeping, for the dump thread to store its status.
void wait_for_dump_end() {
    while (provider::nic::core_dump_running()) std::this_thread::yield();
}

// Moves the clock on until the dump thread, which may begin its sleep on
// the clock only after a move, has ended its dump.
void run_clock_until_dump_ends() {
    while (provider::nic::core_dump_running()) brenik::testing::run_clock_for(std::chrono::seconds(5));
}

// The dump thread writes the field while the test reads it. The field is a plain integer, so it is
// read through an atomic_ref; acquire makes what the thread wrote before a release store of the
// state visible too. It holds kCoreDumpNotRun at rest, 0 after a dump that worked, and the
// library's status after one that failed.
std::int32_t dump_state() {
    return std::atomic_ref<std::int32_t>(gGetOstrafeCoreDumpThreadArgs.state).load(std::memory_order_acquire);
}

// Starting the dump answers 0 although the dump itself fails: the failure comes up on the thread
// and is first seen in the state, here 36, and by the caller at the first buffer call.
TEST(NicCoreDump, TheRealStackAnswersItsStatus) {
    in_child(nic_host(), [] {
        Stand stand;
        EXPECT_EQ(dump_state(), kCoreDumpNotRun);
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(1)}})), 0u);
        wait_for_dump_end();
        EXPECT_EQ(dump_state(), 36);
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetOstrafeCoreDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // The message names GET_FIRMWARE_DUMP_BUFFER although the core dump's buffer method was
        // called. A search of the log for the core dump's name would miss it.
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort GET_FIRMWARE_DUMP_BUFFER exception: "
                            "CMPI_RC_ERR_INVALID_PARAMETER Failed to generate minidump"));
        // A failed status stays after the buffer call; it goes back to kCoreDumpNotRun only once a
        // good dump has been read out, as the next test shows.
        EXPECT_EQ(dump_state(), 36);
        EXPECT_EQ(answer(port_call(stand, "vmnic9", "GetOstrafeCoreDump", {{"DumpMode", u32(1)}})), 2u);
    });
}

TEST(NicCoreDump, RunsOnAThreadWhileTheTreeIsKept) {
    in_child(nic_host(), [] {
        Stand stand;
        // Two chunks, the second of 10 bytes.
        constexpr std::size_t kCoreSize = kChunk + 10;
        const std::string file = working_file("coredump");
        double_nic_port();
        morixdouble::on_call<_morix_adapter_t*, const char*, char*, uint32_t>(
            "MORIX_NicGetOstrafeCoreDump", [file](_morix_adapter_t*, const char*, char* path, uint32_t) {
                // Sleeps on the test clock, so the dump goes on for as long as the test doesn't
                // move the clock. This is what makes the checks made during the dump repeatable.
                brenik::timeseam::sleep_for(std::chrono::seconds(30));
                const Bytes bytes = simulated_dump(kCoreSize);
                std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
                // The provider learns the file's place from this buffer. The file is written
                // first, so the path is not handed back before there is something to read.
                std::snprintf(path, 256, "%s", file.c_str());
            });
        morixdouble::script();
        ASSERT_EQ(answer(port_call(stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(2)}})), 0u);
        // The method has already answered, so the dump must be going on behind it.
        EXPECT_TRUE(provider::nic::core_dump_running());
        // While it runs: refused, and the buffer method answers only the state.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(2)}})), 2u);
        EXPECT_TRUE(log_has("Operation failed because, the system is in diag mode"));
        const cmpitest::Outcome running = port_call(stand, "vmnic0", "GetOstrafeCoreDumpBuffer", {{"DumpFlags", u32(0)}});
        EXPECT_EQ(answer(running), 0u);
        // No ImageBuffer, size or index: a caller has to look at MethodExecutionStatus before it
        // looks for a chunk.
        ASSERT_EQ(running.out.size(), 1u);
        // This is -2 as an unsigned 32-bit number, 4294967296 - 2.
        EXPECT_EQ(out_number(running, "MethodExecutionStatus"), 4294967294u);
        // The tree is not refreshed beneath the dump.
        EXPECT_EQ(answer(stand.invoke(stand.method("Brenik_Server", "RefreshConfiguration"))), 2u);

        // 30 seconds have to pass on the clock for the handler to wake; the helper moves it on in
        // steps of 5.
        run_clock_until_dump_ends();
        EXPECT_EQ(dump_state(), 0);
        Bytes bytes;
        std::uint32_t next = 0;
        // The calls send 0 and 1; the second answers 10 bytes and the end mark.
        while (next != kEnd) {
            const cmpitest::Outcome got =
                port_call(stand, "vmnic0", "GetOstrafeCoreDumpBuffer", {{"DumpFlags", u32(next)}});
            ASSERT_EQ(answer(got), 0u);
            EXPECT_EQ(out_number(got, "MethodExecutionStatus"), 0u);
            const Bytes chunk = bytes_of(out(got, "ImageBuffer"));
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            next = static_cast<std::uint32_t>(out_number(got, "DumpFlags"));
        }
        EXPECT_EQ(bytes, simulated_dump(kCoreSize));
        EXPECT_FALSE(exists(file));
        // The last chunk puts the state back, and with it the provider is ready for another dump.
        EXPECT_EQ(dump_state(), kCoreDumpNotRun);

        // A thread that cannot be made.
        provider::fail_thread_starts(true);
        // A start that fails must undo the mark that a dump is running. If the state stayed on
        // running, later dumps and refreshes would be refused for good.
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(2)}})), 2u);
        provider::fail_thread_starts(false);
        EXPECT_TRUE(log_has("pthread_create FAILED."));
        EXPECT_EQ(dump_state(), kCoreDumpNotRun);
        morixdouble::reset();
    });
}

// The polling thread keeps a change raised during a dump pending, and
// rebuilds once after the dump ended; unloading waits for the dump.
TEST(NicCoreDump, AChangeDuringTheDumpIsRebuiltAfterIt) {
    // Calls the helper directly because it needs its own settings text. Logging must stay on in
    // it, as rebuilds() counts log lines.
    providertest::in_child(
        [] {
            // Held by pointer so that the test can destroy it, and so unload the provider, at a
            // chosen moment and from another thread.
            auto stand = std::make_unique<Stand>();
            // Asked before the double is scripted, so that the provider starts up on the real
            // stack.
            ASSERT_TRUE(stand->names("Brenik_Server").status.ok());
            double_nic_port();
            morixdouble::on_call<_morix_adapter_t*, const char*, char*, uint32_t>(
                "MORIX_NicGetOstrafeCoreDump", [](_morix_adapter_t*, const char*, char*, uint32_t) {
                    // Longer than the 10 seconds the clock is moved on below, so the dump is sure
                    // to be going on when the pending change is checked.
                    brenik::timeseam::sleep_for(std::chrono::seconds(100));
                });
            morixdouble::script();
            // The double stays scripted: the dump thread may reach the dump
            // operation only later.
            ASSERT_EQ(answer(port_call(*stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(0)}})), 0u);
            // The rebuilds that replaced the tree.
            const auto rebuilds = [] {
                const std::string log = providertest::log_text();
                constexpr std::string_view kSwapped = " After the call to MORIX_SwapBackupToMainAdapterList()\n";
                std::size_t n = 0;
                // Counts the line written after the swap of the adapter lists, so only a rebuild
                // that got as far as replacing the tree is counted. Going on from at + 1 keeps one
                // line from being counted twice.
                for (auto at = log.find(kSwapped); at != std::string::npos; at = log.find(kSwapped, at + 1)) ++n;
                return n;
            };
            // Rebuilds made before this point must not be counted, so the checks below compare
            // with this number and not with 0.
            const std::size_t before = rebuilds();
            // A change raised as the polling thread raises one for a
            // configuration change.
            gNeedRefresh = 1;
            brenik::testing::run_clock_for(std::chrono::seconds(10));
            // The polling thread has had 10 seconds to act. The flag still being 1 shows it
            // neither rebuilt nor dropped the change; a dump uses an adapter of the tree a rebuild
            // would replace.
            EXPECT_EQ(gNeedRefresh.load(), 1);
            EXPECT_EQ(rebuilds(), before);
            run_clock_until_dump_ends();
            // Gives the polling thread time to take up the flag after the dump's end. One rebuild
            // and a flag of 0 show that the change was carried out once.
            brenik::testing::run_clock_for(std::chrono::seconds(2));
            EXPECT_EQ(rebuilds(), before + 1);
            EXPECT_EQ(gNeedRefresh.load(), 0);

            // Unloaded during a dump: the clean-up waits for its thread.
            ASSERT_EQ(answer(port_call(*stand, "vmnic0", "GetOstrafeCoreDump", {{"DumpMode", u32(0)}})), 0u);
            // stand.reset() waits for the dump thread, and that thread sleeps on the test clock.
            // The wait has to be on a thread of its own so that this one can move the clock; done
            // on one thread, neither would ever go on.
            std::atomic<bool> unloaded{false};
            std::thread unload([&] {
                stand.reset();
                unloaded = true;
            });
            while (!unloaded.load()) brenik::testing::run_clock_for(std::chrono::seconds(5));
            unload.join();
            // The unload has returned, so the dump thread must have ended by now and can't run in
            // an unloaded provider.
            EXPECT_FALSE(provider::nic::core_dump_running());
            morixdouble::reset();
        },
        "DebugLog=1\nErrorLog=1\nLinkStatusPollIntervalSeconds=0\n");
}

// ---- The configuration methods ----

TEST(NicPortConfigMethods, SettersAreReadBackByANewProcess) {
    // The values are set in one process and read in the next, so what is read must have been
    // stored beneath the provider and can't come from its memory. The path is worked out here so
    // that both children get the same one.
    const std::string root = shared_root("setters");
    in_shared_child(root, true, nic_host(), [] {
        Stand stand;
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "SetPortVLANIDV2", {{"VlanId", u32(100)}, {"NeedReset", u8(0)}})), 0u);
        EXPECT_EQ(answer(port_call(stand, "vmnic0", "SetWOLConfigV2",
                                   {{"Enabled", Value::boolean(true)}, {"WakeUpEvents", u64(0)}})),
                  0u);
        EXPECT_EQ(answer(port_call(stand, "vmnic1", "setpxeenabled", {{"Enabled", Value::boolean(true)}})), 0u);
        EXPECT_TRUE(log_has("invokeMethod_NICEthernetPort: SET_PXE_ENABLED"));
    });
    in_shared_child(root, false, nic_host(), [] {
        Stand stand;
        const cmpitest::Outcome vlan = port_call(stand, "vmnic0", "GetPortVLANIDV2", {{"forceNonCache", Value::boolean(true)}});
        EXPECT_EQ(answer(vlan), 0u);
        ASSERT_NE(out(vlan, "Enabled"), nullptr);
        // The VLAN id comes back in an argument named Enabled, as a uint32 and not as a flag.
        EXPECT_EQ(out(vlan, "Enabled")->type, CMPI_uint32);
        EXPECT_EQ(out_number(vlan, "Enabled"), 100u);
        const cmpitest::Outcome wol = port_call(stand, "vmnic0", "GetWOLConfigV2", {{"forceNonCache", u8(1)}});
        EXPECT_EQ(answer(wol), 0u);
        EXPECT_EQ(out_number(wol, "Enabled"), 1u);
        EXPECT_EQ(out_number(wol, "WakeUpEvents"), 0u);
        // The record sent: only its enabled byte is not zero.
        morix_wol_config record{};
        // Reads the record straight from the unified API, past the provider, to see the bytes that
        // were stored.
        ASSERT_EQ(MORIX_GetWOLConfigV2("vmnic0", &record, 1), 0u);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
        // All bytes but one are zero, and the next check shows that the one is WolEnabled. A stray
        // value in another field of the record would lower the count.
        EXPECT_EQ(std::count(raw, raw + sizeof record, 0), static_cast<std::ptrdiff_t>(sizeof record - 1));
        EXPECT_EQ(record.WolEnabled, 1);
        const cmpitest::Outcome pxe = port_call(stand, "vmnic1", "GetPXEEnabled", {{"forceNonCache", u8(0)}});
        EXPECT_EQ(out_number(pxe, "Enabled"), 1u);
        // PXE was switched on for vmnic1 only; this shows that the setter kept to its port.
        EXPECT_EQ(out_number(port_call(stand, "vmnic0", "GetPXEEnabled", {{"forceNonCache", u8(0)}}), "Enabled"), 0u);
    });
    std::filesystem::remove_all(root);
}

TEST(NicPortConfigMethods, StatisticsAndDcbx) {
    json host = nic_host(100);
    // adapters[0] is CNA0, as the FC adapter is added behind it; functions[1] is vmnic1. Only that
    // port loses its counters.
    host["adapters"][0]["functions"][1]["nic"]["driver"] = {{"statistics", json::array()}};
    in_child(host, [] {
        Stand stand;
        const cmpitest::Outcome stats = port_call(stand, "vmnic0", "GetNICStats");
        EXPECT_EQ(answer(stats), 0u);
        std::vector<std::string> names;
        for (const Value& v : out(stats, "StatsNames")->elements) names.push_back(v.text);
        std::vector<std::uint64_t> values;
        for (const Value& v : out(stats, "StatsValues")->elements) values.push_back(v.as_unsigned());
        EXPECT_EQ(names, (std::vector<std::string>{"Receive Packets", "Transmit Packets", "Receive Bytes", "Transmit Bytes"}));
        // The two arrays belong together by index. The byte counts are 64 for each frame: 1000 *
        // 64 = 64000 and 900 * 64 = 57600.
        EXPECT_EQ(values, (std::vector<std::uint64_t>{1000, 900, 64000, 57600}));
        // The library allocates the statistics, and the log line shows that the provider gave the
        // memory back.
        EXPECT_TRUE(log_has("****** After MORIX_FreeMem"));

        // A driver without counters: 94, no arrays.
        const cmpitest::Outcome none = port_call(stand, "vmnic1", "GetNICStats");
        EXPECT_EQ(answer(none), 2u);
        EXPECT_EQ(out_number(none, "ReturnCode"), 94u);
        EXPECT_EQ(out(none, "StatsNames"), nullptr);

        const cmpitest::Outcome dcbx = port_call(stand, "vmnic0", "GetDCBXParams");
        EXPECT_EQ(answer(dcbx), 0u);
        const Bytes tlvs = bytes_of(out(dcbx, "DcbxParamsBuffer"));
        ASSERT_FALSE(tlvs.empty());
        // For byte 1 that is 1 * 7 + 1 = 8.
        EXPECT_EQ(tlvs[1], 8);  // the stand-in's pattern: i * 7 + 1
        // A library failure reaches ReturnCode.
        bksim::inject_nic_status("cnaGetPortVLANIDV2", {.if_name = "vmnic0"}, 5);
        const cmpitest::Outcome vlan = port_call(stand, "vmnic0", "GetPortVLANIDV2", {{"forceNonCache", u8(0)}});
        EXPECT_EQ(answer(vlan), 2u);
        EXPECT_NE(out_number(vlan, "ReturnCode"), 0u);
    });
}

// ---- The NPAR classes ----

TEST(NparClasses, InstancesFollowTheModel) {
    json functions = json::array({npar_function(0, "NIC", 0), npar_function(1, "NIC", 1),
                                  npar_function(2, "iSCSI", 0, {{"capability_mask", "0x80000008"}}),
                                  npar_function(3, "NIC", 1, {{"enabled", false}})});
    // Function 0 has np0's MAC (its link is up), function 1 np1's (down).
    functions[0]["mac"] = "00:0e:1e:21:00:00";
    functions[1]["mac"] = "00:0e:1e:21:00:01";
    in_child(npar_host(functions), [] {
        // Set before the Stand is made, so that the first look at the adapter already finds np1
        // down.
        bksim::set_nic_link("np1", false);
        Stand stand;
        const cmpitest::Outcome management = stand.instances(kManagement);
        ASSERT_EQ(management.instances.size(), 1u);
        const cmpitest::Instance& m = management.instances[0];
        EXPECT_EQ(m.property("InstanceID")->text, kSerial);
        // The bus number in decimal: 0x21 of the description is 33.
        EXPECT_EQ(m.property("PCIBusID")->text, "33");
        EXPECT_EQ(number(m, "PhysicalPortCount"), 2u);
        EXPECT_EQ(number(m, "ESwitchCount"), 2u);
        // Functions 0, 1 and 3. The disabled function 3 counts as a NIC function, while the next
        // number counts the enabled ones, 0, 1 and 2; both happen to be 3.
        EXPECT_EQ(number(m, "NICFunctionCount"), 3u);
        EXPECT_EQ(number(m, "EnabledPCIFunctionCount"), 3u);
        std::vector<std::string> names;
        for (const Value& v : m.property("ManagementFunctionNames")->elements) names.push_back(v.text);
        // One name for each function, in their order. np1 carries the management mark and stands
        // for the enabled functions; the disabled function 3 shows "N/A".
        EXPECT_EQ(names, (std::vector<std::string>{"np1", "np1", "np1", "N/A"}));
        // The serial number in another case finds it.
        std::string lower = kSerial;
        // tolower is undefined for a negative char, hence the cast to unsigned char first.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(stand.get(stand.request(kManagement, {{"InstanceID", lower}})).instances.size(), 1u);

        const cmpitest::Outcome configs = stand.instances(kNparConfig);
        EXPECT_EQ(keys_of(configs), (std::vector<std::string>{"BKNPAR0001_0", "BKNPAR0001_1", "BKNPAR0001_2",
                                                              "BKNPAR0001_3"}));
        // `queues` is compared with both the transmit and the receive maximum. `mask` and `board`
        // are separate because they differ for function 2.
        struct Expected {
            std::uint32_t f;
            std::uint64_t port, op_mode, min, max, queues, type, link, mask, board;
            const char* mgmt;
            const char* mac;
        };
        // PortNumber counts from 1, so port 0 of the description is 1 here. LinkStatus is 0 for
        // function 0, whose port is up, and 1 for function 1, whose port is down; the disabled
        // function 3 shows 0 as well. Properties that don't apply to the iSCSI function show
        // 0xFFFFFFFF. Its board mask is the one given in the description, 0x80000008. MAC
        // addresses come out in capitals.
        const Expected expected[] = {
            {0, 1, 1, 0, 100, 8, 1, 0, 0x80000002, 0x80000002, "np1", "00:0E:1E:21:00:00"},
            {1, 2, 1, 10, 99, 8, 1, 1, 0x80000002, 0x80000002, "np1", "00:0E:1E:21:00:01"},
            // Not a NIC partition: its type from the stand-in's state word.
            {2, 1, 0xFFFFFFFF, 20, 98, 0xFFFFFFFF, 1, 1, 0x80000002, 0x80000008, "np1", "00:0E:1E:99:00:02"},
            {3, 2, 0, 30, 97, 8, 1, 0, 0x80000000, 0x80000000, "N/A", "00:0E:1E:99:00:03"},
        };
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.f);
            const cmpitest::Instance* i = instance_of(configs, "BKNPAR0001_" + std::to_string(e.f));
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->property("AdapterSerialNumber")->text, kSerial);
            EXPECT_EQ(number(*i, "PortNumber"), e.port);
            EXPECT_EQ(number(*i, "FunctionID"), e.f);
            EXPECT_EQ(number(*i, "OperationMode"), e.op_mode);
            EXPECT_EQ(number(*i, "MinimumBandwidth"), e.min);
            EXPECT_EQ(number(*i, "MaximumBandwidth"), e.max);
            EXPECT_EQ(number(*i, "MaximumTxQueues"), e.queues);
            EXPECT_EQ(number(*i, "MaximumRxQueues"), e.queues);
            EXPECT_EQ(number(*i, "FunctionType"), e.type);
            EXPECT_EQ(number(*i, "LinkStatus"), e.link);
            EXPECT_EQ(number(*i, "CapabilityMask"), e.mask);
            EXPECT_EQ(number(*i, "BoardCapabilityMask"), e.board);
            EXPECT_EQ(i->property("ManagementFunctionName")->text, e.mgmt);
            EXPECT_EQ(i->property("DefaultMACAddress")->text, e.mac);
        }
        // The key is matched without regard to case, and a function number the adapter doesn't
        // have is an error, not an empty answer.
        EXPECT_EQ(stand.get(stand.request(kNparConfig, {{"InstanceID", "bknpar0001_2"}})).instances.size(), 1u);
        EXPECT_FALSE(stand.get(stand.request(kNparConfig, {{"InstanceID", "BKNPAR0001_9"}})).status.ok());
    });
}

TEST(NparClasses, MethodsAndTheirRefusals) {
    in_child(npar_host(), [] {
        Stand stand;
        struct Case {
            const char* what;
            std::string key;
            std::string method;
            std::vector<cmpitest::NamedValue> in;
            std::uint64_t answer;
            const char* log;
        };
        // The first case changes function 0 and the others must leave it alone, which the read
        // after the loop checks. The flash case names function 9, which doesn't exist, yet the log
        // speaks of the argument: arguments are checked before the key is looked up.
        const Case cases[] = {
            {"only the maximum", "BKNPAR0001_0", "UpdateBandwidthConfiguration", {{"MaximumBandwidth", u32(50)}}, 0,
             "Successfully updated configuration data for instance [BKNPAR0001_0]"},
            {"no bandwidth", "BKNPAR0001_0", "UpdateBandwidthConfiguration", {}, 2, "Missing required arguments!"},
            {"bandwidth over 100", "BKNPAR0001_0", "UpdateBandwidthConfiguration", {{"MinimumBandwidth", u32(101)}}, 2,
             "Failed to update configuration, ErrorCode=1001!"},
            {"no such function", "BKNPAR0001_7", "UpdateBandwidthConfiguration", {{"MinimumBandwidth", u32(1)}}, 2,
             "No matching instance found, KeyValue=BKNPAR0001_7!"},
            {"flash, one argument not passed", "BKNPAR0001_9", "SaveBandwidthConfigurationToFlash",
             {{"MinimumBandwidth", u32(10)}}, 2, "maxBandwidthArg is NOT FOUND"},
            {"type 4", "BKNPAR0001_2", "ChangePCIFunctionPersonality", {{"FunctionType", u32(4)}}, 2,
             "Invalid PCI Function Type value, FunctionType=4!"},
            {"no type", "BKNPAR0001_2", "ChangePCIFunctionPersonality", {}, 2, "Missing required arguments!"},
            {"unknown name", "BKNPAR0001_0", "NoSuchMethod", {}, 1, "Exiting  invokeMethod_NPARConfiguration"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(answer(call_method(stand, kNparConfig, c.key, c.method, c.in)), c.answer);
            EXPECT_TRUE(log_has(c.log));
        }
        EXPECT_TRUE(log_has("invokeMethod_NPARConfiguration UPDATE_BANDWIDTH_CONFIGURATION exception: "
                            "CMPI_RC_ERR_NOT_FOUND No matching instance found"));
        const cmpitest::Outcome changed = stand.get(stand.request(kNparConfig, {{"InstanceID", "BKNPAR0001_0"}}));
        ASSERT_EQ(changed.instances.size(), 1u);
        // The minimum was not passed and keeps its 0; the refused 101 did not get through either.
        EXPECT_EQ(number(changed.instances[0], "MinimumBandwidth"), 0u);
        EXPECT_EQ(number(changed.instances[0], "MaximumBandwidth"), 50u);
    });
}

TEST(NparClasses, FlashAndPersonalityTakeEffectAtTheReset) {
    // Both methods store something for the next start. The first child stores and resets the
    // adapter, the second reads what then holds.
    const std::string root = shared_root("npar");
    in_shared_child(root, true, npar_host(), [] {
        Stand stand;
        EXPECT_EQ(answer(call_method(stand, kNparConfig, "BKNPAR0001_1", "SaveBandwidthConfigurationToFlash",
                              {{"MinimumBandwidth", u32(10)}, {"MaximumBandwidth", u32(60)}})),
                  0u);
        EXPECT_EQ(answer(call_method(stand, kNparConfig, "BKNPAR0001_3", "ChangePCIFunctionPersonality",
                              {{"FunctionType", u32(1)}})),
                  0u);
        EXPECT_TRUE(log_has("Successfully updated PCI function personality for instance [BKNPAR0001_3]"));
        // Without this reset the second child would still find the values from before.
        bksim::reset_nic_adapter(kSerial);
    });
    in_shared_child(root, false, npar_host(), [] {
        Stand stand;
        const cmpitest::Outcome configs = stand.instances(kNparConfig);
        const cmpitest::Instance* flashed = instance_of(configs, "BKNPAR0001_1");
        ASSERT_NE(flashed, nullptr);
        EXPECT_EQ(number(*flashed, "MinimumBandwidth"), 10u);
        EXPECT_EQ(number(*flashed, "MaximumBandwidth"), 60u);
        const cmpitest::Instance* personality = instance_of(configs, "BKNPAR0001_3");
        ASSERT_NE(personality, nullptr);
        // Function 3 began disabled, with a mask of 0x80000000 as InstancesFollowTheModel shows.
        // As a NIC function it has 0x80000002.
        EXPECT_EQ(number(*personality, "CapabilityMask"), 0x80000002u);
    });
    std::filesystem::remove_all(root);
}

TEST(NparClasses, AllPartitionsDisabled) {
    json functions = json::array();
    // Still NPAR-capable by its capability masks.
    for (std::uint32_t f = 0; f < 4; ++f)
        functions.push_back(npar_function(f, "NIC", f % 2, {{"enabled", false}, {"capability_mask", "0x80000002"}}));
    in_child(npar_host(functions), [] {
        Stand stand;
        EXPECT_EQ(answer(call_method(stand, kNparConfig, "BKNPAR0001_2", "UpdateBandwidthConfiguration",
                              {{"MaximumBandwidth", u32(50)}})),
                  2u);
        EXPECT_TRUE(log_has("invokeMethod_NPARConfiguration: NPAR is currently DISABLED"));
        // The eSwitch class lists no partition, while the NPAR class below still does, with its
        // addresses taken from elsewhere.
        EXPECT_TRUE(stand.instances(kESwitchConfig).instances.empty());
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_0_0", "UpdateConfiguration", {{"HostVLANTag", u32(1)}})),
                  2u);
        // The MAC address of a disabled adapter's function is its CAM-RAM entry.
        const cmpitest::Outcome configs = stand.instances(kNparConfig);
        const cmpitest::Instance* first = instance_of(configs, "BKNPAR0001_1");
        ASSERT_NE(first, nullptr);
        // The description gives function 1 the address ending in 99:00:01, so the CA shows which
        // source was used.
        EXPECT_EQ(first->property("DefaultMACAddress")->text, "00:0E:1E:CA:00:01");
        EXPECT_EQ(number(*first, "LinkStatus"), 0u);
        // The personality can still be changed.
        EXPECT_EQ(answer(call_method(stand, kNparConfig, "BKNPAR0001_2", "ChangePCIFunctionPersonality",
                              {{"FunctionType", u32(1)}})),
                  0u);
    });
}

// ---- The eSwitch classes ----

TEST(ESwitchClasses, PortMapsAndUpdates) {
    struct Case {
        const char* what;
        const char* port_map;
        // The expected keys in order: first by port index, then by function.
        std::vector<std::string> listed;
    };
    // Without a map, the enabled functions are listed under their own ports: 0 and 2 on port index
    // 0, 1 on port index 1. Function 3 is disabled and left out. In the map 0x1 only bit 0 is set,
    // which leaves function 0.
    const Case cases[] = {
        {"no map", "0xBADBAD", {"BKNPAR0001_0_0", "BKNPAR0001_0_2", "BKNPAR0001_1_1"}},
        {"function 0 only", "0x1", {"BKNPAR0001_0_0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in_child(npar_host(json(), {{"port_map", c.port_map}}), [&] {
            Stand stand;
            EXPECT_EQ(keys_of(stand.names(kESwitchConfig)), c.listed);
            // The get and the methods find the partitions the map leaves out.
            EXPECT_EQ(stand.get(stand.request(kESwitchConfig, {{"InstanceID", "bknpar0001_1_1"}})).instances.size(), 1u);
            // Function 1 sits on port index 1, so this key pairs it with the wrong port and finds
            // nothing. The statistics class is less strict and accepts such a key.
            EXPECT_FALSE(stand.get(stand.request(kESwitchConfig, {{"InstanceID", "BKNPAR0001_0_1"}})).status.ok());
        });
    }
    in_child(npar_host(), [] {
        Stand stand;
        const cmpitest::Outcome before = stand.instances(kESwitchConfig);
        const cmpitest::Instance* first = instance_of(before, "BKNPAR0001_0_0");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(number(*first, "PortNumber"), 1u);
        EXPECT_EQ(number(*first, "VLANIDStripping"), 1u);
        EXPECT_EQ(number(*first, "MaximumUnicastFilters"), 64u);
        EXPECT_EQ(number(*first, "MaximumActiveVLANCount"), 16u);

        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_1_1", "UpdateConfiguration", {{"HostVLANTag", u32(1)}})),
                  0u);
        const cmpitest::Outcome after = stand.get(stand.request(kESwitchConfig, {{"InstanceID", "BKNPAR0001_1_1"}}));
        ASSERT_EQ(after.instances.size(), 1u);
        // Only HostVLANTag was passed. Arguments left out are stored as 0 and don't keep their old
        // value, so a caller who wants to change one setting has to send the others too.
        const cmpitest::Instance& updated = after.instances[0];
        EXPECT_EQ(number(updated, "HostVLANTag"), 1u);
        for (const char* zero : {"MACAddressChange", "PromiscuousMode", "VLANFiltering", "VLANIDStripping",
                                 "DiscardTaggedPacket", "MACLearning", "StatelessOffloadSettings", "InnerVLANID"})
            EXPECT_EQ(number(updated, zero), 0u) << zero;
        // The save file: one line per NIC function.
        const auto saved = brenik::files::read_file(*provider::state::path_of("eswitch.config"));
        ASSERT_TRUE(saved.has_value());
        // The default host has three NIC functions, 0, 1 and 3; function 2 is iSCSI and gets no
        // line.
        EXPECT_EQ(std::count(saved->begin(), saved->end(), '\n'), 3);
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_0_0", "UpdateConfiguration", {{"HostVLANTag", u32(1)}})),
                  0u);
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_9_9", "UpdateConfiguration", {})), 2u);
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_0_0", "RestoreConfiguration")), 0u);
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "BKNPAR0001_0_0", "Unknown")), 1u);
    });
    // A child of its own, as the updates above have left a save file. The key "x" names no
    // partition, and the restore answers 0 even so: it doesn't look at its key.
    in_child(npar_host(), [] {
        Stand stand;
        // No save file: the restore still answers 0.
        EXPECT_EQ(answer(call_method(stand, kESwitchConfig, "x", "RestoreConfiguration")), 0u);
    });
}

TEST(ESwitchClasses, StatisticsAreTheFunctionsCounters) {
    in_child(npar_host(), [] {
        std::array<std::uint64_t, 14> set{};
        // Fourteen different numbers, 1000 to 1013, so that two counters swapped by the provider
        // show up. The names further down stand in the order of these positions.
        for (std::size_t i = 0; i < set.size(); ++i) set[i] = 1000 + i;
        bksim::set_nic_vport_counters(kSerial, 1, set);
        Stand stand;
        const cmpitest::Outcome stats = stand.instances(kESwitchStats);
        // Not the list of the configuration class: the disabled function 3 is here, and the iSCSI
        // function 2 is not.
        EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"BKNPAR0001_0_0", "BKNPAR0001_1_1", "BKNPAR0001_1_3"}));
        const char* counters[] = {"RXUnicastFrames", "RXMulticastFrames", "RXBroadcastFrames", "RXDroppedFrames",
                                  "RXErrors",        "RXLoopbackFrames",  "RXBytesCount",      "TXUnicastFrames",
                                  "TXMulticastFrames", "TXBroadcastFrames", "TXDroppedFrames", "TXErrors",
                                  "TXLoopbackFrames", "TXBytesCount"};
        const cmpitest::Instance* second = instance_of(stats, "BKNPAR0001_1_1");
        ASSERT_NE(second, nullptr);
        for (std::size_t i = 0; i < set.size(); ++i) EXPECT_EQ(number(*second, counters[i]), set[i]) << counters[i];
        const cmpitest::Instance* first = instance_of(stats, "BKNPAR0001_0_0");
        ASSERT_NE(first, nullptr);
        // Function 0 keeps its simulated counters: 500 frames received, 64 bytes each, 32000 in
        // all, and half as many frames sent.
        EXPECT_EQ(number(*first, "RXUnicastFrames"), 500u);
        EXPECT_EQ(number(*first, "RXBytesCount"), 500u * 64);
        EXPECT_EQ(number(*first, "TXUnicastFrames"), 250u);
        EXPECT_EQ(number(*first, "RXErrors"), 0u);
        const cmpitest::Instance* fourth = instance_of(stats, "BKNPAR0001_1_3");
        ASSERT_NE(fourth, nullptr);
        EXPECT_EQ(number(*fourth, "RXUnicastFrames"), 800u);

        // Another port index finds the partition; its own port is shown.
        const cmpitest::Outcome other = stand.get(stand.request(kESwitchStats, {{"InstanceID", "BKNPAR0001_0_1"}}));
        ASSERT_EQ(other.instances.size(), 1u);
        // The key says port index 0, but function 1 is on index 1, which is shown as 2.
        EXPECT_EQ(number(other.instances[0], "PortNumber"), 2u);
        // A refresh that yields no virtual-port table shows no counter.
        bksim::inject_nic_status("cnaNparGetESwitchVPortStats_V2", {}, 5, 4);
        const cmpitest::Outcome stale = stand.get(stand.request(kESwitchStats, {{"InstanceID", "BKNPAR0001_0_0"}}));
        ASSERT_EQ(stale.instances.size(), 1u);
        // The counter is absent, neither 0 nor the value of an earlier read, while what comes from
        // the partition itself is still shown.
        EXPECT_EQ(stale.instances[0].property("RXUnicastFrames"), nullptr);
        EXPECT_NE(stale.instances[0].property("PortNumber"), nullptr);
    });
}

// ---- The DCB parameter classes ----

cmpitest::Request dcb_set(Stand& stand, const char* class_name, const std::string& key,
                          std::vector<cmpitest::NamedValue> values, std::optional<std::vector<std::string>> listed) {
    // The path goes into the request and into the instance. `listed` is the property list of the
    // request: no list at all and an empty list are different inputs, and the tests use both.
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", key}});
    r.instance.path = r.path;
    r.instance.properties = std::move(values);
    r.properties = std::move(listed);
    return r;
}

// Reads the stored record directly from the unified API, so that a set is judged by its bytes and
// not by what the provider reads back.
Bytes nic_dcbx_record(const char* if_name) {
    MORIX__dcbx_port_config record{};
    EXPECT_EQ(MORIX_GetDCBXConfig(if_name, &record), 0u);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(raw, raw + sizeof record);
}

TEST(DcbClasses, EthernetRecordsAreWrittenByOffset) {
    in_child(nic_host(), [] {
        Stand stand;
        const cmpitest::Outcome listed = stand.instances(kEthernetDcb);
        EXPECT_EQ(keys_of(listed), (std::vector<std::string>{"vmnic0", "vmnic1"}));
        ASSERT_EQ(listed.instances.size(), 2u);
        EXPECT_EQ(listed.instances[0].properties.size(), 16u);
        EXPECT_EQ(number(listed.instances[0], "IsDCBXEnabled"), 1u);
        EXPECT_EQ(number(listed.instances[0], "LAN_Bandwidth_Percentage"), 50u);

        struct Case {
            const char* what;
            std::vector<cmpitest::NamedValue> values;
            std::optional<std::vector<std::string>> listed;
            // The bytes the set has to change; the rest of the record must stay as it was.
            std::vector<std::pair<std::size_t, std::uint8_t>> changed;  // offset, byte
        };
        // The array in the record holds 8 bytes, from offset 32, so of ten percentages the last
        // two are dropped, and three leave offsets 35 to 39 alone. Values not in the property list
        // are ignored, and without a list nothing is written although the call succeeds. The word
        // 0x01020304 is stored with its lowest byte first: 4, 3, 2, 1 from offset 44.
        const Case cases[] = {
            {"ten group percentages",
             {{"GroupPercentages", byte_array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}},
             std::vector<std::string>{"GroupPercentages"},
             {{32, 1}, {33, 2}, {34, 3}, {35, 4}, {36, 5}, {37, 6}, {38, 7}, {39, 8}}},
            {"three group percentages",
             {{"GroupPercentages", byte_array({21, 22, 23})}},
             std::vector<std::string>{"GroupPercentages"},
             {{32, 21}, {33, 22}, {34, 23}}},
            {"only IsWilling",
             {{"IsWilling", u8(0)}, {"IsDCBXEnabled", u8(0)}, {"PriorityTXMode", u32(7)}},
             std::vector<std::string>{"IsWilling"},
             {{1, 0}}},
            {"no property list", {{"IsWilling", u8(0)}}, std::nullopt, {}},
            {"a word and the IEEE bytes",
             {{"PriorityTXMode", u32(0x01020304)}, {"MakeRecommendation", u8(9)}},
             std::vector<std::string>{"PriorityTXMode", "MakeRecommendation"},
             {{44, 4}, {45, 3}, {46, 2}, {47, 1}, {51, 9}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Read anew for each case, as the cases build on one another: the three percentages
            // are laid over the first three of the eight that the case before wrote.
            Bytes expected = nic_dcbx_record("vmnic1");
            for (const auto& [at, byte] : c.changed) expected[at] = byte;
            const cmpitest::Outcome set =
                stand.broker().modify(providertest::kProvider, dcb_set(stand, kEthernetDcb, "VMNIC1", c.values, c.listed));
            EXPECT_TRUE(set.status.ok()) << set.status.msg;
            // Comparing the whole record also catches a byte written outside the intended offsets.
            EXPECT_EQ(nic_dcbx_record("vmnic1"), expected);
        }
        const cmpitest::Outcome unknown = stand.broker().modify(
            providertest::kProvider, dcb_set(stand, kEthernetDcb, "vmnic9", {}, std::vector<std::string>{}));
        EXPECT_EQ(unknown.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(unknown.status.msg, "No matching instance found, KeyValue=vmnic9!");

        // A port whose read fails: absent, and a get with no instance.
        bksim::inject_nic_status("cnaGetDCBXConfig", {.if_name = "vmnic0"}, 5, 3);
        // The same failed read shows in three ways: the name list skips the port, the get succeeds
        // without an instance, and the modify fails and reports the library's 5.
        EXPECT_EQ(keys_of(stand.names(kEthernetDcb)), (std::vector<std::string>{"vmnic1"}));
        const cmpitest::Outcome got = stand.get(stand.request(kEthernetDcb, {{"InstanceID", "vmnic0"}}));
        EXPECT_TRUE(got.status.ok());
        EXPECT_TRUE(got.instances.empty());
        const cmpitest::Outcome refused = stand.broker().modify(
            providertest::kProvider, dcb_set(stand, kEthernetDcb, "vmnic0", {}, std::vector<std::string>{}));
        EXPECT_EQ(refused.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(refused.status.msg, "Failed to update configuration, ErrorCode=5!");

        // The real stack has no iSCSI functions.
        EXPECT_TRUE(stand.instances(kIscsiDcb).instances.empty());
        EXPECT_EQ(stand.get(stand.request(kIscsiDcb, {{"InstanceID", "00:0E:1E:00:00:01"}})).status.rc,
                  CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(stand.broker()
                      .modify(providertest::kProvider, dcb_set(stand, kIscsiDcb, "00:0E:1E:00:00:01", {}, std::nullopt))
                      .status.rc,
                  CMPI_RC_ERR_NOT_FOUND);
    });
}

TEST(DcbClasses, IscsiRecordsThroughTheDouble) {
    in_child(nic_host(), [] {
        Stand stand;
        _morix_adapter_t& adapter = morixdouble::tree().adapter("ISC0");
        _morix_protocol_t& iscsi = morixdouble::tree().protocol(morixdouble::tree().port(adapter, 0), MORIX_PROTOCOL_ISCSI);
        // The library calls address the port by this number, while the key of the instance is the
        // MAC address. The last check of the test looks for the 5 in the recorded call.
        iscsi.iSCSIInfo.DeviceInstance = 5;
        std::strcpy(iscsi.iSCSIInfo.MACAddress, "00:0E:1E:AA:BB:CC");
        // Stands for the record kept by the adapter. The two handlers refer to it, so it has to
        // live until reset() removes them.
        MORIX_ISCSI_DCBX_PORT_CONFIG stored{};
        auto* raw = reinterpret_cast<std::uint8_t*>(&stored);
        // Each byte holds its own offset, so the value of a property tells where it was read from.
        for (std::size_t i = 0; i < sizeof stored; ++i) raw[i] = static_cast<std::uint8_t>(i);
        morixdouble::on_call<uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG*>(
            "MORIX_SDGetiDCBXConfig", [&](uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG* config) { *config = stored; });
        morixdouble::on_call<uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG*>(
            "MORIX_SDSetiDCBXConfig", [&](uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG* config) { stored = *config; });
        morixdouble::script();
        const cmpitest::Outcome listed = stand.instances(kIscsiDcb);
        ASSERT_EQ(listed.instances.size(), 1u);
        const cmpitest::Instance& instance = listed.instances[0];
        EXPECT_EQ(instance.properties.size(), 24u);
        // Each property at its offset of the record.
        EXPECT_EQ(number(instance, "IsWilling"), 1u);
        // Bytes 44 to 47, 0x2C to 0x2F, read with the lowest first. In the same way PriorityTXMode
        // starts at 0x30, offset 48, and the next word at 0x6C, offset 108.
        EXPECT_EQ(number(instance, "iSCSI_Priority_CoS"), 0x2F2E2D2Cu);
        EXPECT_EQ(number(instance, "PriorityTXMode"), 0x33323130u);
        EXPECT_EQ(number(instance, "IEEE_iSCSI_EnabledPriBits"), 0x6F6E6D6Cu);
        EXPECT_EQ(bytes_of(instance.property("IEEE_TSA_FOR_TC")), (Bytes{88, 89, 90, 91, 92, 93, 94, 95}));
        const cmpitest::Outcome set = stand.broker().modify(
            providertest::kProvider, dcb_set(stand, kIscsiDcb, "00:0e:1e:aa:bb:cc",
                                             {{"IEEE_BW_FOR_TC", byte_array({40, 30, 20, 10})}},
                                             std::vector<std::string>{"IEEE_BW_FOR_TC"}));
        EXPECT_TRUE(set.status.ok()) << set.status.msg;
        // Four values were given for an array of eight: offsets 80 to 83 are replaced, 84 to 87
        // still hold their offsets. The set thus reads the record, changes it and writes it back
        // whole.
        EXPECT_EQ(Bytes(raw + 80, raw + 88), (Bytes{40, 30, 20, 10, 84, 85, 86, 87}));
        EXPECT_EQ(morixdouble::calls_of("MORIX_SDSetiDCBXConfig").at(0).args.at(0), "5");
        morixdouble::reset();
    });
}

}  // namespace
