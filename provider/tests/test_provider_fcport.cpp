// The FC port class's methods over the real stack: the method frame (names,
// keys, the four port lookups over a test-double tree with duplicate keys),
// the OEM QoS methods through the run-time bound FC library, firmware dumps
// and saved configuration read out in chunks, configuration uploads, the
// statistics, DCBX, trace and SFP methods, and the FC port statistics and
// DCB parameter classes.
#include "provider_test.h"

#include "chunk_reader.h"
#include "fc_config_host.h"
#include "fc_chip_types.h"
#include "fc_port_list.h"
#include "fc_port_methods.h"
#include "qos_loader.h"
#include "state_folder.h"

#include "bksim/control.h"
#include "morix/morix_api.h"
#include "brenik/testing/hostile_paths.h"
#include "brenik/testing/morix_double.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <sys/mount.h>

namespace {

using bktest::json;
using providertest::in_child;
using providertest::Stand;
using providertest::answer;
using providertest::out_arg;
using providertest::out_number;
using providertest::Value;
using Bytes = std::vector<std::uint8_t>;

// The class that call() addresses. Its names are also where the tests get their port keys.
constexpr const char* kFCPort = "BrenikFC_Port";
// Ends a transfer in both directions: a read-out returns it as DumpFlags with its last chunk, and
// an upload sends it as UpdateFlags with its last packet.
constexpr std::uint32_t kEnd = 0xFFFF;

// ---- Hosts and requests ----

// A 32 Gb adapter: physical port 1 (with `port` fields), virtual port 2 on
// it; a 16 Gb adapter with port 3 and the BIOS's default NVRAM image.
json fc_host(json port = json::object()) {
    // The port fields go to physical port 1, so a test that sets a dump, SFP page or statistics
    // leaves port 3 without them. The default NVRAM image belongs to the second adapter, which is
    // why the NVRAM tests use port 3.
    return bktest::host(json::array({
        bktest::adapter("FCP1", 0x2261,
                        json::array({bktest::function(0x41, 0, 0,
                                                      json::array({bktest::phys_port(1, std::move(port)),
                                                                   bktest::virt_port(2, 1, {{"port_id", "0x010101"}})}))})),
        bktest::adapter("FCP2", 0x2031, json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(3)}))}),
                        {{"flash", {{"bios_nvram_defaults", json::object()}}}}),
    }));
}

json dump_host(std::uint64_t size, const char* mode = "memory") {
    // Only port 1 gets a dump. OrderRepeatsAndReplacedDumps relies on this when it asks port 3 for
    // one and expects the library's error code.
    return fc_host({{"fw_dump", {{"size", size}, {"mode", mode}}}});
}

// The InstanceIDs of the FC ports in list order.
std::vector<std::string> port_keys(Stand& stand) {
    std::vector<std::string> keys;
    // The names are asked for anew on each call. Some tests drop the result and make the call just
    // so that the FC port list is filled before they use a fixed key or walk g_FCPortList.
    for (const cmpitest::Path& path : stand.names(kFCPort).paths) keys.push_back(path.key("InstanceID")->text);
    return keys;
}

// The key of the port with host number `host_no`.
std::string key_of(Stand& stand, std::uint64_t host_no) {
    // A key ends in the port name, as in kBuiltinPort, where the part starting with 21 follows the
    // one starting with 20. Comparing the tail therefore finds the port without knowing the serial
    // number or node name.
    const auto wwpn = bktest::wwn(0x21, static_cast<std::uint32_t>(host_no));
    // The length test comes first because key.size() - wwpn.size() is unsigned and would wrap for
    // a shorter key.
    for (const std::string& key : port_keys(stand))
        if (key.size() >= wwpn.size() && key.compare(key.size() - wwpn.size(), wwpn.size(), wwpn) == 0) return key;
    // The failure is recorded but the test runs on with an empty key, so later failures in the
    // same test may just follow from this one.
    ADD_FAILURE() << "no port " << host_no;
    return {};
}

cmpitest::Outcome call(Stand& stand, const std::string& key, std::string method,
                       std::vector<cmpitest::NamedValue> in = {}) {
    // Returns the whole outcome. Tests read the method's answer through answer() and its out
    // arguments through out(), out_number() or out_bytes().
    return providertest::call_method(stand, kFCPort, key, std::move(method), std::move(in));
}

const Value* out(const cmpitest::Outcome& outcome, std::string_view name) { return out_arg(outcome, name); }
Bytes out_bytes(const cmpitest::Outcome& outcome, std::string_view name) {
    Bytes bytes;
    const Value* v = out(outcome, name);
    // A missing argument fails the test here and then reads as empty. A check that the bytes are
    // empty therefore can't pass unnoticed when the argument was left out.
    EXPECT_NE(v, nullptr) << name;
    if (v == nullptr) return bytes;
    EXPECT_EQ(v->type, CMPI_uint8A) << name;
    // Each element is narrowed to its low 8 bits. The array type is checked just above, so nothing
    // should be lost.
    for (const Value& e : v->elements) bytes.push_back(static_cast<std::uint8_t>(e.bits));
    return bytes;
}

Value bytes_value(std::span<const std::uint8_t> bytes) {
    // An empty span gives an array value with no elements, which is different from leaving the
    // argument out. The empty packet and the QoS size of 0 depend on that.
    std::vector<Value> elements;
    elements.reserve(bytes.size());
    for (std::uint8_t b : bytes) elements.push_back(Value::integer(CMPI_uint8, b));
    return Value::array(CMPI_uint8, std::move(elements));
}
// The CMPI type matters as well as the number: the frame test shows that 16 sent as uint16, or 0
// sent as sint32, is answered with 2.
Value u32(std::uint32_t v) { return Value::uint32(v); }
Value u64(std::uint64_t v) { return Value::integer(CMPI_uint64, v); }

// Reads a chunked file out from chunk 0: the bytes, and the answers.
struct ReadOut {
    Bytes bytes;
    std::vector<std::uint32_t> flags;  // DumpFlags returned, in order
    // At most 1, because read_out() stops at the first answer other than 0.
    std::uint64_t failures = 0;
};
// Sends the DumpFlags of one answer back as the request for the next chunk, starting from 0. For a
// dump of 262145 bytes, request 0 brings 262144 bytes and the flag 1, and request 1 brings the
// last byte and 0xFFFF, so flags ends up as {1, kEnd}.
ReadOut read_out(Stand& stand, const std::string& key, const char* method, std::vector<cmpitest::NamedValue> extra = {}) {
    ReadOut r;
    std::uint32_t next = 0;
    // The bound keeps a method that does not return kEnd from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        // A fresh copy for each request; otherwise the DumpFlags of earlier rounds would pile up
        // in the argument list.
        auto in = extra;
        in.push_back({"DumpFlags", u32(next)});
        const cmpitest::Outcome got = call(stand, key, method, in);
        if (answer(got) != 0) {
            ++r.failures;
            break;
        }
        const Bytes chunk = out_bytes(got, "ImageBuffer");
        // The size argument has to agree with the length of the array it came with, chunk by
        // chunk.
        EXPECT_EQ(out_number(got, "ImageBufferSize"), chunk.size());
        r.bytes.insert(r.bytes.end(), chunk.begin(), chunk.end());
        next = static_cast<std::uint32_t>(out_number(got, "DumpFlags"));
        r.flags.push_back(next);
        // Tested after the bytes and the flag are stored, so the last chunk and its kEnd are part
        // of the result.
        if (next == kEnd) break;
    }
    return r;
}

