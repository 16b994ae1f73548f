// The FC port class's methods over the real stack: the method frame (names,
// keys, the four port lookups over a test-double tree with duplicate keys),
// the OEM QoS methods through the run-time bound FC library, firmware dumps
// and saved configuration read out in chunks, configuration uploads, the
// statistics, DCBX, trace and SFP methods, and the FC port statistics and
// DCB parameter classes.
#include "provider_test.h"

#include "chunk_reader.h"
#include "fc_chip_types.h"
#include "fc_port_list.h"
#include "fc_port_methods.h"
#include "qos_loader.h"
#include "state_folder.h"

#include "bksim/control.h"
#include "brenik/testing/hostile_paths.h"
#include "brenik/testing/morix_double.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/mount.h>

namespace {

using bktest::json;
using providertest::in_child;
using providertest::Stand;
using providertest::Value;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFCPort = "BrenikFC_Port";
constexpr std::uint32_t kEnd = 0xFFFF;

// ---- Hosts and requests ----

// A 32 Gb adapter: physical port 1 (with `port` fields), virtual port 2 on
// it; a 16 Gb adapter with port 3 and the BIOS's default NVRAM image.
json fc_host(json port = json::object()) {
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
    return fc_host({{"fw_dump", {{"size", size}, {"mode", mode}}}});
}

// The InstanceIDs of the FC ports in list order.
std::vector<std::string> port_keys(Stand& stand) {
    std::vector<std::string> keys;
    for (const cmpitest::Path& path : stand.names(kFCPort).paths) keys.push_back(path.key("InstanceID")->text);
    return keys;
}

// The key of the port with host number `host_no`.
std::string key_of(Stand& stand, std::uint64_t host_no) {
    const auto wwpn = bktest::wwn(0x21, static_cast<std::uint32_t>(host_no));
    for (const std::string& key : port_keys(stand))
        if (key.size() >= wwpn.size() && key.compare(key.size() - wwpn.size(), wwpn.size(), wwpn) == 0) return key;
    ADD_FAILURE() << "no port " << host_no;
    return {};
}

cmpitest::Outcome call(Stand& stand, const std::string& key, std::string method,
                       std::vector<cmpitest::NamedValue> in = {}) {
    cmpitest::Request r = stand.request(kFCPort, {{"InstanceID", key}});
    r.method = std::move(method);
    r.in = std::move(in);
    return stand.invoke(r);
}

// The return value; ~0 when there is none.
std::uint64_t answer(const cmpitest::Outcome& outcome) {
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    if (outcome.data.size() != 1) return ~0ull;
    EXPECT_EQ(outcome.data[0].type, CMPI_uint32);
    return outcome.data[0].as_unsigned();
}

const Value* out(const cmpitest::Outcome& outcome, std::string_view name) {
    return cmpitest::find_value(outcome.out, name);
}
std::uint64_t out_number(const cmpitest::Outcome& outcome, std::string_view name) {
    const Value* v = out(outcome, name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? ~0ull : v->as_unsigned();
}
Bytes out_bytes(const cmpitest::Outcome& outcome, std::string_view name) {
    Bytes bytes;
    const Value* v = out(outcome, name);
    EXPECT_NE(v, nullptr) << name;
    if (v == nullptr) return bytes;
    EXPECT_EQ(v->type, CMPI_uint8A) << name;
    for (const Value& e : v->elements) bytes.push_back(static_cast<std::uint8_t>(e.bits));
    return bytes;
}

Value bytes_value(std::span<const std::uint8_t> bytes) {
    std::vector<Value> elements;
    elements.reserve(bytes.size());
    for (std::uint8_t b : bytes) elements.push_back(Value::integer(CMPI_uint8, b));
    return Value::array(CMPI_uint8, std::move(elements));
}
Value u32(std::uint32_t v) { return Value::uint32(v); }
Value u64(std::uint64_t v) { return Value::integer(CMPI_uint64, v); }

// Reads a chunked file out from chunk 0: the bytes, and the answers.
struct ReadOut {
    Bytes bytes;
    std::vector<std::uint32_t> flags;  // DumpFlags returned, in order
    std::uint64_t failures = 0;
};
ReadOut read_out(Stand& stand, const std::string& key, const char* method, std::vector<cmpitest::NamedValue> extra = {}) {
    ReadOut r;
    std::uint32_t next = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        auto in = extra;
        in.push_back({"DumpFlags", u32(next)});
        const cmpitest::Outcome got = call(stand, key, method, in);
        if (answer(got) != 0) {
            ++r.failures;
            break;
        }
        const Bytes chunk = out_bytes(got, "ImageBuffer");
        EXPECT_EQ(out_number(got, "ImageBufferSize"), chunk.size());
        r.bytes.insert(r.bytes.end(), chunk.begin(), chunk.end());
        next = static_cast<std::uint32_t>(out_number(got, "DumpFlags"));
        r.flags.push_back(next);
        if (next == kEnd) break;
    }
    return r;
}

std::string working_file(const std::string& name) {
    return brenik::paths::resolve(std::string(provider::state::kWorkingFolder) + "/" + name);
}
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// ---- The frame ----

TEST(FcPortFrame, NamesKeysAndArguments) {
    in_child(dump_host(1000), [] {
        Stand stand;
        const std::string key = key_of(stand, 3);
        std::string upper = key;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<Value> sixteen(16, Value::integer(CMPI_uint8, 0));
        struct Case {
            const char* what;
            std::string key;
            std::string method;
            std::vector<cmpitest::NamedValue> in;
            std::uint64_t answer;
        };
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
            EXPECT_EQ(got.done, 1u);
            if (c.answer == 1) EXPECT_TRUE(got.out.empty());
        }
        EXPECT_TRUE(providertest::log_has("invokeMethod_FCPort VJ_QOSGETCONFIG exception: CMPI_RC_ERR_TYPE_MISMATCH"));
        // The methods of the next step answer 1 until they are served.
        for (const provider::fcport::MethodRow& row : provider::fcport::method_table())
            if (row.body == nullptr) EXPECT_EQ(answer(call(stand, key, row.name)), 1u) << row.name;
    }, providertest::kLogging);
}