std::string working_file(const std::string& name) {
    // Returns the resolved path, so that it can go straight to the filesystem calls in the tests.
    return brenik::paths::resolve(std::string(provider::state::kWorkingFolder) + "/" + name);
}
bool exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow a link, so a dangling link left under the name still counts
    // as present. A path that can't be examined counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// ---- The frame ----

TEST(FcPortFrame, NamesKeysAndArguments) {
    in_child(dump_host(1000), [] {
        Stand stand;
        // Port 3 is on the adapter with the default NVRAM image, so RestoreDefaultNvram can answer
        // 0 here and the cases differ just in names, keys and arguments.
        const std::string key = key_of(stand, 3);
        std::string upper = key;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<Value> sixteen(16, Value::integer(CMPI_uint8, 0));
        struct Case {
            const char* what;
            std::string key;
            std::string method;
            std::vector<cmpitest::NamedValue> in;
            // 0 is success, 1 is a method name the class does not have, and 2 is a refused call,
            // whether for its key, its arguments or the operation itself.
            std::uint64_t answer;
        };
        // Names and keys match without regard to case. QosConfigSize must equal the number of
        // elements sent, so 16 with 15 elements is refused, and an argument of the wrong integer
        // type is refused even when its value would fit.
        const Case cases[] = {
            {"name in lower case", key, "restoredefaultnvram", {}, 0},
            {"key in another case", upper, "RestoreDefaultNvram", {}, 0},
            {"unknown name", key, "NoSuchMethod", {}, 1},
            {"unknown key", "X_" + key, "RestoreDefaultNvram", {}, 2},
            {"over-long key", std::string(400, 'k'), "RestoreDefaultNvram", {}, 2},
            {"size 16, 15 elements",
             key,
             "VOXFC_QosGetConfig",
             {{"QosConfigSize", u32(16)}, {"QosConfig", Value::array(CMPI_uint8, std::vector<Value>(15, Value::integer(CMPI_uint8, 0)))}},
             2},
            {"size as uint16",
             key,
             "VOXFC_QosGetConfig",
             {{"QosConfigSize", Value::integer(CMPI_uint16, 16)}, {"QosConfig", Value::array(CMPI_uint8, sixteen)}},
             2},
            {"QosConfig missing", key, "VOXFC_QosSetConfig", {{"QosConfigSize", u32(16)}}, 2},
            {"DumpFlags as sint32", key, "GetFirmwareDumpBuffer", {{"DumpFlags", Value::integer(CMPI_sint32, 0)}}, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const cmpitest::Outcome got = call(stand, c.key, c.method, c.in);
            EXPECT_EQ(answer(got), c.answer);
            // The result must be marked done exactly once in refused calls too.
            EXPECT_EQ(got.done, 1u);
            // An unknown method name returns no out arguments. Answer 2 is left out of this check
            // because a refused call may still carry some, as a failed GetFirmwareDump does with
            // its ReturnCode.
            if (c.answer == 1) { EXPECT_TRUE(got.out.empty()); }
        }
        // Comes from the case that sends the size as uint16: the caller just sees 2, and the CMPI
        // reason goes to the log. That is why this test runs with kLogging.
        EXPECT_TRUE(providertest::log_has("invokeMethod_FCPort VJ_QOSGETCONFIG exception: CMPI_RC_ERR_TYPE_MISMATCH"));
        // The methods of the next step answer 1 until they are served.
        for (const provider::fcport::MethodRow& row : provider::fcport::method_table())
            if (row.body == nullptr) { EXPECT_EQ(answer(call(stand, key, row.name)), 1u) << row.name; }
    }, providertest::kLogging);
}

TEST(FcPortFrame, TheTableHoldsEveryMethodInOrder) {
    const auto table = provider::fcport::method_table();
    // The count and four positions are pinned: both ends, and the seam between rows 16 and 17,
    // which splits the table into two halves of 17. A row added or removed changes the count, and
    // one moved across the seam shifts a checked name.
    ASSERT_EQ(table.size(), 34u);
    EXPECT_STREQ(table[0].name, "VOXFC_QosEnable");
    EXPECT_STREQ(table[16].name, "GetDCEStats");
    EXPECT_STREQ(table[17].name, "UpdateAdapterBeaconStatus");
    EXPECT_STREQ(table[33].name, "SetFCBootConfigurationEx");
    for (const provider::fcport::MethodRow& row : table) EXPECT_NE(row.body, nullptr) << row.name;
}

// A test-double tree of two adapters with one serial number and the same
// port names: two FC port list entries with one key.
// While the double answers, it frees what its answers allocated.
void free_through_the_double() {
    // Pairs with the malloc and calloc calls in the scripted answers below. A new scripted answer
    // must allocate the same way, since its buffer ends up in std::free.
    morixdouble::on_call<void*>("MORIX_FreeMem", [](void* buffer) { std::free(buffer); });
}

void duplicate_key_tree() {
    // Scripting comes first, then the tree, and the port list is built last from that tree.
    morixdouble::script();
    free_through_the_double();
    auto& tree = morixdouble::tree();
    // Both entries get the same serial number, node name and port name, and so the same key. The
    // handles 11 and 12 are what tell them apart in the recorded calls.
    for (std::uint32_t handle : {11u, 12u}) {
        _morix_protocol_t& fc = tree.protocol(tree.port(tree.adapter("DUP1"), 0), MORIX_PROTOCOL_FC);
        fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
        fc.FCInfo.Device.DeviceNodeProperty.WWN[0] = 0x20;
        fc.FCInfo.Device.DeviceHandle = handle;
        fc.FCInfo.Device.Instance = handle;
    }
    // The list is global and may still hold the ports of the host the process started with, so it
    // is emptied before it is rebuilt from the scripted tree.
    removeFCPortList();
    buildFCPortList();
}

TEST(FcPortFrame, LookupVariantsOverDuplicateKeys) {
    in_child([] {
        Stand stand;
        duplicate_key_tree();
        // Fatal, because the lines below index entries 0 and 1 directly.
        ASSERT_EQ(g_FCPortList.count, 2u);
        const std::string key = field_text(g_FCPortList.entries[0].InstanceID);
        ASSERT_EQ(key, field_text(g_FCPortList.entries[1].InstanceID));
        // Dumps of one byte, so that the first-valid lookup's call is seen.
        morixdouble::on_call<std::uint32_t, std::uint32_t, std::uint8_t**, std::uint32_t*>(
            "MORIX_SDGetFwDump2", [](std::uint32_t, std::uint32_t, std::uint8_t** buffer, std::uint32_t* size) {
                *buffer = static_cast<std::uint8_t*>(std::malloc(1));
                **buffer = 7;
                *size = 1;
            });
        // Two bytes with a total of two: the upload is complete after one packet, so each call
        // goes straight on to the port lookup and the program operation.
        const std::vector<cmpitest::NamedValue> one_packet = {{"ImageBuffer", bytes_value(Bytes{1, 2})},
                                                              {"TotalImageBufferSize", u64(2)},
                                                              {"UpdateFlags", u32(0)},
                                                              {"InfoType", u32(0)}};
        // One method over the two entries with the same key, with one entry's Valid flag cleared
        // or none.
        struct Case {
            const char* method;
            const char* operation;
            std::vector<cmpitest::NamedValue> in;
            int invalid;  // entry whose Valid is cleared, -1 none
            std::uint64_t answer;
            // The words both, first and second stand for the device pointers of the list entries.
            // A number is the device handle itself, since the dump operation takes a handle and
            // not a device.
            std::vector<std::string> handles;  // the operation's calls, by device handle
        };
        // Three ways to treat duplicates. RestoreDefaultNvram goes through the matches in order
        // and stops with 2 at an invalid one, so with entry 1 invalid the first device has already
        // been restored. The upload programs just the last match and refuses if either is invalid.
        // GetFirmwareDump takes the first valid match, so clearing entry 0 moves it from handle 11
        // to 12.
        const Case cases[] = {
            {"RestoreDefaultNvram", "MORIX_RestoreDefaultNVRAM", {}, -1, 0, {"both"}},
            {"RestoreDefaultNvram", "MORIX_RestoreDefaultNVRAM", {}, 0, 2, {}},
            {"RestoreDefaultNvram", "MORIX_RestoreDefaultNVRAM", {}, 1, 2, {"first"}},
            {"UpdateAdapterInfoFromImageBuffer", "MORIX_UpdateSpecificFlashRegionFromFile", one_packet, -1, 0, {"second"}},
            {"UpdateAdapterInfoFromImageBuffer", "MORIX_UpdateSpecificFlashRegionFromFile", one_packet, 0, 2, {}},
            {"UpdateAdapterInfoFromImageBuffer", "MORIX_UpdateSpecificFlashRegionFromFile", one_packet, 1, 2, {}},
            {"GetFirmwareDump", "MORIX_SDGetFwDump2", {}, -1, 0, {"11"}},
            {"GetFirmwareDump", "MORIX_SDGetFwDump2", {}, 0, 0, {"12"}},
            {"GetFirmwareDump", "MORIX_SDGetFwDump2", {}, 1, 0, {"11"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " invalid " + std::to_string(c.invalid));
            // Undoes the flag that the previous case cleared.
            for (FCPortListEntry& entry : g_FCPortList) entry.Valid = 1;
            if (c.invalid >= 0) g_FCPortList.entries[c.invalid].Valid = 0;
            // The double's call record grows over the cases, so only the calls recorded after this
            // count belong to the current one.
            const auto before = morixdouble::calls_of(c.operation).size();
            EXPECT_EQ(answer(call(stand, key, c.method, c.in)), c.answer);
            const auto calls = morixdouble::calls_of(c.operation);
            std::vector<std::string> seen;
            for (std::size_t i = before; i < calls.size(); ++i) seen.push_back(calls[i].args.at(0));
            std::vector<std::string> expected;
            for (const std::string& h : c.handles) {
                // The double records its arguments as text, so the expected device pointers are
                // turned into text the same way before they are compared.
                const auto device_of = [](int i) { return morixdouble::describe(g_FCPortList.entries[i].pDevice); };
                if (h == "both") expected = {device_of(0), device_of(1)};
                else if (h == "first") expected = {device_of(0)};
                else if (h == "second") expected = {device_of(1)};
                else expected.push_back(h);
            }
            // Compares order as well as number, so for both the first entry has to be handled
            // before the second.
            EXPECT_EQ(seen, expected);
        }
        morixdouble::reset();
    });
}

// ---- OEM QoS ----

// A port QoS record of `size` bytes that the library takes.
Bytes qos_record(std::size_t size) {
    // Builds a 16-byte header followed by 32-byte entries. For size 80, bytes 6 and 7 hold 80 with
    // the low byte first, and byte 10 holds (80 - 16) / 32 = 2. The size must be at least 16, or
    // size - 16 would wrap.
    Bytes r(size, 0);
    std::memcpy(r.data(), "VZOS", 4);
    r[4] = 1;
    r[6] = static_cast<std::uint8_t>(size);
    r[7] = static_cast<std::uint8_t>(size >> 8);
    r[10] = static_cast<std::uint8_t>((size - 16) / 32);
    r[12] = 32;
    // A changing pattern, 49 at offset 16, then 52, 55 and so on, so that a shifted or cut record
    // does not compare equal.
    for (std::size_t i = 16; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * 3 + 1);
    std::uint16_t sum = 0;
    // Adds the record up as 16-bit words, low byte first, modulo 65536. The checksum bytes 8 and 9
    // are still zero at this point, so this has to run after the other fields are filled and
    // before the checksum is stored.
    for (std::size_t i = 0; i + 1 < size; i += 2) sum = static_cast<std::uint16_t>(sum + (r[i] | (r[i + 1] << 8)));
    // The negated sum makes the words of the finished record, checksum included, add up to 0
    // modulo 65536. A sum of 0x1234, for example, stores 0xEDCC.
    const auto checksum = static_cast<std::uint16_t>(-sum);
    r[8] = static_cast<std::uint8_t>(checksum);
    r[9] = static_cast<std::uint8_t>(checksum >> 8);
    return r;
}

std::vector<cmpitest::NamedValue> qos_args(std::span<const std::uint8_t> record) {
    // The size is taken from the record, so the two arguments agree. The frame test builds its
    // mismatch by hand.
    return {{"QosConfigSize", u32(static_cast<std::uint32_t>(record.size()))}, {"QosConfig", bytes_value(record)}};
}

TEST(FcPortQos, ThroughTheLibraryOnTheSimulatedHost) {
    in_child(fc_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        // The library is loaded by the first QoS call and not at start, so this check has to stand
        // before any such call.
        EXPECT_FALSE(TovekLoaded());
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosEnable")), 0u);
        EXPECT_TRUE(TovekLoaded());
        // Looks at the simulated port itself, so an answer of 0 that changed nothing would still
        // fail.
        EXPECT_TRUE(bksim::port_qos(1).enabled);
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosDisable")), 0u);
        EXPECT_FALSE(bksim::port_qos(1).enabled);

        // 80 bytes: the header and two entries.
        const Bytes record = qos_record(16 + 2 * 32);
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosSetConfig", qos_args(record))), 0u);
        // A read sends a buffer of the wanted size that carries just the four-byte tag. The answer
        // brings back a record of the same size, which must equal the one set above.
        Bytes asked(record.size(), 0);
        std::memcpy(asked.data(), "VZOS", 4);
        const cmpitest::Outcome got = call(stand, key, "VOXFC_QosGetConfig", qos_args(asked));
        ASSERT_EQ(answer(got), 0u);
        EXPECT_EQ(out_number(got, "QosConfigSize"), record.size());
        EXPECT_EQ(out_bytes(got, "QosConfig"), record);

        // Refused by the library: 0 and 32,769 bytes, a virtual port.
        for (const std::size_t size : {std::size_t{0}, std::size_t{32769}}) {
            Bytes odd(size, 0);
            // Keeps the copy out of the empty vector, which has no room for the tag.
            if (size >= 4) std::memcpy(odd.data(), "VZOS", 4);
            EXPECT_EQ(answer(call(stand, key, "VOXFC_QosGetConfig", qos_args(odd))), 2u) << size;
        }
        EXPECT_EQ(answer(call(stand, key_of(stand, 2), "VOXFC_QosEnable")), 2u);

        // A device number at the adapter count.
        std::int32_t count = 0;
        // Device numbers start at 0, so the count itself is the first number past the end.
        ASSERT_EQ(Tovek_GetNumberOfAdapters(count), 0u);
        EXPECT_EQ(Tovek_QosEnable(static_cast<std::uint32_t>(count)), kTovekInvalidDevice);
        // An empty slot is not supported.
        const auto slot = provider::qos::entry_points().QosEnableHandler;
        // entry_points() gives access to the live table, so clearing a slot affects the calls that
        // follow. The library is already loaded here, and the slot is put back below.
        provider::qos::entry_points().QosEnableHandler = nullptr;
        EXPECT_EQ(Tovek_QosEnable(0), kTovekNotSupported);
        EXPECT_TRUE(providertest::log_has("Tovek_QosEnable: VOXFC_QosEnable NOT SUPPORTED for HBA(0)"));
        provider::qos::entry_points().QosEnableHandler = slot;
    }, providertest::kLogging);
}

TEST(FcPortQos, WithoutTheLibrary) {
    in_child(fc_host(), [] {
        Stand stand;
        // Set before the first QoS call, because that call is what loads the library.
        provider::qos::set_library_name("libbksdm_not_here.so");
        const std::string key = key_of(stand, 1);
        // The wrapper returns its own error code to a direct caller. Through the class method the
        // same failure becomes answer 2, with the code going to the log.
        EXPECT_EQ(Tovek_QosDisable(0), kTovekOpenFailed);
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosEnable")), 2u);
        EXPECT_TRUE(providertest::log_has("Tovek_LoadLibrary: Cannot load specified library"));
        EXPECT_TRUE(providertest::log_has("Failed to enable QoS, ErrorCode=1000!"));
        EXPECT_FALSE(bksim::port_qos(1).enabled);
        provider::qos::set_library_name(nullptr);
    }, providertest::kLogging);
}

// ---- Firmware dumps ----

TEST(FcPortDump, ChunkEdgeCases) {
    struct Case {
        const char* what;
        std::uint64_t size;
        // The DumpFlags values read_out() should collect, one for each chunk.
        std::vector<std::uint32_t> flags;
    };
    // Chunks hold 262144 bytes. A dump of exactly that size ends with its first chunk and is not
    // followed by an empty one. The third case has 786427 bytes: two full chunks and one of
    // 262139.
    const Case cases[] = {
        {"one chunk", 262144, {kEnd}},
        {"one byte more", 262145, {1, kEnd}},
        {"three chunks", 3 * 262144 - 5, {1, 2, kEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each size gets its own host and a provider state of its own, so the file number starts
        // at 0 and fc_minidump0 is the right name in all three rounds.
        in_child(dump_host(c.size), [&] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome dumped = call(stand, key, "GetFirmwareDump");
            ASSERT_EQ(answer(dumped), 0u);
            EXPECT_EQ(out_number(dumped, "ReturnCode"), 0u);
            EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), c.size);
            // The dump is written to the working folder first, and the buffer method serves it
            // from there.
            EXPECT_TRUE(exists(working_file("fc_minidump0")));
            // Any key serves the dump.
            const ReadOut r = read_out(stand, "no such port", "GetFirmwareDumpBuffer");
            EXPECT_EQ(r.flags, c.flags);
            EXPECT_EQ(r.bytes, bksim::dump_contents(1));
            // Handing out the last chunk deletes the file, which is also why the request below
            // finds nothing.
            EXPECT_FALSE(exists(working_file("fc_minidump0")));
            // Nothing is left to read.
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        });
    }
}