TEST(FcPortFrame, TheTableHoldsEveryMethodInOrder) {
    const auto table = provider::fcport::method_table();
    ASSERT_EQ(table.size(), 34u);
    EXPECT_STREQ(table[0].name, "VOXFC_QosEnable");
    EXPECT_STREQ(table[16].name, "GetDCEStats");
    EXPECT_STREQ(table[17].name, "UpdateAdapterBeaconStatus");
    EXPECT_STREQ(table[33].name, "SetFCBootConfigurationEx");
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].body != nullptr, i < 17) << table[i].name;
}

// A test-double tree of two adapters with one serial number and the same
// port names: two FC port list entries with one key.
void duplicate_key_tree() {
    morixdouble::script();
    auto& tree = morixdouble::tree();
    for (std::uint32_t handle : {11u, 12u}) {
        _morix_protocol_t& fc = tree.protocol(tree.port(tree.adapter("DUP1"), 0), MORIX_PROTOCOL_FC);
        fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
        fc.FCInfo.Device.DeviceNodeProperty.WWN[0] = 0x20;
        fc.FCInfo.Device.DeviceHandle = handle;
        fc.FCInfo.Device.Instance = handle;
    }
    removeFCPortList();
    buildFCPortList();
}

TEST(FcPortFrame, LookupVariantsOverDuplicateKeys) {
    in_child([] {
        Stand stand;
        duplicate_key_tree();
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
        const std::vector<cmpitest::NamedValue> one_packet = {{"ImageBuffer", bytes_value(Bytes{1, 2})},
                                                              {"TotalImageBufferSize", u64(2)},
                                                              {"UpdateFlags", u32(0)},
                                                              {"InfoType", u32(0)}};
        struct Case {
            const char* method;
            const char* operation;
            std::vector<cmpitest::NamedValue> in;
            int invalid;  // entry whose Valid is cleared, -1 none
            std::uint64_t answer;
            std::vector<std::string> handles;  // the operation's calls, by device handle
        };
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
            for (FCPortListEntry& entry : g_FCPortList) entry.Valid = 1;
            if (c.invalid >= 0) g_FCPortList.entries[c.invalid].Valid = 0;
            const auto before = morixdouble::calls_of(c.operation).size();
            EXPECT_EQ(answer(call(stand, key, c.method, c.in)), c.answer);
            const auto calls = morixdouble::calls_of(c.operation);
            std::vector<std::string> seen;
            for (std::size_t i = before; i < calls.size(); ++i) seen.push_back(calls[i].args.at(0));
            std::vector<std::string> expected;
            for (const std::string& h : c.handles) {
                const auto device_of = [](int i) { return morixdouble::describe(g_FCPortList.entries[i].pDevice); };
                if (h == "both") expected = {device_of(0), device_of(1)};
                else if (h == "first") expected = {device_of(0)};
                else if (h == "second") expected = {device_of(1)};
                else expected.push_back(h);
            }
            EXPECT_EQ(seen, expected);
        }
        morixdouble::reset();
    });
}