TEST(FcPortDump, OrderRepeatsAndReplacedDumps) {
    // One byte over a chunk, so there are two chunks and the dump can be interrupted between them.
    in_child(dump_host(262145), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 0u);
        // The same chunk again, and a chunk out of order, fail; the next one is still served.
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // A refused request leaves the read position alone. That keeps a client's mistake from
        // costing it the whole dump.
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0xFFFFFFFF)}})), 2u);
        // A second dump mid-read starts again at chunk 0 of the next file.
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        // The first file was not read to its end, so it has not been deleted. The second dump
        // takes the next number and does not overwrite it.
        EXPECT_TRUE(exists(working_file("fc_minidump0")));
        EXPECT_TRUE(exists(working_file("fc_minidump1")));
        const ReadOut r = read_out(stand, key, "GetFirmwareDumpBuffer");
        // A full run from chunk 0 shows that the position left over from the first dump was
        // dropped.
        EXPECT_EQ(r.flags, (std::vector<std::uint32_t>{1, kEnd}));
        EXPECT_EQ(r.bytes, bksim::dump_contents(1));
        // A dump of an unknown port leaves nothing to read.
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        // The failed request also discards the good dump made just before it, so a client can't
        // take the old dump for the one it asked for.
        EXPECT_EQ(answer(call(stand, "unknown", "GetFirmwareDump")), 2u);
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // A port without a dump answers the library's code.
        const cmpitest::Outcome none = call(stand, key_of(stand, 3), "GetFirmwareDump");
        EXPECT_EQ(answer(none), 2u);
        // ReturnCode is set although the method's answer is 2, so the caller can see why the
        // library refused.
        EXPECT_NE(out_number(none, "ReturnCode"), 0u);
    });
}

TEST(FcPortDump, FileModeAndEmptyDumps) {
    // 300000 bytes make two chunks, of 262144 and 37856 bytes, so file mode is read across a chunk
    // border too.
    in_child(dump_host(300000, "file"), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        EXPECT_EQ(read_out(stand, key, "GetFirmwareDumpBuffer").bytes, bksim::dump_contents(1));

        // An empty dump from the double: one empty last chunk.
        duplicate_key_tree();
        // No answer is scripted for the dump operation here, so the double reports success with a
        // size of 0.
        const std::string dup = field_text(g_FCPortList.entries[0].InstanceID);
        const cmpitest::Outcome dumped = call(stand, dup, "GetFirmwareDump");
        ASSERT_EQ(answer(dumped), 0u);
        EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), 0u);
        const cmpitest::Outcome chunk = call(stand, dup, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}});
        ASSERT_EQ(answer(chunk), 0u);
        // An empty dump still takes one request, which is answered with no bytes and the end flag
        // at once.
        EXPECT_EQ(out_number(chunk, "DumpFlags"), kEnd);
        EXPECT_TRUE(out_bytes(chunk, "ImageBuffer").empty());
        // This was the second dump in this process, hence the number 1. Its single empty chunk was
        // the last one, so the file is gone.
        EXPECT_FALSE(exists(working_file("fc_minidump1")));
        morixdouble::reset();
    });
}

TEST(FcPortDump, ADumpNotWrittenWholeIsNotServed) {
    // A dump of 1 MiB against the 64 KiB file system mounted below, so the write runs out of space
    // part way.
    in_child(dump_host(0x100000), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const std::string folder = brenik::paths::resolve(provider::state::kWorkingFolder);
        // Mounted over the working folder after the stand exists, so the provider starts up with
        // its ordinary folder and meets the small one only when it writes the dump.
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0) << std::strerror(errno);
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDump")), 2u);
        // The part that did fit must be removed as well, or a cut-off dump would stay in the
        // folder.
        EXPECT_FALSE(exists(working_file("fc_minidump0")));
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // An unmount fails while a file on it is open, so this also shows that no handle on the
        // partial file was kept.
        ASSERT_EQ(::umount(folder.c_str()), 0);
    });
}

TEST(FcPortDump, HostileNamesAreNotWrittenThrough) {
    in_child(dump_host(1000), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const std::string elsewhere = brenik::paths::resolve("/var/tmp/elsewhere");
        // Each entry prepares something at the dump's path, with elsewhere as the file that must
        // not be touched through it.
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            // Clears what the previous round left, so that the comparison below concerns this
            // round alone.
            std::filesystem::remove(elsewhere);
            // The dump takes the next number; the file number rises with
            // every dump made.
            static std::uint32_t number = 0;
            // The name has to be known before the call, because the hostile object must already be
            // in place when the provider creates its file. A failed dump uses up its number too.
            const std::string path = working_file("fc_minidump" + std::to_string(number++));
            if (!hostile.prepare(path, elsewhere)) continue;
            // An absent file reads as no value, so the comparison catches a file that was created
            // as well as one that was changed.
            const auto outside = brenik::files::read_file(elsewhere);
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDump")), 2u);
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
            // remove_all, since what was prepared may be more than a plain file.
            std::filesystem::remove_all(path);
        }
    });
}