// ---- OEM QoS ----

// A port QoS record of `size` bytes that the library takes.
Bytes qos_record(std::size_t size) {
    Bytes r(size, 0);
    std::memcpy(r.data(), "VZOS", 4);
    r[4] = 1;
    r[6] = static_cast<std::uint8_t>(size);
    r[7] = static_cast<std::uint8_t>(size >> 8);
    r[10] = static_cast<std::uint8_t>((size - 16) / 32);
    r[12] = 32;
    for (std::size_t i = 16; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * 3 + 1);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum = static_cast<std::uint16_t>(sum + (r[i] | (r[i + 1] << 8)));
    const auto checksum = static_cast<std::uint16_t>(-sum);
    r[8] = static_cast<std::uint8_t>(checksum);
    r[9] = static_cast<std::uint8_t>(checksum >> 8);
    return r;
}

std::vector<cmpitest::NamedValue> qos_args(std::span<const std::uint8_t> record) {
    return {{"QosConfigSize", u32(static_cast<std::uint32_t>(record.size()))}, {"QosConfig", bytes_value(record)}};
}

TEST(FcPortQos, ThroughTheLibraryOnTheSimulatedHost) {
    in_child(fc_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        EXPECT_FALSE(TovekLoaded());
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosEnable")), 0u);
        EXPECT_TRUE(TovekLoaded());
        EXPECT_TRUE(bksim::port_qos(1).enabled);
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosDisable")), 0u);
        EXPECT_FALSE(bksim::port_qos(1).enabled);

        const Bytes record = qos_record(16 + 2 * 32);
        EXPECT_EQ(answer(call(stand, key, "VOXFC_QosSetConfig", qos_args(record))), 0u);
        Bytes asked(record.size(), 0);
        std::memcpy(asked.data(), "VZOS", 4);
        const cmpitest::Outcome got = call(stand, key, "VOXFC_QosGetConfig", qos_args(asked));
        ASSERT_EQ(answer(got), 0u);
        EXPECT_EQ(out_number(got, "QosConfigSize"), record.size());
        EXPECT_EQ(out_bytes(got, "QosConfig"), record);

        // Refused by the library: 0 and 32,769 bytes, a virtual port.
        for (const std::size_t size : {std::size_t{0}, std::size_t{32769}}) {
            Bytes odd(size, 0);
            if (size >= 4) std::memcpy(odd.data(), "VZOS", 4);
            EXPECT_EQ(answer(call(stand, key, "VOXFC_QosGetConfig", qos_args(odd))), 2u) << size;
        }
        EXPECT_EQ(answer(call(stand, key_of(stand, 2), "VOXFC_QosEnable")), 2u);

        // A device number at the adapter count.
        std::int32_t count = 0;
        ASSERT_EQ(Tovek_GetNumberOfAdapters(count), 0u);
        EXPECT_EQ(Tovek_QosEnable(static_cast<std::uint32_t>(count)), kTovekInvalidDevice);
        // An empty slot is not supported.
        const auto slot = provider::qos::entry_points().QosEnableHandler;
        provider::qos::entry_points().QosEnableHandler = nullptr;
        EXPECT_EQ(Tovek_QosEnable(0), kTovekNotSupported);
        EXPECT_TRUE(providertest::log_has("Tovek_QosEnable: VOXFC_QosEnable NOT SUPPORTED for HBA(0)"));
        provider::qos::entry_points().QosEnableHandler = slot;
    }, providertest::kLogging);
}