TEST(FcPortNvram, RestoreDefaults) {
    in_child(fc_host(), [] {
        Stand stand;
        EXPECT_EQ(answer(call(stand, key_of(stand, 3), "RestoreDefaultNvram")), 0u);
        EXPECT_EQ(answer(call(stand, key_of(stand, 2), "RestoreDefaultNvram")), 2u);  // a virtual port
    });
}

// ---- Configuration uploads and saved information ----

// One packet of an upload.
std::vector<cmpitest::NamedValue> packet(std::span<const std::uint8_t> bytes, std::uint64_t total, std::uint32_t id,
                                         std::uint32_t type) {
    // Total and type are repeated in each packet. The provider compares the total with that of the
    // upload in progress, as the case with another total shows.
    return {{"ImageBuffer", bytes_value(bytes)},
            {"TotalImageBufferSize", u64(total)},
            {"UpdateFlags", u32(id)},
            {"InfoType", u32(type)}};
}

Bytes image_of(std::size_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    // The step of 7 gives 256 different bytes before the pattern repeats, so swapped or misplaced
    // packets show up. Two seeds such as 3 and 9 give images that differ at every position.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

// A test-double tree of one adapter with two FC ports, and what the
// program operations of types 0, 1 and 3 were handed: the port's device and
// the file's bytes.
struct Programmed {
    // The device as text in the double's notation, to be compared with describe() of a list entry.
    std::string device;
    Bytes bytes;
};
// The tree must outlive the uploads of its test, since the scripted operations write into this
// object through a captured this. For the same reason it must not be copied or moved.
struct UploadTree {
    std::map<std::string, std::vector<Programmed>> by_operation;
    std::vector<std::string> keys;

    // Builds the scripted tree, rebuilds the global port list from it and starts recording the
    // program calls.
    UploadTree() {
        morixdouble::script();
        free_through_the_double();
        auto& tree = morixdouble::tree();
        auto& adapter = tree.adapter("UPL1");
        // The number goes into the last byte of the port name, which gives the two ports different
        // keys.
        for (std::uint8_t n : {1, 2}) {
            _morix_protocol_t& fc = tree.protocol(tree.port(adapter, n), MORIX_PROTOCOL_FC);
            fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
            fc.FCInfo.Device.DevicePortProperty.WWN[7] = n;
        }
        removeFCPortList();
        buildFCPortList();
        // Taken in list order, so keys[i] belongs to g_FCPortList.entries[i]. The tests on devices
        // rely on this.
        for (const FCPortListEntry& entry : g_FCPortList) keys.push_back(field_text(entry.InstanceID));
        for (const char* operation : {"MORIX_UpdateSpecificFlashRegionFromFile", "MORIX_UpdateAdapterFirmwareTableFromFile",
                                      "MORIX_UpdateAdapterNVRAMFromFile"})
            morixdouble::on_call<MORIX_SDMDevice*, const char*>(operation, [this, operation](MORIX_SDMDevice* device,
                                                                                            const char* file) {
                // The file is read while the operation runs, because with default settings the
                // provider deletes it once programming is over.
                const std::string text = brenik::files::read_file(file).value_or("");
                by_operation[operation].push_back({morixdouble::describe(device), Bytes(text.begin(), text.end())});
            });
    }
    // Removes the scripted operations before the object they point to is gone.
    ~UploadTree() { morixdouble::reset(); }
    // An operation that was not called gives an empty list, so tests can check for a count of 0
    // directly.
    std::vector<Programmed>& of(const char* operation) { return by_operation[operation]; }
};

// The operations for InfoType 0, 1 and 3, in this order. Type 2 is not recorded by UploadTree.
constexpr const char* kProgramSerdes = "MORIX_UpdateSpecificFlashRegionFromFile";
constexpr const char* kProgramTable = "MORIX_UpdateAdapterFirmwareTableFromFile";
constexpr const char* kProgramNvram = "MORIX_UpdateAdapterNVRAMFromFile";

TEST(FcPortUpload, PacketSequences) {
    in_child([] {
        Stand stand;
        const Bytes image = image_of(300);
        // Views into the image without copying, so the image has to stay alive while the packets
        // are built.
        const auto part = [&](std::size_t at, std::size_t n) { return std::span<const std::uint8_t>(image).subspan(at, n); };
        const std::uint64_t T = image.size();
        struct Step {
            std::vector<cmpitest::NamedValue> in;
            std::uint64_t answer;
        };
        struct Case {
            const char* what;
            std::vector<Step> steps;
            std::size_t programmed;  // images programmed, each the whole image
        };
        // An upload may start with any id, and a packet that brings the whole total is programmed
        // at once. Later ids go up by one and the last is 0xFFFF. With 0, 2, 1, 65535 the packet
        // with id 2 is refused but the first 100 bytes stay, so 100 + 100 + 100 reaches the total
        // of 300. An end id at 200 of 300 bytes drops the upload.
        const Case cases[] = {
            {"one packet, any id", {{packet(image, T, 7, 0), 0}}, 1},
            {"ids 0, 1 and 65535",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(100, 100), T, 1, 0), 0},
              {packet(part(200, 100), T, kEnd, 0), 0}},
             1},
            {"ids 0, 2: the upload stays and goes on",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(100, 100), T, 2, 0), 2},
              {packet(part(100, 100), T, 1, 0), 0}, {packet(part(200, 100), T, kEnd, 0), 0}},
             1},
            {"id 0 starts afresh",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(0, 100), T, 0, 0), 0},
              {packet(part(100, 200), T, kEnd, 0), 0}},
             1},
            {"a packet ending past the total",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(100, 200), T - 1, 1, 0), 2},
              {packet(part(100, 200), T, kEnd, 0), 0}},
             1},
            {"another total mid-upload",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(100, 100), T + 100, 1, 0), 2}},
             0},
            {"a first packet larger than the total", {{packet(image, T - 1, 0, 0), 2}}, 0},
            {"the last id before the total: the upload ends, the next packet starts one",
             {{packet(part(0, 100), T, 0, 0), 0}, {packet(part(100, 100), T, kEnd, 0), 2},
              {packet(part(200, 100), T, 2, 0), 0}},
             0},
            {"an empty packet", {{packet({}, T, 0, 0), 2}}, 0},
            {"a total above 256 MiB", {{packet(part(0, 100), 256ull * 1024 * 1024 + 1, 0, 0), 2}}, 0},
            {"a total of 2^64 - 1", {{packet(part(0, 100), ~0ull, 0, 0), 2}}, 0},
            {"InfoType 4", {{packet(image, T, 0, 4), 2}}, 0},
            {"InfoType 2^32 - 1", {{packet(image, T, 0, 0xFFFFFFFF), 2}}, 0},
            {"no total", {{{{"ImageBuffer", bytes_value(image)}, {"UpdateFlags", u32(0)}, {"InfoType", u32(0)}}, 2}}, 0},
            {"no flags",
             {{{{"ImageBuffer", bytes_value(image)}, {"TotalImageBufferSize", u64(T)}, {"InfoType", u32(0)}}, 2}},
             0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // A new tree for each case, so the recorded images start from none.
            UploadTree tree;
            // Partial uploads live in the provider and not in the tree. The case with the early
            // end id, for instance, finishes with a newly started upload of 100 bytes, which would
            // otherwise run into the next case.
            provider::fcport::reset_upload_state();
            for (const Step& step : c.steps) EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", step.in)), step.answer);
            // Fatal on a wrong count. In the cases that expect 0, this shows that no partial image
            // reached the adapter.
            ASSERT_EQ(tree.of(kProgramSerdes).size(), c.programmed);
            for (const Programmed& p : tree.of(kProgramSerdes)) EXPECT_EQ(p.bytes, image);
        }
    });
}

TEST(FcPortUpload, TypesAndPortsDoNotMix) {
    in_child([] {
        Stand stand;
        UploadTree tree;
        const Bytes table = image_of(200, 3);
        const Bytes nvram = image_of(200, 9);
        const std::span<const std::uint8_t> t(table), n(nvram);
        // Types 1 and 3 on one port, packet by packet.
        const std::string& port = tree.keys[0];
        // The two uploads are interleaved with equal totals and ids, so a state shared between the
        // types would mix their bytes or refuse a packet.
        EXPECT_EQ(answer(call(stand, port, "UpdateAdapterInfoFromImageBuffer", packet(t.first(100), 200, 0, 1))), 0u);
        EXPECT_EQ(answer(call(stand, port, "UpdateAdapterInfoFromImageBuffer", packet(n.first(100), 200, 0, 3))), 0u);
        EXPECT_EQ(answer(call(stand, port, "UpdateAdapterInfoFromImageBuffer", packet(t.last(100), 200, kEnd, 1))), 0u);
        EXPECT_EQ(answer(call(stand, port, "UpdateAdapterInfoFromImageBuffer", packet(n.last(100), 200, kEnd, 3))), 0u);
        ASSERT_EQ(tree.of(kProgramTable).size(), 1u);
        EXPECT_EQ(tree.of(kProgramTable)[0].bytes, table);
        ASSERT_EQ(tree.of(kProgramNvram).size(), 1u);
        EXPECT_EQ(tree.of(kProgramNvram)[0].bytes, nvram);
        // One type on two ports: each port is programmed with its own image.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(answer(call(stand, tree.keys[i], "UpdateAdapterInfoFromImageBuffer",
                                  packet((i == 0 ? t : n).first(100), 200, 0, 0))), 0u);
        // The second halves come after both first halves, so both ports have an open upload of the
        // same type at once. Port 0 gets the table image and port 1 the NVRAM image.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(answer(call(stand, tree.keys[i], "UpdateAdapterInfoFromImageBuffer",
                                  packet((i == 0 ? t : n).last(100), 200, kEnd, 0))), 0u);
        const auto& serdes = tree.of(kProgramSerdes);
        ASSERT_EQ(serdes.size(), 2u);
        // Checks the device along with the bytes: the right image on the wrong port would be just
        // as bad.
        EXPECT_EQ(serdes[0].device, morixdouble::describe(g_FCPortList.entries[0].pDevice));
        EXPECT_EQ(serdes[0].bytes, table);
        EXPECT_EQ(serdes[1].device, morixdouble::describe(g_FCPortList.entries[1].pDevice));
        EXPECT_EQ(serdes[1].bytes, nvram);
    });
}

TEST(FcPortUpload, UploadFilesFollowTheSettings) {
    in_child([] {
        Stand stand;
        UploadTree tree;
        const Bytes image = image_of(200);
        const std::span<const std::uint8_t> i(image);
        const std::string file = provider::state::path_of("nvram.bin").value_or("");
        const std::string partial = provider::state::path_of("nvram_partial.bin").value_or("");
        // With DumpPartialFlashFile=1, the bytes received so far are also written to a separate
        // file after a packet that does not complete the upload.
        EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", packet(i.first(50), 200, 0, 3))), 0u);
        EXPECT_EQ(brenik::files::read_file(partial).value_or(""), std::string(image.begin(), image.begin() + 50));
        EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", packet(i.last(150), 200, kEnd, 3))), 0u);
        // RemoveTempFlashFile=0 keeps the complete file after programming, which makes it possible
        // to read it here.
        EXPECT_EQ(brenik::files::read_file(file).value_or(""), std::string(image.begin(), image.end()));
        // The program fails: 2.
        morixdouble::set_status(kProgramNvram, 6);
        EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", packet(i, 200, 0, 3))), 2u);
    }, "DumpPartialFlashFile=1\nRemoveTempFlashFile=0\n");
    // The same upload without those settings: the file is gone afterwards, while the recorded call
    // shows that it was there to be programmed.
    in_child([] {
        Stand stand;
        UploadTree tree;
        const Bytes image = image_of(20);
        EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", packet(image, 20, 0, 3))), 0u);
        EXPECT_FALSE(exists(provider::state::path_of("nvram.bin").value_or("")));
        ASSERT_EQ(tree.of(kProgramNvram).size(), 1u);
    });
}

// The built-in host's first 32 Gb port, whose adapter the unified API
// supports for NVRAM saves.
constexpr const char* kBuiltinPort = "BKF2261A0412_20:00:00:1e:6b:61:04:12_21:00:00:1e:6b:61:04:12";

TEST(FcPortSavedInfo, SaveThenReadOutAndUploadBack) {
    in_child([] {
        // Returns an empty string on success and otherwise the reason, which the assertion prints.
        // It has to come before the stand and the save.
        const std::string templates = fcconfig::mount_shipped_templates();
        ASSERT_TRUE(templates.empty()) << templates;
        Stand stand;
        (void)port_keys(stand);
        const std::string key = kBuiltinPort;
        const cmpitest::Outcome saved = call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(3)}});
        ASSERT_EQ(answer(saved), 0u) << providertest::log_text();
        EXPECT_EQ(out_number(saved, "ReturnCode"), 0u);
        const std::uint64_t size = out_number(saved, "TotalImageBufferSize");
        EXPECT_GT(size, 0u);
        // Read now, because the read-out below deletes the file with its last chunk.
        const auto on_disk = brenik::files::read_file(working_file("save_info0"));
        ASSERT_TRUE(on_disk);
        const ReadOut r = read_out(stand, key, "GetAdapterSavedInfoBuffer", {{"InfoType", u32(3)}});
        // The saved NVRAM fits in a single chunk, so the first answer is also the last.
        EXPECT_EQ(r.flags, (std::vector<std::uint32_t>{kEnd}));
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), *on_disk);
        EXPECT_FALSE(exists(working_file("save_info0")));
        // Nothing saved of type 1; types above 3 are refused.
        EXPECT_EQ(answer(call(stand, key, "GetAdapterSavedInfoBuffer", {{"InfoType", u32(1)}, {"DumpFlags", u32(0)}})), 2u);
        EXPECT_EQ(answer(call(stand, key, "GetAdapterSavedInfoBuffer", {{"InfoType", u32(4)}, {"DumpFlags", u32(0)}})), 2u);
        // A refused type uses up no file number: the next two saves still get 1 and 2.
        EXPECT_EQ(answer(call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(0xFFFFFFFF)}})), 2u);
        // Two saves: consecutive numbers, the first file stays.
        ASSERT_EQ(answer(call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(3)}})), 0u);
        ASSERT_EQ(answer(call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(3)}})), 0u);
        // The newer save becomes the one to read, but the older file was not read to its end and
        // is not cleaned up.
        EXPECT_TRUE(exists(working_file("save_info1")));
        EXPECT_TRUE(exists(working_file("save_info2")));
        // The saved NVRAM uploaded back is programmed, and saved again the same.
        EXPECT_EQ(answer(call(stand, key, "UpdateAdapterInfoFromImageBuffer", packet(r.bytes, r.bytes.size(), 0, 3))), 0u);
        ASSERT_EQ(answer(call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(3)}})), 0u);
        // The round trip closes: what is saved after programming equals the bytes that were
        // uploaded.
        EXPECT_EQ(read_out(stand, key, "GetAdapterSavedInfoBuffer", {{"InfoType", u32(3)}}).bytes, r.bytes);
        // A save to a port of no adapter list entry fails: no such port.
        EXPECT_EQ(answer(call(stand, "unknown", "SaveAdapterInfo", {{"InfoType", u32(3)}})), 2u);
    }, providertest::kLogging);
}