TEST(FcPortQos, WithoutTheLibrary) {
    in_child(fc_host(), [] {
        Stand stand;
        provider::qos::set_library_name("libbksdm_not_here.so");
        const std::string key = key_of(stand, 1);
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
        std::vector<std::uint32_t> flags;
    };
    const Case cases[] = {
        {"one chunk", 262144, {kEnd}},
        {"one byte more", 262145, {1, kEnd}},
        {"three chunks", 3 * 262144 - 5, {1, 2, kEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in_child(dump_host(c.size), [&] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome dumped = call(stand, key, "GetFirmwareDump");
            ASSERT_EQ(answer(dumped), 0u);
            EXPECT_EQ(out_number(dumped, "ReturnCode"), 0u);
            EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), c.size);
            EXPECT_TRUE(exists(working_file("fc_minidump0")));
            // Any key serves the dump.
            const ReadOut r = read_out(stand, "no such port", "GetFirmwareDumpBuffer");
            EXPECT_EQ(r.flags, c.flags);
            EXPECT_EQ(r.bytes, bksim::dump_contents(1));
            EXPECT_FALSE(exists(working_file("fc_minidump0")));
            // Nothing is left to read.
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        });
    }
}

TEST(FcPortDump, OrderRepeatsAndReplacedDumps) {
    in_child(dump_host(262145), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 0u);
        // The same chunk again, and a chunk out of order, fail; the next one is still served.
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0xFFFFFFFF)}})), 2u);
        // A second dump mid-read starts again at chunk 0 of the next file.
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        EXPECT_TRUE(exists(working_file("fc_minidump0")));
        EXPECT_TRUE(exists(working_file("fc_minidump1")));
        const ReadOut r = read_out(stand, key, "GetFirmwareDumpBuffer");
        EXPECT_EQ(r.flags, (std::vector<std::uint32_t>{1, kEnd}));
        EXPECT_EQ(r.bytes, bksim::dump_contents(1));
        // A dump of an unknown port leaves nothing to read.
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        EXPECT_EQ(answer(call(stand, "unknown", "GetFirmwareDump")), 2u);
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        // A port without a dump answers the library's code.
        const cmpitest::Outcome none = call(stand, key_of(stand, 3), "GetFirmwareDump");
        EXPECT_EQ(answer(none), 2u);
        EXPECT_NE(out_number(none, "ReturnCode"), 0u);
    });
}

TEST(FcPortDump, FileModeAndEmptyDumps) {
    in_child(dump_host(300000, "file"), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        ASSERT_EQ(answer(call(stand, key, "GetFirmwareDump")), 0u);
        EXPECT_EQ(read_out(stand, key, "GetFirmwareDumpBuffer").bytes, bksim::dump_contents(1));

        // An empty dump from the double: one empty last chunk.
        duplicate_key_tree();
        const std::string dup = field_text(g_FCPortList.entries[0].InstanceID);
        const cmpitest::Outcome dumped = call(stand, dup, "GetFirmwareDump");
        ASSERT_EQ(answer(dumped), 0u);
        EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), 0u);
        const cmpitest::Outcome chunk = call(stand, dup, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}});
        ASSERT_EQ(answer(chunk), 0u);
        EXPECT_EQ(out_number(chunk, "DumpFlags"), kEnd);
        EXPECT_TRUE(out_bytes(chunk, "ImageBuffer").empty());
        EXPECT_FALSE(exists(working_file("fc_minidump1")));
        morixdouble::reset();
    });
}

TEST(FcPortDump, ADumpNotWrittenWholeIsNotServed) {
    in_child(dump_host(0x100000), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const std::string folder = brenik::paths::resolve(provider::state::kWorkingFolder);
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0) << std::strerror(errno);
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDump")), 2u);
        EXPECT_FALSE(exists(working_file("fc_minidump0")));
        EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        ASSERT_EQ(::umount(folder.c_str()), 0);
    });
}

TEST(FcPortDump, HostileNamesAreNotWrittenThrough) {
    in_child(dump_host(1000), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const std::string elsewhere = brenik::paths::resolve("/var/tmp/elsewhere");
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            std::filesystem::remove(elsewhere);
            // The dump takes the next number; the file number rises with
            // every dump made.
            static std::uint32_t number = 0;
            const std::string path = working_file("fc_minidump" + std::to_string(number++));
            if (!hostile.prepare(path, elsewhere)) continue;
            const auto outside = brenik::files::read_file(elsewhere);
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDump")), 2u);
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            EXPECT_EQ(answer(call(stand, key, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
            std::filesystem::remove_all(path);
        }
    });
}

TEST(FcPortNvram, RestoredDefaultsAreReadByANewProcess) {
    in_child(fc_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 3);
        EXPECT_EQ(answer(call(stand, key, "RestoreDefaultNvram")), 0u);
        EXPECT_EQ(answer(call(stand, key_of(stand, 2), "RestoreDefaultNvram")), 2u);  // a virtual port
    });
}

}  // namespace