TEST(FcPortSavedInfo, HostileNamesAreNotWrittenThrough) {
    in_child([] {
        const std::string templates = fcconfig::mount_shipped_templates();
        ASSERT_TRUE(templates.empty()) << templates;
        Stand stand;
        (void)port_keys(stand);
        const std::string key = kBuiltinPort;
        const std::string elsewhere = brenik::paths::resolve("/var/tmp/elsewhere");
        // Counts in step with the provider's number for save files, which starts at 0 in this
        // process and goes up with failed saves too.
        std::uint32_t number = 0;
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            std::filesystem::remove(elsewhere);
            const std::string path = working_file("save_info" + std::to_string(number++));
            if (!hostile.prepare(path, elsewhere)) continue;
            const auto outside = brenik::files::read_file(elsewhere);
            EXPECT_EQ(answer(call(stand, key, "SaveAdapterInfo", {{"InfoType", u32(3)}})), 2u);
            // The answer alone would not show a write that went through a link before the save
            // failed, so the outside file is compared as well.
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            std::filesystem::remove_all(path);
        }
        // An upload file the provider does not own is not written through.
        UploadTree tree;
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            std::filesystem::remove(elsewhere);
            // Upload files have a fixed name for their type, here type 2, so no number has to be
            // tracked.
            const std::string path = provider::state::path_of("mpicfg.bin").value_or("");
            if (!hostile.prepare(path, elsewhere)) continue;
            const auto outside = brenik::files::read_file(elsewhere);
            EXPECT_EQ(answer(call(stand, tree.keys[0], "UpdateAdapterInfoFromImageBuffer", packet(image_of(10), 10, 0, 2))), 2u);
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            std::filesystem::remove_all(path);
        }
    });
}

TEST(FcPortSavedInfo, OemTemplates) {
    in_child(fc_host(), [] {
        Stand stand;
        UploadTree tree;
        // From here calls go to the real library, while the port list still holds the scripted
        // ports it has no knowledge of.
        morixdouble::pause();
        // The real template load on a port the library does not know fails.
        EXPECT_EQ(answer(call(stand, tree.keys[0], "LoadHBAParametersFromTemplateFile", {{"OemType", u32(1)}})), 2u);
        // Leaving out OemType is refused with the same answer.
        EXPECT_EQ(answer(call(stand, tree.keys[0], "LoadHBAParametersFromTemplateFile")), 2u);
    });
}

// ---- Statistics, DCBX, trace and SFP ----

TEST(FcPortStats, PagesTraceAndCounters) {
    in_child(fc_host({{"sfp_a0", "03040506"}, {"fce_trace_length", 1000}}), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const cmpitest::Outcome sfp = call(stand, key, "GetSFPData");
        ASSERT_EQ(answer(sfp), 0u);
        // The host gives four bytes of the page and the rest reads as zero.
        Bytes a0(256, 0);
        a0[0] = 3, a0[1] = 4, a0[2] = 5, a0[3] = 6;
        Bytes a2(256);
        // The pattern the simulated A2 page has: 0xA2 at offset 0, 0xA3 at offset 1. It differs
        // from the A0 page, so swapped pages would be noticed.
        for (std::size_t i = 0; i < 256; ++i) a2[i] = static_cast<std::uint8_t>(i ^ 0xA2);
        EXPECT_EQ(out_bytes(sfp, "SFPDataA0"), a0);
        EXPECT_EQ(out_bytes(sfp, "SFPDataA2"), a2);

        const cmpitest::Outcome trace = call(stand, key, "GetTraceBuffer");
        ASSERT_EQ(answer(trace), 0u) << providertest::log_text();
        // The trace as the unified API reads it.
        std::uint8_t* buffer = nullptr;
        // Goes in as the room asked for and comes back as the length of the trace, which then
        // bounds the copy below.
        std::uint32_t length = 262144;
        ASSERT_EQ(MORIX_SDGetTraceBuffer(g_FCPortList.entries[0].pDevice->DeviceHandle, &buffer, &length), 0u);
        const Bytes expected(buffer, buffer + length);
        MORIX_FreeMem(buffer);
        EXPECT_EQ(out_bytes(trace, "Buffer"), expected);
        // Two empty buffers would compare equal, so this makes sure that there was a trace to
        // compare.
        EXPECT_FALSE(expected.empty());

        bksim::set_counter(1, 37, "TotalLinkFailures", 5);
        // The top bit is set, so a counter that passed through a signed type on its way would come
        // out wrong.
        bksim::set_counter(1, 37, "InvalidCRCCount", 0x80000001u);
        const cmpitest::Outcome counters = call(stand, key, "GetPortStats");
        ASSERT_EQ(answer(counters), 0u);
        EXPECT_EQ(counters.out.size(), 25u);
        EXPECT_EQ(out_number(counters, "LinkFailureCount"), 5u);
        // Most counters are checked by value, but the width is part of the class's interface too:
        // this one is 32 bits wide, the two congestion counters below 64.
        EXPECT_EQ(out(counters, "LinkFailureCount")->type, CMPI_uint32);
        EXPECT_EQ(out_number(counters, "InvalidCRCCount"), 0x80000001u);
        EXPECT_EQ(out(counters, "CongestionAlarm")->type, CMPI_uint64);
        EXPECT_EQ(out(counters, "CongestionWarning")->type, CMPI_uint64);

        // Not on an FC-only port, nor on a virtual port.
        EXPECT_EQ(answer(call(stand, key, "GetDCEStats")), 2u);
        EXPECT_EQ(answer(call(stand, key_of(stand, 2), "GetDCBXParams")), 2u);
        EXPECT_TRUE(providertest::log_has("Failed to get DCBX params"));
    }, providertest::kLogging);
}

TEST(FcPortStats, ResetAnswers) {
    in_child(fc_host({{"statistics", {{"TotalLinkFailures", 9}, {"InvalidCRCCount", 4}}}}), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        // Confirms that the preset counters are visible before the reset, so the reset is known to
        // work on a port with statistics.
        EXPECT_EQ(out_number(call(stand, key, "GetPortStats"), "LinkFailureCount"), 9u);
        EXPECT_EQ(answer(call(stand, key, "ResetPortStats")), 0u);
        EXPECT_EQ(answer(call(stand, "unknown", "ResetPortStats")), 2u);
        // The class reads the counters as the driver has them now (its
        // statistics refresh sleeps on the clock).
        bksim::set_counter(1, 37, "InvalidCRCCount", 12);
        // Must be alive while the instances are read, or the sleep in the refresh would not be
        // followed.
        const brenik::testing::ClockFollower follow;
        const cmpitest::Outcome instances = stand.instances("BrenikFC_Port_Stats");
        // One statistics instance for each FC port, virtual ports included.
        ASSERT_EQ(instances.instances.size(), port_keys(stand).size());
        EXPECT_EQ(instances.instances[0].property("InvalidCRCCount")->as_unsigned(), 12u);
    });
}

TEST(FcPortStats, ConvergedPortDcbxAndDce) {
    in_child([] {
        Stand stand;
        (void)port_keys(stand);
        std::string fcoe;
        // Takes the first converged port in list order. The list was filled by the names request
        // above.
        for (const FCPortListEntry& entry : g_FCPortList)
            if (entry.IsFCoE != 0 && fcoe.empty()) fcoe = field_text(entry.InstanceID);
        ASSERT_FALSE(fcoe.empty());
        const cmpitest::Outcome dcbx = call(stand, fcoe, "GetDCBXParams");
        ASSERT_EQ(answer(dcbx), 0u);
        const Bytes block = out_bytes(dcbx, "DcbxParamsBuffer");
        ASSERT_EQ(block.size(), 256u);
        // The simulated block holds the offset XOR 0x3C, so 0x3C at offset 0 and 0x3D at offset 1.
        // The offset is part of the failure message.
        for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], static_cast<std::uint8_t>((i & 0xFF) ^ 0x3C)) << i;
        const cmpitest::Outcome dce = call(stand, fcoe, "GetDCEStats");
        ASSERT_EQ(answer(dce), 0u);
        const Value* names = out(dce, "StatsNames");
        const Value* values = out(dce, "StatsValues");
        ASSERT_NE(names, nullptr);
        ASSERT_NE(values, nullptr);
        // Names and values are parallel arrays, matched by index, so unequal lengths would leave a
        // value without a name.
        EXPECT_EQ(names->elements.size(), values->elements.size());
        EXPECT_FALSE(names->elements.empty());
        EXPECT_EQ(names->type, CMPI_stringA);
        EXPECT_EQ(values->type, CMPI_uint64A);
    });
}

// ---- The statistics and DCB parameter classes ----

TEST(FcPortStatsClass, InstancesGetAndReset) {
    in_child(fc_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        // The class's statistics refresh sleeps on the clock.
        const auto get = [&](const std::string& k) {
            // Created for each read and gone right after it, so the clock is followed just while
            // the refresh runs.
            const brenik::testing::ClockFollower follow;
            return stand.get(stand.request("BrenikFC_Port_Stats", {{"InstanceID", k}}));
        };
        bksim::set_counter(1, 37, "InvalidCRCCount", 77);
        const cmpitest::Outcome got = get(key);
        ASSERT_TRUE(got.status.ok()) << got.status.msg;
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(got.instances[0].property("InvalidCRCCount")->as_unsigned(), 77u);
        EXPECT_EQ(got.instances[0].property("CongestionAlarm")->type, CMPI_uint64);
        // An unknown key is a CMPI error for a read, unlike in method calls, where it is answer 2.
        EXPECT_EQ(get("nope").status.rc, CMPI_RC_ERR_NOT_FOUND);
        const auto reset = [&](const std::string& k, const char* method) {
            // Addressed to the statistics class, which has a reset method of its own beside that
            // of the port class.
            cmpitest::Request r = stand.request("BrenikFC_Port_Stats", {{"InstanceID", k}});
            r.method = method;
            return stand.invoke(r);
        };
        EXPECT_EQ(answer(reset(key, "resetportstats")), 0u);
        // Changed after the reset, so reading 78 shows that the instance follows the driver and
        // does not repeat the 77 read earlier.
        bksim::set_counter(1, 37, "InvalidCRCCount", 78);
        const cmpitest::Outcome after = get(key);
        ASSERT_EQ(after.instances.size(), 1u);
        EXPECT_EQ(after.instances[0].property("InvalidCRCCount")->as_unsigned(), 78u);
        // The answers follow the port class: 1 for an unknown method, 2 for an unknown key.
        EXPECT_EQ(answer(reset(key, "ResetStats")), 1u);
        EXPECT_EQ(answer(reset("nope", "ResetPortStats")), 2u);
        EXPECT_EQ(stand.names("BrenikFC_Port_Stats").paths.size(), port_keys(stand).size());
    });
}

TEST(FcPortDcbClass, OnlyPortsWithDcbParameters) {
    in_child(fc_host(), [] {
        Stand stand;
        EXPECT_TRUE(stand.instances("Brenik_FCPort_DCBParams").instances.empty());
        EXPECT_TRUE(stand.names("Brenik_FCPort_DCBParams").paths.empty());
        // A known port without DCB parameters is not an error: the read succeeds with no instance,
        // where the statistics class reports an unknown key as not found.
        const cmpitest::Outcome got = stand.get(stand.request("Brenik_FCPort_DCBParams", {{"InstanceID", key_of(stand, 1)}}));
        EXPECT_TRUE(got.status.ok()) << got.status.msg;
        EXPECT_TRUE(got.instances.empty());

        // A converged port as the test double answers it: the block of the
        // returned length, none when it is empty.
        UploadTree tree;
        // Sets three fields that lie apart in the class, to show that values are passed on to the
        // property of the same name.
        morixdouble::on_call<MORIX_SDMDevice*, MORIX_DataCenterBridgingParams*>(
            "MORIX_GetMpiConfigTableParams", [](MORIX_SDMDevice*, MORIX_DataCenterBridgingParams* p) {
                p->SANBandwidthPerc = 60;
                p->BwPercDcbxGroup7 = 7;
                p->iSCSIPriorityCoS = 4;
            });
        // Captured by reference below, so a later assignment changes the scripted answer without
        // setting it up again.
        std::uint32_t length = 17;
        morixdouble::on_call<MORIX_SDMDevice*, std::uint8_t**, std::uint32_t*>(
            "MORIX_GetDCBXParams", [&length](MORIX_SDMDevice*, std::uint8_t** buffer, std::uint32_t* size) {
                *buffer = static_cast<std::uint8_t*>(std::calloc(256, 1));
                (*buffer)[0] = 0x5A;
                *size = length;
            });
        const cmpitest::Outcome some = stand.instances("Brenik_FCPort_DCBParams");
        ASSERT_EQ(some.instances.size(), 2u);
        const cmpitest::Instance& first = some.instances[0];
        EXPECT_EQ(first.property("SANBandwidthPerc")->as_unsigned(), 60u);
        EXPECT_EQ(first.property("BwPercDcbxGroup7")->type, CMPI_uint8);
        EXPECT_EQ(first.property("iSCSIPriorityCoS")->as_unsigned(), 4u);
        ASSERT_NE(first.property("DcbxParamsBuffer"), nullptr);
        // The scripted buffer has 256 bytes but reports 17. The property must follow the reported
        // length and not the size of the allocation.
        EXPECT_EQ(first.property("DcbxParamsBuffer")->elements.size(), 17u);
        length = 0;
        const cmpitest::Outcome empty = stand.get(stand.request("Brenik_FCPort_DCBParams", {{"InstanceID", tree.keys[1]}}));
        ASSERT_EQ(empty.instances.size(), 1u);
        // With length 0 the property is left out altogether, not sent as an empty array, while the
        // other parameters of the instance are still there.
        EXPECT_EQ(empty.instances[0].property("DcbxParamsBuffer"), nullptr);
        EXPECT_NE(empty.instances[0].property("Willing"), nullptr);
    });
}

}  // namespace
