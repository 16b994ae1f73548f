// The iSCSI port's methods and settings through the provider's C tables
// over the test broker: on the real stack, which builds no iSCSI entries,
// and on the iSCSI entries of the MORIX_* test double.
#include "provider_test.h"

#include "iscsi_double.h"
#include "iscsi_targets.h"
#include "network_tests.h"
#include "provider_object.h"
#include "state_folder.h"
#include "threads.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "brenik/testing/morix_double.h"
#include "morix/morix_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using providertest::answer;
using providertest::call_method;
using providertest::IscsiDouble;
using providertest::log_has;
using providertest::out_arg;
using providertest::out_number;
using providertest::Stand;
using providertest::Value;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kIscsi = "BrenikiSCSI_Port";
// This is the key of the double's one port. Several tests pass it in lower case instead and still
// reach the port, because the provider matches port keys without regard to case.
constexpr const char* kKey = "AA:BB:CC:DD:EE:FF";
// GetFirmwareDumpBuffer gives this value back in DumpFlags once the last chunk has been served.
// Before that, the same out argument carries the number of the next chunk to ask for.
constexpr std::uint32_t kEnd = 0xFFFF;

// The body runs with kLogging set, which the log_has checks in these tests count on. Bodies that
// capture by reference use tables declared just before the call.
void in_child(const std::function<void()>& body) { providertest::in_child(body, providertest::kLogging); }

cmpitest::Outcome port_call(Stand& stand, std::string method, std::vector<cmpitest::NamedValue> in = {},
                            const std::string& key = kKey) {
    return call_method(stand, kIscsi, key, std::move(method), std::move(in));
}

Value u32(std::uint32_t v) { return Value::uint32(v); }

// A missing out argument gives an empty vector rather than a crash, so the caller's size check is
// what reports it. Each element is cut to its low eight bits.
Bytes bytes_of(const Value* v) {
    Bytes bytes;
    if (v != nullptr)
        for (const Value& e : v->elements) bytes.push_back(static_cast<std::uint8_t>(e.bits));
    return bytes;
}

// The resolved path must be the very string that the provider hands to the dump operation, since
// tests compare the two as text as well as looking for the file on disk.
std::string working_file(const std::string& name) {
    return brenik::paths::resolve(std::string(provider::state::kWorkingFolder) + "/" + name);
}
bool exists(const std::string& path) {
    // The link itself is examined and not what it points to, so a dangling symlink still counts as
    // present. A lookup error leaves an unknown file type, which reads as absent.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// A set request on the port `key` naming `values` (or, with a null list,
// naming nothing).
cmpitest::Outcome modify(Stand& stand, std::vector<cmpitest::NamedValue> values, bool null_list = false,
                         const std::string& key = kKey) {
    cmpitest::Request r = stand.request(kIscsi, {{"InstanceID", key}});
    // The request carries the object path twice, once as the target of the call and once inside
    // the instance, and both have to name the same port.
    r.instance.path = r.path;
    if (!null_list) {
        // An engaged but empty list means that nothing is named, while a disengaged one stands for
        // the null list. The two are different requests, so the list is created even when there
        // are no values.
        r.properties.emplace();
        // The names are copied out before the values are moved into the instance below. With the
        // order reversed, this loop would run over a moved-from vector and the list would normally
        // come out empty.
        for (const cmpitest::NamedValue& v : values) r.properties->push_back(v.name);
    }
    r.instance.properties = std::move(values);
    return stand.broker().modify(providertest::kProvider, r);
}

// The double's dump: a file of `size` bytes at the path it is given.
void dump_writes(std::uint64_t size) {
    morixdouble::on_call<uint32_t, uint32_t, const char*>("MORIX_SDGetCoreDump",
                                                          [size](uint32_t, uint32_t, const char* path) {
                                                              std::string bytes(size, '\0');
                                                              // Each byte depends on its offset, so a test can
                                                              // check content as well as length. The last byte of
                                                              // a 1200000 byte dump is 1199999 * 7 modulo 256,
                                                              // which is 121.
                                                              for (std::size_t i = 0; i < bytes.size(); ++i)
                                                                  bytes[i] = static_cast<char>((i * 7) & 0xFF);
                                                              // A failed ASSERT leaves just this callback. The
                                                              // failure is recorded, but the provider carries on
                                                              // as though the dump operation had returned.
                                                              ASSERT_TRUE(brenik::files::write_atomic(path, bytes));
                                                          });
}

// ---- The real stack ----

TEST(IscsiPortMethods, TheRealStackHasNoPortToActOn) {
    in_child([] {
        Stand stand;
        // Both possible arguments go along with each method, so none can fail for want of its own
        // argument. The answer 2 then comes from the port not being found.
        for (const char* method :
             {"GetFirmwareDump", "GetiSCSIStats", "UpdateAdapterBeaconStatus", "PerformLoopBackTest", "GetDCBXParams"}) {
            SCOPED_TRACE(method);
            EXPECT_EQ(answer(port_call(stand, method, {{"BeaconStatus", u32(1)}, {"mode", u32(1)}})), 2u);
        }
        EXPECT_TRUE(log_has("invokeMethod_iSCSIPort GET_DCBX_PARAMS exception: CMPI_RC_ERR_NOT_FOUND "
                            "No matching instance found, KeyValue=AA:BB:CC:DD:EE:FF!"));
        // With no dump pending, the buffer method answers 2 and logs the minidump error instead of
        // the missing port message that the methods above produce.
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        EXPECT_TRUE(log_has("invokeMethod_iSCSIPort: Error: Failed to generate minidump"));
        // An unknown method name is told apart from a known method that fails: it answers 1, not
        // 2.
        EXPECT_EQ(answer(port_call(stand, "NoSuchMethod")), 1u);
        // A set request reports the missing port through the CMPI status and its message, whereas
        // the methods report it through their return number.
        const cmpitest::Outcome set = modify(stand, {{"BootMode", Value::integer(CMPI_uint8, 1)}});
        EXPECT_EQ(set.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(set.status.msg, "No matching instance found, KeyValue=AA:BB:CC:DD:EE:FF!");
    });
}

// ---- Methods over the double ----

TEST(IscsiPortMethods, OperationsThatFailOrAnswer) {
    // One row is one method call over a double whose operation returns a chosen status. The
    // method's own answer and the ReturnCode argument are kept apart because they can disagree:
    // beaconing that fails with 38 still answers 0 and shows 38 in ReturnCode alone.
    struct Case {
        const char* method;
        std::vector<cmpitest::NamedValue> in;
        const char* operation;
        std::uint32_t status;
        std::uint64_t answer;
        bool return_code;  // whether ReturnCode carries the status
    };
    // Status 38 has three outcomes here. The beacon and loopback methods answer 0 with ReturnCode
    // 38, the dump and DCBX methods answer 2 with ReturnCode 38, and the statistics method answers
    // 2 with no ReturnCode at all.
    const Case cases[] = {
        {"GetFirmwareDump", {}, "MORIX_SDGetCoreDump", 38, 2, true},
        {"UpdateAdapterBeaconStatus", {{"BeaconStatus", u32(1)}}, "MORIX_SetBeaconing", 38, 0, true},
        {"UpdateAdapterBeaconStatus", {{"BeaconStatus", u32(0)}}, "MORIX_SetBeaconing", 0, 0, true},
        {"PerformLoopBackTest", {{"mode", u32(2)}}, "MORIX_PerformLoopBackTest", 38, 0, true},
        {"GetDCBXParams", {}, "MORIX_SDGetiDCBXData", 38, 2, true},
        {"GetiSCSIStats", {}, "MORIX_GetiSCSIStatistics", 38, 2, false},
    };
    in_child([&] {
        Stand stand;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
            // A new double is made for each row, and the status is set after it. The two beacon
            // rows use the same operation and each expects exactly one recorded call, so the count
            // must start again with every row.
            IscsiDouble iscsi;
            morixdouble::set_status(c.operation, c.status);
            const cmpitest::Outcome got = port_call(stand, c.method, c.in);
            EXPECT_EQ(answer(got), c.answer);
            if (c.return_code) {
                EXPECT_EQ(out_number(got, "ReturnCode"), c.status);
            } else {
                EXPECT_EQ(out_arg(got, "ReturnCode"), nullptr);
            }
            // This check stops the test before the recorded call is indexed, since element 0 would
            // not exist if the provider had skipped the operation.
            ASSERT_EQ(morixdouble::calls_of(c.operation).size(), 1u);
            EXPECT_EQ(morixdouble::calls_of(c.operation)[0].args[0], "3");  // the device instance
            if (!c.in.empty()) {
                // The double records arguments as decimal text, so the input is turned into text
                // too. The loopback row with mode 2 must show "2" as its second argument, after
                // the device instance.
                EXPECT_EQ(morixdouble::calls_of(c.operation)[0].args[1], std::to_string(c.in[0].value.bits));
            }
        }
        EXPECT_TRUE(log_has("invokeMethod_iSCSIPort: Error: Failed to get port statistics"));
        EXPECT_TRUE(log_has("MORIX_SDGetiDCBXData() failed for InstanceID=AA:BB:CC:DD:EE:FF, errorCode=38"));
    });
}

TEST(IscsiPortMethods, ArgumentsAreReadOnlyOnceThePortIsFound) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // Two things are wrong with this call, an unknown port and no BeaconStatus. The log must
        // name the port, which proves that the lookup comes before the arguments are read.
        EXPECT_EQ(answer(port_call(stand, "UpdateAdapterBeaconStatus", {}, "AA:BB:CC:DD:EE:00")), 2u);
        EXPECT_TRUE(log_has("UPDATE_ADAPTER_BEACON exception: CMPI_RC_ERR_NOT_FOUND"));
        // The same call now reaches a port, with the method name and the key both in lower case,
        // and so gets as far as the missing argument.
        EXPECT_EQ(answer(port_call(stand, "updateadapterbeaconstatus", {}, "aa:bb:cc:dd:ee:ff")), 2u);
        EXPECT_TRUE(log_has("UPDATE_ADAPTER_BEACON exception: CMPI_RC_ERR_INVALID_PARAMETER"));
        EXPECT_TRUE(log_has("Missing required argument [BeaconStatus]!"));
        // A string that holds a number is not converted. The argument must have the right CMPI
        // type, or the method fails with a type mismatch.
        EXPECT_EQ(answer(port_call(stand, "PerformLoopBackTest", {{"mode", Value::string("1")}})), 2u);
        EXPECT_TRUE(log_has("PERFORM_LOOPBACK_TEST exception: CMPI_RC_ERR_TYPE_MISMATCH"));
        // None of the failed calls above may have touched the hardware interface, so neither
        // operation has been recorded.
        EXPECT_TRUE(morixdouble::calls_of("MORIX_SetBeaconing").empty());
        EXPECT_TRUE(morixdouble::calls_of("MORIX_PerformLoopBackTest").empty());
    });
}

TEST(IscsiPortMethods, StatisticsAndDcbxData) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // Static storage lets the callback below name the array without capturing it, and keeps
        // the array in place after the callback has handed out its address.
        static MORIX_ISCSI_STAT_ENTRY entries[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            std::snprintf(entries[i].Name, sizeof entries[i].Name, "counter%zu", i);
            // The values lie above 32 bits so that narrowing would show. Entry 1 holds 2^40 + 1,
            // which would come out as plain 1 if cut to 32 bits.
            entries[i].Value = (1ull << 40) + i;
        }
        // The name fills its 256 bytes completely, so the provider has to stop at the field's size
        // and not look for a zero byte. The expected text is 256 letters long.
        std::memset(entries[2].Name, 'n', sizeof entries[2].Name);  // no terminator
        morixdouble::on_call<uint32_t, MORIX_ISCSI_STAT_ENTRY**, uint32_t*>(
            "MORIX_GetiSCSIStatistics", [](uint32_t, MORIX_ISCSI_STAT_ENTRY** list, uint32_t* count) {
                *list = entries;
                *count = 3;
            });
        const cmpitest::Outcome stats = port_call(stand, "GetiSCSIStats");
        ASSERT_EQ(answer(stats), 0u);
        const Value* names = out_arg(stats, "StatsNames");
        const Value* values = out_arg(stats, "StatsValues");
        ASSERT_NE(names, nullptr);
        ASSERT_NE(values, nullptr);
        ASSERT_EQ(names->elements.size(), 3u);
        ASSERT_EQ(values->elements.size(), 3u);
        EXPECT_EQ(names->elements[0].text, "counter0");
        EXPECT_EQ(names->elements[2].text, std::string(256, 'n'));
        EXPECT_EQ(values->elements[1].as_unsigned(), (1ull << 40) + 1);
        ASSERT_EQ(morixdouble::calls_of("MORIX_FreeMem").size(), 1u);  // the array released

        morixdouble::on_call<uint32_t, uint8_t*, uint8_t*>("MORIX_SDGetiDCBXData", [](uint32_t, uint8_t* header,
                                                                                      uint8_t* data) {
            // The header gets a byte pattern of its own, so header bytes that strayed into the
            // returned buffer would not match the sequence expected from the data.
            std::memset(header, 0xEE, 80);
            for (std::size_t i = 0; i < 4048; ++i) data[i] = static_cast<std::uint8_t>(i * 13);
        });
        const cmpitest::Outcome dcbx = port_call(stand, "GetDCBXParams");
        ASSERT_EQ(answer(dcbx), 0u);
        const Bytes buffer = bytes_of(out_arg(dcbx, "DcbxParamsBuffer"));
        ASSERT_EQ(buffer.size(), 1024u);
        // The buffer must be the last 1024 of the 4048 data bytes, which start at offset 4048 -
        // 1024 = 3024. Its first byte is therefore 3024 * 13 modulo 256, which is 144.
        for (std::size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], static_cast<std::uint8_t>((3024 + i) * 13)) << i;
        EXPECT_TRUE(log_has("uBufferSize = 1024"));
    });
}

// ---- The firmware minidump ----

TEST(IscsiPortMethods, AMinidumpInChunks) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // The size is picked to need three chunks: two full ones of 524288 bytes make 1048576, and
        // 151424 bytes are left for the third.
        dump_writes(1200000);
        const cmpitest::Outcome dumped = port_call(stand, "GetFirmwareDump");
        ASSERT_EQ(answer(dumped), 0u);
        EXPECT_EQ(out_number(dumped, "TotalImageBufferSize"), 1200000u);
        // The file lies in the provider's working folder.
        const std::string file = working_file("iscsi_minidump0");
        EXPECT_EQ(morixdouble::calls_of("MORIX_SDGetCoreDump").at(0).args.at(2), file);
        ASSERT_TRUE(exists(file));
        const std::uint64_t sizes[] = {524288, 524288, 151424};
        // Each answer names the chunk to ask for next, so a client can feed DumpFlags from one
        // reply into the following request until it sees the end value.
        const std::uint32_t nexts[] = {1, 2, kEnd};
        Bytes all;
        for (std::uint32_t chunk = 0; chunk < 3; ++chunk) {
            // Chunks are asked for in rising order, starting from 0. The provider keeps track of
            // the turn, and a request for another chunk is refused, as the next test shows.
            const cmpitest::Outcome got = port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(chunk)}});
            ASSERT_EQ(answer(got), 0u) << chunk;
            const Bytes bytes = bytes_of(out_arg(got, "ImageBuffer"));
            EXPECT_EQ(bytes.size(), sizes[chunk]);
            EXPECT_EQ(out_number(got, "ImageBufferSize"), sizes[chunk]);
            EXPECT_EQ(out_number(got, "TotalImageBufferSize"), 1200000u);
            EXPECT_EQ(out_number(got, "DumpFlags"), nexts[chunk]);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        ASSERT_EQ(all.size(), 1200000u);
        EXPECT_EQ(all[1199999], static_cast<std::uint8_t>((1199999ull * 7) & 0xFF));
        // Serving the last chunk removes the file. That also ends the pending dump, so asking for
        // chunk 0 again fails below.
        EXPECT_FALSE(exists(file));
        EXPECT_TRUE(log_has("invokeMethod_iSCSIPort: uOffset = "));
        // Nothing is pending after the last chunk.
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
    });
}

TEST(IscsiPortMethods, OnlyTheLatestDumpIsServed) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // Ten bytes fit in one chunk, so chunk 0 is also the last one and its reply carries the
        // end value at once.
        dump_writes(10);
        ASSERT_EQ(answer(port_call(stand, "GetFirmwareDump")), 0u);
        // A second dump takes the next file number and replaces the first as the pending one. The
        // first file is left on disk, though no chunk request can reach it now.
        ASSERT_EQ(answer(port_call(stand, "GetFirmwareDump")), 0u);
        EXPECT_TRUE(exists(working_file("iscsi_minidump0")));
        EXPECT_EQ(morixdouble::calls_of("MORIX_SDGetCoreDump").at(1).args.at(2), working_file("iscsi_minidump1"));
        // A chunk out of turn is refused and changes nothing.
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(1)}})), 2u);
        // Chunk 0 is still available after the refused request for chunk 1, so a wrong DumpFlags
        // does not use up the dump or move the turn.
        const cmpitest::Outcome got = port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}});
        ASSERT_EQ(answer(got), 0u);
        EXPECT_EQ(out_number(got, "DumpFlags"), kEnd);
        EXPECT_FALSE(exists(working_file("iscsi_minidump1")));
        EXPECT_TRUE(exists(working_file("iscsi_minidump0")));  // the forgotten dump's file stays

        // A dump for an unknown key forgets nothing but the pending dump.
        ASSERT_EQ(answer(port_call(stand, "GetFirmwareDump")), 0u);
        // The request fails on its key, yet the dump made just before is no longer served
        // afterwards. The pending dump is dropped even when the new request finds no port, and its
        // file, number 2, stays behind.
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDump", {}, "00:00:00:00:00:00")), 2u);
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDumpBuffer", {{"DumpFlags", u32(0)}})), 2u);
        EXPECT_TRUE(exists(working_file("iscsi_minidump2")));
    });
}

TEST(IscsiPortMethods, PlantedFilesAreNeverWrittenThroughOrServed) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // The old place in /var/tmp: a symlink there is never used.
        const std::string target = brenik::paths::resolve("/var/tmp/precious");
        const std::string old_place = brenik::paths::resolve("/var/tmp/iscsi_minidump0");
        ASSERT_TRUE(brenik::files::write_atomic(target, "keep"));
        // The link has the file name of the first dump but sits in another folder. Had the
        // provider written there, the bytes would have gone through the link into the target,
        // whose content is checked at the end.
        ASSERT_EQ(::symlink(target.c_str(), old_place.c_str()), 0);
        // A dump operation that answers 0 without writing, over a file left
        // at the next name in the working folder.
        EXPECT_EQ(answer(port_call(stand, "GetiSCSIStats")), 0u);
        // No dump has been requested yet in this test, so the folder is created here before a file
        // can be put in it.
        std::filesystem::create_directories(working_file(""));
        ASSERT_TRUE(brenik::files::write_atomic(working_file("iscsi_minidump0"), "old dump bytes"));
        // No callback writes a file in this test, so the operation reports success and produces
        // nothing. The old bytes at that name must not pass for a dump: the method answers 2 and
        // the file is gone.
        EXPECT_EQ(answer(port_call(stand, "GetFirmwareDump")), 2u);
        EXPECT_TRUE(log_has("invokeMethod_iSCSIPort: Error: Failed to generate minidump"));
        EXPECT_FALSE(exists(working_file("iscsi_minidump0")));
        // An unreadable file turns into an empty text, which differs from "keep", so a deleted
        // target fails this check just as a changed one does.
        EXPECT_EQ(brenik::files::read_file(target).value_or(""), "keep");
        for (const morixdouble::Call& call : morixdouble::calls_of("MORIX_SDGetCoreDump"))
            EXPECT_NE(call.args.at(2), old_place);
    });
}

// ---- Settings ----

TEST(IscsiPortSettings, WritesOnlyTheListedFields) {
    // A mask of 0 does double duty in these rows: it stands for a record that must not be written
    // at all, since a written record has at least one bit set.
    struct Case {
        const char* name;
        std::vector<cmpitest::NamedValue> values;
        bool null_list;
        const char* failing_write;  // an operation answering 1, or null
        CMPIrc rc;
        const char* message;
        std::uint64_t network_mask;  // of the network record written; 0: none written
        std::uint32_t boot_mask;     // of the boot record written; 0: none written
    };
    // The network record goes out before the boot record. If the network write fails, no boot
    // write follows, but if the boot write fails, the network write has already happened. A bad
    // address stops both, even with a valid BootMode beside it. The long row's network mask is 2 +
    // 4 + 128 + 8192 = 8326, and its boot mask is 8 + 64 + 128 = 200.
    const Case cases[] = {
        {"bad address", {{"IPv4Addr", Value::string("300.1.1.1")}, {"BootMode", Value::integer(CMPI_uint8, 1)}},
         false, nullptr, CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters", 0, 0},
        {"boot mode only", {{"BootMode", Value::integer(CMPI_uint8, 3)}}, false, nullptr, CMPI_RC_OK, "", 0, 1},
        {"null list", {{"BootMode", Value::integer(CMPI_uint8, 3)}}, true, nullptr, CMPI_RC_OK, "", 0, 0},
        {"minidump state", {{"MiniDumpState", u32(1)}}, false, nullptr, CMPI_RC_OK, "", 0, 0},
        {"network and boot",
         {{"EnableDHCP", Value::boolean(true)},
          {"IPv4Addr", Value::string("10.1.2.3")},
          {"VLANID", Value::integer(CMPI_sint32, static_cast<std::uint32_t>(-7))},
          {"RoutableIPv6Address1", Value::string("fe80::1")},
          {"BootPriLUN", Value::integer(CMPI_uint64, 1ull << 48)},
          {"BootVendorID", Value::string("ab")},
          {"BootAltClientID", Value::string("0123456789ABCDE")}},
         false, nullptr, CMPI_RC_OK, "", (1u << 1) | (1u << 2) | (1u << 7) | (1u << 13), (1u << 3) | (1u << 6) | (1u << 7)},
        {"boot write fails", {{"EnableIPv4", Value::integer(CMPI_uint8, 0)}, {"BootMode", Value::integer(CMPI_uint8, 3)}},
         false, "MORIX_SetiSCSIBiosBootParams", CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters", 1, 1},
        {"network write fails", {{"EnableIPv4", Value::integer(CMPI_uint8, 0)}, {"BootMode", Value::integer(CMPI_uint8, 3)}},
         false, "MORIX_SetiSCSIHBAParams", CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters", 1, 0},
        {"wrong type", {{"BootPriLUN", u32(1)}}, false, nullptr, CMPI_RC_ERR_TYPE_MISMATCH, "", 0, 0},
    };
    in_child([&] {
        Stand stand;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            IscsiDouble iscsi;
            // Old text is planted in the record that the provider reads. Writing "ab" must clear
            // the rest of the field; copying just two bytes would leave "abNDOR-8".
            std::memcpy(iscsi.boot.BootVendorID, "VENDOR-8", 8);
            // The callbacks store copies, because the records they are pointed at belong to the
            // provider's call. They refer to these two vectors, which end with the loop pass, so
            // the double is reset at the bottom while both still exist.
            std::vector<MORIX_ISCSI_HBA_PARAMS> networks;
            std::vector<MORIX_ISCSI_BOOT_PARAMS> boots;
            morixdouble::on_call<uint32_t, MORIX_ISCSI_HBA_PARAMS*>(
                "MORIX_SetiSCSIHBAParams", [&](uint32_t, MORIX_ISCSI_HBA_PARAMS* r) { networks.push_back(*r); });
            morixdouble::on_call<uint32_t, MORIX_ISCSI_BOOT_PARAMS*>(
                "MORIX_SetiSCSIBiosBootParams", [&](uint32_t, MORIX_ISCSI_BOOT_PARAMS* r) { boots.push_back(*r); });
            // A failing write is still recorded by its callback, which is why the failing rows
            // expect a mask for the very operation that fails.
            if (c.failing_write != nullptr) morixdouble::set_status(c.failing_write, 1);
            const cmpitest::Outcome got = modify(stand, c.values, c.null_list, "aa:bb:cc:dd:ee:ff");
            EXPECT_EQ(got.status.rc, c.rc) << got.status.msg;
            // The type mismatch row leaves its message empty in the table, so for that row the
            // code alone is compared.
            if (c.rc != CMPI_RC_ERR_TYPE_MISMATCH) {
                EXPECT_EQ(got.status.msg, c.message);
            }
            // Both records are read for every request that gets that far.
            EXPECT_EQ(morixdouble::calls_of("MORIX_GetiSCSIHBAParams").size(), 1u);
            ASSERT_EQ(networks.size(), c.network_mask != 0 ? 1u : 0u);
            ASSERT_EQ(boots.size(), c.boot_mask != 0 ? 1u : 0u);
            if (!networks.empty()) {
                EXPECT_EQ(networks[0].Mask, c.network_mask);
                // Fields not named keep what the read gave.
                EXPECT_EQ(networks[0].EnableIPv4, c.network_mask & 1 ? 0u : 1u);
            }
            if (!boots.empty()) {
                EXPECT_EQ(boots[0].Mask, c.boot_mask);
            }
            if (std::string(c.name) == "network and boot") {
                const MORIX_ISCSI_HBA_PARAMS& n = networks.at(0);
                EXPECT_EQ(n.EnableDHCP, 1u);
                // Type tells the address families apart, 0 for IPv4 and 1 for IPv6. The IPv4
                // address uses the first four bytes and the IPv6 address all sixteen, so fe80::1
                // has 0xFE in byte 0 and 1 in byte 15.
                EXPECT_EQ(n.IPv4Addr.Type, 0u);
                EXPECT_EQ(n.IPv4Addr.IPAddress[0], 10u);
                EXPECT_EQ(n.IPv4Addr.IPAddress[3], 3u);
                // The value travelled as the 32 bits 0xFFFFFFF9 under a signed CMPI type, and it
                // has to arrive as -7 again.
                EXPECT_EQ(n.VLANID, -7);
                EXPECT_EQ(n.RoutableIPv6Address1.Type, 1u);
                EXPECT_EQ(n.RoutableIPv6Address1.IPAddress[0], 0xFEu);
                EXPECT_EQ(n.RoutableIPv6Address1.IPAddress[15], 1u);
                const MORIX_ISCSI_BOOT_PARAMS& b = boots.at(0);
                EXPECT_EQ(b.BootPriLUN, 1ull << 48);
                EXPECT_EQ(std::string(b.BootVendorID, sizeof b.BootVendorID), std::string("ab") + std::string(10, '\0'));
                // The field holds twelve bytes, so a text of fifteen characters is cut to its
                // first twelve and no terminator is stored.
                EXPECT_EQ(std::string(b.BootAltClientID, sizeof b.BootAltClientID), "0123456789AB");
                EXPECT_EQ(b.BootMode, iscsi.boot.BootMode);
            }
            if (std::string(c.name) == "boot mode only") {
                EXPECT_EQ(boots.at(0).BootMode, 3u);
                EXPECT_EQ(boots.at(0).BootPriLUN, iscsi.boot.BootPriLUN);
            }
            morixdouble::reset();
        }
    });
}

TEST(IscsiPortSettings, FailedReadsAndUnknownKeys) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        morixdouble::set_status("MORIX_GetiSCSIHBAParams", 38);
        // A request that names nothing still reads the network record, so the failing read is
        // reported. The boot record is not read after that.
        cmpitest::Outcome got = modify(stand, {});
        EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(got.status.msg, "Failed to update configuration, ErrorCode=38!");
        EXPECT_TRUE(morixdouble::calls_of("MORIX_GetiSCSIBiosBootParams").empty());

        morixdouble::set_status("MORIX_GetiSCSIHBAParams", 0);
        morixdouble::set_status("MORIX_GetiSCSIBiosBootParams", 38);
        // The network read works again and the boot read fails. The request as a whole is reported
        // as failed, but that does not hold back or undo the network write.
        got = modify(stand, {{"EnableIPv6", Value::integer(CMPI_uint8, 1)}, {"BootMode", Value::integer(CMPI_uint8, 1)}});
        EXPECT_EQ(got.status.msg, "Failed to update configuration, ErrorCode=38!");
        EXPECT_EQ(morixdouble::calls_of("MORIX_SetiSCSIHBAParams").size(), 1u);  // the network settings stay written

        got = modify(stand, {}, false, "AA:BB:CC:DD:EE:00");
        EXPECT_EQ(got.status.msg, "No matching instance found, KeyValue=AA:BB:CC:DD:EE:00!");
        // A key of 4096 characters must be handled like any other unknown key, with a plain not
        // found answer.
        got = modify(stand, {}, false, std::string(4096, 'k'));
        EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
        // The boot read still fails with 38 at this point, yet the message is the one for a bad
        // address. The address is thus judged before the boot read can report its failure.
        got = modify(stand, {{"IPv4Addr", Value::string(std::string(1000, '1'))}});
        EXPECT_EQ(got.status.msg, "Failed to update HBA parameters");
    });
}

}  // namespace

// ---- The port configuration class ----

namespace {

constexpr const char* kConfig = "BrenikiSCSI_Port_Config";

// The double's port configuration: every setting valid, each of its own value.
MORIX_ISCSI_PORT_CONFIG full_config() {
    MORIX_ISCSI_PORT_CONFIG config{};
    // Bits 0 to 30 are set, one for each of the 31 settings. The instance test relies on this
    // number: 31 settings and 3 properties that are present in any case make 34.
    config.Mask = (1ull << 31) - 1;
    // The value is arbitrary but not zero, so a provider that built a new record instead of
    // changing the one it read would lose it.
    config.Reserved = 0x5A;
    config.HeaderDigests = 1;
    config.MaxBurstLen = 262144;
    config.IPv4TTL = -64;
    config.TCPNagle = 1;
    return config;
}

cmpitest::Outcome modify_config(Stand& stand, std::vector<cmpitest::NamedValue> values, bool null_list = false) {
    cmpitest::Request r = stand.request(kConfig, {{"InstanceID", kKey}});
    r.instance.path = r.path;
    if (!null_list) {
        // As with the port class, an empty list and no list are separate requests, and the names
        // are taken before the values are moved away.
        r.properties.emplace();
        for (const cmpitest::NamedValue& v : values) r.properties->push_back(v.name);
    }
    r.instance.properties = std::move(values);
    return stand.broker().modify(providertest::kProvider, r);
}

TEST(IscsiPortConfig, TheRealStackHasNoInstances) {
    in_child([] {
        Stand stand;
        EXPECT_TRUE(stand.names(kConfig).paths.empty());
        EXPECT_TRUE(stand.instances(kConfig).instances.empty());
        const cmpitest::Outcome got = stand.get(stand.request(kConfig, {{"InstanceID", kKey}}));
        EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
        // A get that finds nothing puts the bare key in its message, while a set on the same key
        // gives the full sentence checked on the next line.
        EXPECT_EQ(got.status.msg, kKey);
        EXPECT_EQ(modify_config(stand, {}).status.msg, "No matching instance found, KeyValue=AA:BB:CC:DD:EE:FF!");
    });
}

TEST(IscsiPortConfig, InstancesShowTheValidSettings) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        MORIX_ISCSI_PORT_CONFIG config = full_config();
        // The record is captured by reference, so changing its Mask further down alters what later
        // reads return without registering the callback again.
        morixdouble::on_call<uint32_t, MORIX_ISCSI_PORT_CONFIG*>(
            "MORIX_GetiSCSIPortConfig", [&](uint32_t, MORIX_ISCSI_PORT_CONFIG* c) { *c = config; });
        cmpitest::Outcome all = stand.instances(kConfig);
        ASSERT_EQ(all.instances.size(), 1u);
        EXPECT_EQ(all.instances[0].properties.size(), 34u);
        EXPECT_EQ(all.instances[0].property("SerialNumber")->text, "ISC1");
        EXPECT_EQ(all.instances[0].property("MaxBurstLen")->as_signed(), 262144);
        EXPECT_EQ(all.instances[0].property("IPv4TTL")->as_signed(), -64);
        EXPECT_EQ(all.instances[0].property("HeaderDigests")->as_unsigned(), 1u);
        // One valid bit leaves one setting, TCPNagle, beside the 3 properties that are always
        // there, which makes 4.
        config.Mask = 1u << 21;
        all = stand.instances(kConfig);
        ASSERT_EQ(all.instances.size(), 1u);
        EXPECT_EQ(all.instances[0].properties.size(), 4u);
        EXPECT_NE(all.instances[0].property("TCPNagle"), nullptr);
        morixdouble::set_status("MORIX_GetiSCSIPortConfig", 38);
        // A failed read of the configuration does not hide the port. The instance is still
        // returned, with its 3 fixed properties and no settings, and the failure goes to the log.
        const cmpitest::Outcome got = stand.get(stand.request(kConfig, {{"InstanceID", "aa:bb:cc:dd:ee:ff"}}));
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(got.instances[0].properties.size(), 3u);
        EXPECT_TRUE(log_has("MORIX_GetiSCSIPortConfig() returned = 38"));
    });
}

TEST(IscsiPortConfig, SetsWriteTheListedBitsOnly) {
    struct Case {
        const char* name;
        std::vector<cmpitest::NamedValue> values;
        bool null_list;
        // One column drives both operations: 1 makes the write fail after a good read, and any
        // other value becomes the status of the read itself.
        std::uint32_t read_status;  // 1: the read answers, the write fails
        CMPIrc rc;
        const char* message;
        std::uint64_t mask;  // of the record written; 0: none written
    };
    // The read comes first, so a failing read is reported even for a null list. The list then
    // picks the bits: MaxBurstLen is bit 10 and TCPNagle bit 21, giving 1024 + 2097152 = 2098176.
    // A name that is no setting adds no bit, and with no bit set nothing is written and the
    // request succeeds.
    const Case cases[] = {
        {"read fails", {{"TCPNagle", Value::integer(CMPI_uint8, 0)}}, false, 38, CMPI_RC_ERR_NOT_FOUND,
         "Failed to update configuration, ErrorCode=38!", 0},
        {"read fails, null list", {}, true, 38, CMPI_RC_ERR_NOT_FOUND, "Failed to update configuration, ErrorCode=38!", 0},
        {"two settings",
         {{"MaxBurstLen", Value::integer(CMPI_sint32, 65536)}, {"TCPNagle", Value::integer(CMPI_uint8, 0)}},
         false, 0, CMPI_RC_OK, "", (1ull << 10) | (1ull << 21)},
        {"boolean digest", {{"HeaderDigests", Value::boolean(false)}}, false, 0, CMPI_RC_OK, "", 1ull << 1},
        {"uint32 burst", {{"FirstBurstLen", u32(1)}}, false, 0, CMPI_RC_ERR_TYPE_MISMATCH, "", 0},
        {"no setting named", {{"SerialNumber", Value::string("x")}}, false, 0, CMPI_RC_OK, "", 0},
        // A write the double refuses (status 1 for a read status of 1).
        {"write fails", {{"ZIO", Value::integer(CMPI_sint32, 3)}}, false, 1, CMPI_RC_ERR_NOT_FOUND,
         "Failed to update HBA parameters", 1ull << 15},
    };
    in_child([&] {
        Stand stand;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            IscsiDouble iscsi;
            const MORIX_ISCSI_PORT_CONFIG config = full_config();
            std::vector<MORIX_ISCSI_PORT_CONFIG> written;
            morixdouble::on_call<uint32_t, MORIX_ISCSI_PORT_CONFIG*>(
                "MORIX_GetiSCSIPortConfig", [&](uint32_t, MORIX_ISCSI_PORT_CONFIG* r) { *r = config; });
            // This operation takes the record by value, unlike the read, which fills one through a
            // pointer, so the callback's signature differs too.
            morixdouble::on_call<uint32_t, MORIX_ISCSI_PORT_CONFIG>(
                "MORIX_SetiSCSIPortConfig", [&](uint32_t, MORIX_ISCSI_PORT_CONFIG r) { written.push_back(r); });
            if (c.read_status == 1) {
                morixdouble::set_status("MORIX_SetiSCSIPortConfig", 1);
            } else {
                morixdouble::set_status("MORIX_GetiSCSIPortConfig", c.read_status);
            }
            const cmpitest::Outcome got = modify_config(stand, c.values, c.null_list);
            EXPECT_EQ(got.status.rc, c.rc) << got.status.msg;
            if (c.rc != CMPI_RC_ERR_TYPE_MISMATCH) {
                EXPECT_EQ(got.status.msg, c.message);
            }
            // Each row costs exactly one read, including those that fail or write nothing.
            EXPECT_EQ(morixdouble::calls_of("MORIX_GetiSCSIPortConfig").size(), 1u);
            ASSERT_EQ(written.size(), c.mask != 0 ? 1u : 0u);
            if (!written.empty()) {
                EXPECT_EQ(written[0].Mask, c.mask);
                EXPECT_EQ(written[0].Reserved, 0x5Au);  // the unused byte as read
                EXPECT_EQ(written[0].IPv4TTL, -64);     // a setting not named as read
            }
            if (std::string(c.name) == "two settings") {
                EXPECT_EQ(written.at(0).MaxBurstLen, 65536);
                EXPECT_EQ(written.at(0).TCPNagle, 0u);
            }
            // The callbacks refer to this pass's record and vector, so they are dropped before
            // those go out of scope.
            morixdouble::reset();
        }
    });
}

}  // namespace

// ---- Targets and LUNs ----

namespace {

constexpr const char* kTarget = "Brenik_iSCSI_Target";
constexpr const char* kLun = "Brenik_iSCSI_Target_LUN";

// A 512-slot target table for the double's iSCSI entry: slot 5 disk1;3
// (state 4, LUNs 0 and 7), slot 9 a free record of state 0 named as slot 5,
// slot 2 disk0;1 (state 3 not saved, no LUNs), slot 400 a target whose
// texts fill their fields.
struct TargetTable {
    // The slots point into the other two vectors, and the double's entry points at the slots. None
    // of the three may be resized after construction, and the table has to live as long as the
    // provider may read it. A copy would still point into the first object's vectors. The 508
    // slots not filled below have no target.
    std::vector<_MORIX_HBATGTENTRY> slots = std::vector<_MORIX_HBATGTENTRY>(512);
    std::vector<VEXA_TARGET> targets = std::vector<VEXA_TARGET>(4);
    std::vector<_MORIX_HBATGTLUNENTRY> luns = std::vector<_MORIX_HBATGTLUNENTRY>(2);

    explicit TargetTable(IscsiDouble& iscsi) {
        VEXA_TARGET& disk1 = targets[0];
        std::strcpy(disk1.Name, "disk1");
        disk1.TargetId = 3;
        disk1.State = 4;
        disk1.Port = 3260;
        std::strcpy(disk1.Alias, "first");
        // The copy keeps the name, id and LUNs of slot 5 and differs in state alone. It shows that
        // state 0 by itself keeps a slot out of the lists, since otherwise this target would
        // appear twice.
        targets[1] = disk1;
        targets[1].State = 0;
        std::strcpy(targets[2].Name, "disk0");
        targets[2].TargetId = 1;
        targets[2].State = 3;
        // Bit 0 of this word decides the text for state 3. With 0xFFFD the bit is set and the text
        // is "Not Saved"; the state test uses 0xFFFC, where it is clear, and gets "No Session".
        targets[2].SavedWord = 0xFFFD;
        // Name and Alias are filled to the last byte with no terminator, so the provider must
        // limit its reads to the field sizes, 256 and 32 characters.
        std::memset(targets[3].Name, 'n', sizeof targets[3].Name);
        std::memset(targets[3].Alias, 'a', sizeof targets[3].Alias);
        targets[3].State = 9;
        luns[0].Lun = 0;
        // These texts have no terminators either, so reading past a field would pull in letters
        // from its neighbour. The letters differ from field to field, which would make that
        // visible.
        std::memset(luns[0].Vendor, 'v', sizeof luns[0].Vendor);
        std::memset(luns[0].Product, 'p', sizeof luns[0].Product);
        std::memset(luns[0].Revision, 'r', sizeof luns[0].Revision);
        std::memset(luns[0].Wwuln, 0xAB, sizeof luns[0].Wwuln);
        luns[0].Size = 1.5f;
        luns[1].Lun = 7;
        // The third member is the number of LUNs behind the pointer. Slots without LUNs pair a
        // count of 0 with a null pointer.
        slots[5] = {&targets[0], {}, 2, {}, luns.data(), {}};
        slots[9] = {&targets[1], {}, 2, {}, luns.data(), {}};
        slots[2] = {&targets[2], {}, 0, {}, nullptr, {}};
        slots[400] = {&targets[3], {}, 0, {}, nullptr, {}};
        // The table is handed to the double last, when its slots are complete.
        iscsi.entry->iSCSIInfo.TargetTable = slots.data();
    }
};

// A target is found by two keys, its own id and that of its port. The default port is the
// double's, so a test can vary one key at a time.
cmpitest::Outcome get_target(Stand& stand, const std::string& id, const std::string& port = kKey) {
    return stand.get(stand.request(kTarget, {{"InstanceID", id}, {"iSCSI_InstanceID", port}}));
}
// A LUN request has three keys, although its own id already contains the target's name and index.
cmpitest::Outcome get_lun(Stand& stand, const std::string& id, const std::string& target = "disk1;3",
                          const std::string& port = kKey) {
    return stand.get(stand.request(
        kLun, {{"InstanceID", id}, {"iSCSI_Target_InstanceID", target}, {"iSCSI_InstanceID", port}}));
}

TEST(IscsiTargets, TheRealStackHasNone) {
    in_child([] {
        Stand stand;
        for (const char* c : {kTarget, kLun}) {
            EXPECT_TRUE(stand.names(c).paths.empty()) << c;
            EXPECT_TRUE(stand.instances(c).instances.empty()) << c;
        }
    });
}

TEST(IscsiTargets, UsedSlotsInOrder) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        TargetTable table(iscsi);
        const cmpitest::Outcome names = stand.names(kTarget);
        // Three of the four filled slots are listed, in slot order 2, 5, 400 and not in the order
        // they were filled. Slot 9 is skipped for its state.
        ASSERT_EQ(names.paths.size(), 3u);
        EXPECT_EQ(names.paths[0].key("InstanceID")->text, "disk0;1");
        EXPECT_EQ(names.paths[1].key("InstanceID")->text, "disk1;3");
        EXPECT_EQ(names.paths[1].key("iSCSI_InstanceID")->text, kKey);
        EXPECT_EQ(names.paths[2].key("InstanceID")->text, std::string(256, 'n') + ";0");
        const cmpitest::Outcome all = stand.instances(kTarget);
        ASSERT_EQ(all.instances.size(), 3u);
        EXPECT_EQ(all.instances[0].property("DeviceState")->text, "Not Saved");
        EXPECT_EQ(all.instances[1].property("DeviceState")->text, "Session Active");
        EXPECT_EQ(all.instances[1].property("PortNumber")->as_unsigned(), 3260u);
        EXPECT_EQ(all.instances[1].property("Alias")->text, "first");
        EXPECT_EQ(all.instances[1].property("IPAddress")->text, "10.2.3.4");
        EXPECT_EQ(all.instances[2].property("DeviceState")->text, "Unknown.");
        EXPECT_EQ(all.instances[2].property("Alias")->text, std::string(32, 'a'));
        EXPECT_TRUE(log_has("Before DeviceState"));

        const cmpitest::Outcome luns = stand.instances(kLun);
        // The two LUNs come from slot 5 alone. Slot 9 shares the same LUN array but is not in use,
        // so they are not listed a second time.
        ASSERT_EQ(luns.instances.size(), 2u);
        const cmpitest::Instance& lun0 = luns.instances[0];
        EXPECT_EQ(lun0.property("InstanceID")->text, "disk1;3;0");
        EXPECT_EQ(lun0.property("iSCSI_Target_InstanceID")->text, "disk1;3");
        EXPECT_EQ(lun0.property("Vendor")->text, std::string(9, 'v'));
        EXPECT_EQ(lun0.property("ProdID")->text, std::string(17, 'p'));
        EXPECT_EQ(lun0.property("ProdRv")->text, std::string(8, 'r'));
        // The expected text is built from 32 bytes in two hex digits each, joined by colons: 2 +
        // 31 * 3 = 95 characters.
        std::string wwuln = "ab";
        for (int i = 1; i < 32; ++i) wwuln += ":ab";
        EXPECT_EQ(lun0.property("WWULN")->text, wwuln);
        EXPECT_EQ(wwuln.size(), 95u);
        EXPECT_EQ(stand.names(kLun).paths.at(1).key("InstanceID")->text, "disk1;3;7");
    });
}

TEST(IscsiTargets, StateTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "No Connection"}, {2, "Discovering"}, {3, "No Session"}, {4, "Session Active"},
        {5, "Logged out"},    {6, "Session Failed"}, {7, "Unknown."}, {9, "Unknown."}};
    for (const auto& [state, text] : cases) {
        VEXA_TARGET target{};
        target.State = state;
        // Bit 0 is clear here, so state 3 gives its plain text. The other states have fixed texts,
        // and numbers without one, such as 7 and 9, give "Unknown.".
        target.SavedWord = 0xFFFC;
        _MORIX_HBATGTENTRY slot{};
        slot.Target = &target;
        EXPECT_STREQ(provider::iscsi::GetDeviceState(slot), text) << state;
    }
}

TEST(IscsiTargets, GetsByKey) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        TargetTable table(iscsi);
        struct Case {
            bool lun;
            std::string id;
            std::string target;
            std::string port;
            std::size_t found;
            CMPIrc rc = CMPI_RC_OK;
        };
        // An unknown port is an error, but an unknown target or LUN on a known port is a success
        // with no instance. Names match without regard to case. A LUN is found by its own id, so a
        // wrong target key beside it does not matter. LUN 65536 must not be found: its low 16 bits
        // are 0, and cutting it down would match LUN 0.
        const Case cases[] = {
            {false, "disk1;3", "", "aa:bb:cc:dd:ee:ff", 1},
            {false, "DISK1;3", "", kKey, 1},
            {false, "disk1;4", "", kKey, 0},
            {false, "disk1", "", kKey, 0},
            {false, "disk1;3", "", "AA:BB:CC:DD:EE:00", 0, CMPI_RC_ERR_NOT_FOUND},
            {true, "disk1;3;0", "disk1;3", kKey, 1},
            {true, "disk1;3;7", "wrong;9", kKey, 1},
            {true, "disk1;3;65536", "disk1;3", kKey, 0},
            {true, "disk1;3", "disk1;3", kKey, 0},
            {true, std::string(511, 'x') + ";3;0", "disk1;3", kKey, 0},
            {true, std::string(4096, 'x'), "disk1;3", kKey, 0},
            {false, std::string(256, 'n') + ";0", "", kKey, 1},
            {false, std::string(512, 'n') + ";0", "", kKey, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id.substr(0, 20));
            const cmpitest::Outcome got = c.lun ? get_lun(stand, c.id, c.target, c.port) : get_target(stand, c.id, c.port);
            EXPECT_EQ(got.status.rc, c.rc);
            EXPECT_EQ(got.instances.size(), c.found);
            if (c.rc != CMPI_RC_OK) {
                // For the failing row the message is the id that was asked for, not the port key
                // that was actually unknown.
                EXPECT_EQ(got.status.msg, c.id);
            }
        }
        EXPECT_TRUE(log_has("getInstance_iSCSI_Target: Error no matching instance found, KeyValue=disk1;3!"));
    });
}

TEST(IscsiTargets, KeyParts) {
    using provider::iscsi::parse_target_key;
    EXPECT_EQ(parse_target_key("disk1;3;0").name, "disk1");
    EXPECT_EQ(parse_target_key("disk1;3;0").index, 3u);
    EXPECT_EQ(parse_target_key("disk1;3;0").lun, 0u);
    // A part that is absent, empty or too large for 32 bits becomes 0xFFFFFFFF, which keeps it
    // apart from a real 0. The number 99999999999 is above 4294967295 and so falls under this
    // rule.
    EXPECT_EQ(parse_target_key("disk1;3").lun, 0xFFFFFFFFu);
    EXPECT_EQ(parse_target_key("disk1;;4").index, 0xFFFFFFFFu);
    EXPECT_EQ(parse_target_key("disk1;99999999999").index, 0xFFFFFFFFu);
    // The length limit lies between these two lines: a key of 511 characters can be used and one
    // of 512 cannot.
    EXPECT_TRUE(parse_target_key(std::string(511, 'k')).usable);
    EXPECT_FALSE(parse_target_key(std::string(512, 'k')).usable);
}

}  // namespace

// ---- The iSCSI ping test ----

namespace {

constexpr const char* kIscsiPing = "BrenikiSCSI_Port_Ping_DiagTest";

cmpitest::Instance ping_instance(Stand& stand) {
    const cmpitest::Outcome got = stand.get(stand.request(kIscsiPing, {{"InstanceID", kIscsiPing}}));
    EXPECT_TRUE(got.status.ok()) << got.status.msg;
    // An empty answer gives an empty instance, because front on an empty vector is undefined. The
    // failure itself is noted by the check above.
    return got.instances.empty() ? cmpitest::Instance{} : got.instances.front();
}

cmpitest::Outcome set_ping(Stand& stand, std::vector<cmpitest::NamedValue> values) {
    cmpitest::Request r = stand.request(kIscsiPing, {{"InstanceID", kIscsiPing}});
    r.instance.path = r.path;
    // Requests for this class always carry a list, and it names exactly the values given, so each
    // value sent is meant to be applied.
    r.properties.emplace();
    for (const cmpitest::NamedValue& v : values) r.properties->push_back(v.name);
    r.instance.properties = std::move(values);
    return stand.broker().modify(providertest::kProvider, r);
}

cmpitest::Outcome ping_call(Stand& stand, const char* method, const std::string& port) {
    std::vector<cmpitest::NamedValue> in;
    // An empty port leaves the argument out altogether, which is how the tests provoke the missing
    // argument error.
    if (!port.empty()) in.push_back({"iSCSIPort_InstanceID", Value::string(port)});
    return call_method(stand, kIscsiPing, kIscsiPing, method, std::move(in));
}

TEST(IscsiPing, SettingsAndRuns) {
    in_child([] {
        Stand stand;
        // The real stack: one instance at load, no port to run on.
        ASSERT_EQ(stand.instances(kIscsiPing).instances.size(), 1u);
        cmpitest::Instance at_load = ping_instance(stand);
        EXPECT_EQ(at_load.property("IpV4AddressToPing")->text, "");
        EXPECT_EQ(at_load.property("PacketSize")->as_signed(), 0);
        EXPECT_EQ(at_load.property("Status")->as_unsigned(), 0u);
        EXPECT_EQ(at_load.property("acStatus")->text, "Success");
        EXPECT_EQ(answer(ping_call(stand, "RunDiagTest", kKey)), 2u);

        // The double is created only now because the checks above need a stack without iSCSI
        // ports. From here on the run can find one.
        IscsiDouble iscsi;
        // No address: code 6 and the packet size of the same request not applied.
        cmpitest::Outcome set = set_ping(stand, {{"IpV4AddressToPing", Value::string("300.1.1.1")},
                                                 {"PacketSize", Value::integer(CMPI_sint32, 70000)}});
        EXPECT_EQ(set.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(set.status.msg, "Failed to update configuration, ErrorCode=1!");
        // The packet size was valid, but it came with a bad address, so neither was stored and the
        // size is still the 0 from loading.
        EXPECT_EQ(ping_instance(stand).property("PacketSize")->as_signed(), 0);
        set = set_ping(stand, {{"IpV4AddressToPing", Value::string(std::string(1000, '1'))}});
        EXPECT_EQ(set.status.rc, CMPI_RC_ERR_NOT_FOUND);

        set = set_ping(stand, {{"IpV4AddressToPing", Value::string("10.0.0.9")},
                               {"IpV6AddressToPing", Value::string("fe80::2")},
                               {"SourceAddressFlag", u32(5)},
                               {"PacketSize", Value::integer(CMPI_sint32, 70000)}});
        EXPECT_TRUE(set.status.ok()) << set.status.msg;
        // Both addresses share one stored field. With the two in one request, the IPv6 one
        // remains, so Type is 1 and byte 15 is the 2 of fe80::2.
        EXPECT_EQ(giSCSI_Port_Ping_DiagTest.address.Type, 1u);  // the IPv6 address kept
        EXPECT_EQ(giSCSI_Port_Ping_DiagTest.address.IPAddress[15], 2u);

        EXPECT_EQ(answer(ping_call(stand, "RunDiagTest", "")), 2u);
        EXPECT_TRUE(log_has("Missing required argument [iSCSIPort_InstanceID]!"));
        EXPECT_EQ(answer(ping_call(stand, "RunDiagTest", "vmnic0")), 2u);

        // The ping itself fails with 38, yet the method answers 0, because it did run the test.
        // The outcome shows up in the Status and acStatus properties instead.
        morixdouble::set_status("MORIX_SDDiagPing", 38);
        EXPECT_EQ(answer(ping_call(stand, "RunDiagTest", "aa:bb:cc:dd:ee:ff")), 0u);
        const auto pings = morixdouble::calls_of("MORIX_SDDiagPing");
        ASSERT_EQ(pings.size(), 1u);
        // The packet size of 70000 reaches the operation as its low 16 bits, 70000 - 65536 = 4464.
        // The other values are the device instance, the source address flag and the address.
        EXPECT_EQ(pings[0].args, (std::vector<std::string>{"3", "4464", "5", "address"}));
        // The diagnostic flag is clear again once the method has returned, even though the ping
        // failed.
        EXPECT_FALSE(g_bInDiagMode.load());
        const cmpitest::Instance after = ping_instance(stand);
        EXPECT_EQ(after.property("Status")->as_unsigned(), 38u);
        EXPECT_EQ(after.property("acStatus")->text, "Error");
        EXPECT_EQ(after.property("IpV4AddressToPing")->text, "10.2.3.4");  // the double's conversion

        // A conversion writing past the text's room is cut to 127 characters.
        morixdouble::on_call<char*, MORIX_ISCSIIPADDR>(
            "MORIX_ConvertIPAddressToString", [](char* text, MORIX_ISCSIIPADDR) { std::memset(text, '7', 300); });
        EXPECT_EQ(ping_instance(stand).property("IpV4AddressToPing")->text, std::string(127, '7'));

        // The reset puts the stored settings back to what they were at load: the packet size
        // returns to 0, and so does the source address flag.
        EXPECT_EQ(answer(ping_call(stand, "ResetToDefaultSettings", kKey)), 0u);
        EXPECT_EQ(ping_instance(stand).property("PacketSize")->as_signed(), 0);
        EXPECT_EQ(giSCSI_Port_Ping_DiagTest.SourceAddressFlag, 0u);
    });
}

}  // namespace

// ---- The iSCSI loopback test ----

namespace {

constexpr const char* kLoopback = "BrenikiSCSI_Loopback_DiagTest";

cmpitest::Instance loopback_instance(Stand& stand) {
    const cmpitest::Outcome got = stand.get(stand.request(kLoopback, {{"InstanceID", kLoopback}}));
    EXPECT_TRUE(got.status.ok()) << got.status.msg;
    return got.instances.empty() ? cmpitest::Instance{} : got.instances.front();
}

// Mode is fixed at 2, which differs from the default of 7, so the recorded loop arguments show
// whether the stored setting was used.
cmpitest::Outcome set_loopback(Stand& stand, std::uint32_t count, std::uint8_t stop_on_error) {
    cmpitest::Request r = stand.request(kLoopback, {{"InstanceID", kLoopback}});
    r.instance.path = r.path;
    r.instance.properties = {{"Mode", u32(2)},
                             {"TestCount", u32(count)},
                             {"StopOnError", Value::integer(CMPI_uint8, stop_on_error)}};
    r.properties = std::vector<std::string>{"Mode", "TestCount", "StopOnError"};
    return stand.broker().modify(providertest::kProvider, r);
}

cmpitest::Outcome loopback_call(Stand& stand, const char* method, const std::string& port = kKey) {
    std::vector<cmpitest::NamedValue> in;
    if (!port.empty()) in.push_back({"iSCSIPort_InstanceID", Value::string(port)});
    return call_method(stand, kLoopback, kLoopback, method, std::move(in));
}

bool run_ended() {
    // This waits for the run's status alone. The diagnostic flag stays set after the run has
    // ended, and DestroyPortTest is still needed before another start can succeed.
    return brenik::testing::spin_until([] {
        return giSCSI_Loopback_DiagTest.progress().Status != BrenikiSCSI_Loopback_DiagTest::kRunning;
    });
}

// Each loop's status by its place in the run (0 beyond the list).
void loop_statuses(std::vector<std::uint32_t> statuses) {
    // The counter is shared because the callback cannot change its captured copies, and so that
    // any copy of the callback goes on counting from the same place.
    auto loop = std::make_shared<std::size_t>(0);
    morixdouble::on_call<uint32_t, uint32_t>("MORIX_PerformLoopBackTest", [statuses, loop](uint32_t, uint32_t) {
        const std::size_t at = (*loop)++;
        // The status set here is the one that this same call returns. With {0, 38} the first loop
        // passes and the second fails, which ends a run that stops on errors after two loops.
        morixdouble::set_status("MORIX_PerformLoopBackTest", at < statuses.size() ? statuses[at] : 0);
    });
}

struct RunCase {
    const char* name;
    std::uint32_t count;
    std::uint8_t stop_on_error;
    std::vector<std::uint32_t> statuses;
    // Status is 2 for a run without failures and 3 for one with at least one. The error is the
    // status of the latest failed loop, so 5, 6, 7 leaves 7.
    std::uint32_t loops, passed, failed, status, error;
};

TEST(IscsiLoopback, RunsAndStates) {
    in_child([] {
        Stand stand;
        // The real stack: the single instance at its defaults, no port.
        ASSERT_EQ(stand.instances(kLoopback).instances.size(), 1u);
        const cmpitest::Instance at_load = loopback_instance(stand);
        EXPECT_EQ(at_load.property("iSCSIPort_InstanceID")->text, "");
        EXPECT_EQ(at_load.property("Mode")->as_unsigned(), 7u);
        EXPECT_EQ(at_load.property("TestCount")->as_unsigned(), 1u);
        EXPECT_EQ(at_load.property("StopOnError")->as_unsigned(), 1u);
        for (const char* method : {"ResetToDefaultSettings", "StartPortTest"}) {
            EXPECT_EQ(answer(loopback_call(stand, method)), 2u) << method;
        }
        // Asking for the status outside diagnostic mode is refused, whatever the port.
        EXPECT_EQ(answer(loopback_call(stand, "GetPortTestStatus")), 2u);
        EXPECT_TRUE(log_has("Operation failed because, the system is NOT in diag mode"));

        IscsiDouble iscsi;
        EXPECT_EQ(answer(loopback_call(stand, "StartPortTest", "")), 2u);
        EXPECT_TRUE(log_has("Missing required argument [iSCSIPort_InstanceID]!"));

        // A count of 0 is a valid run that ends at once as passed. With stop on error off, all
        // three failing loops are carried out; with it on, the failure in loop two leaves loops
        // three and four undone.
        const RunCase cases[] = {
            {"no loop", 0, 1, {}, 0, 0, 0, 2, 0},
            {"all pass", 3, 1, {}, 3, 3, 0, 2, 0},
            {"stop at the second", 4, 1, {0, 38}, 2, 1, 1, 3, 38},
            {"every loop fails", 3, 0, {5, 6, 7}, 3, 0, 3, 3, 7},
        };
        for (const RunCase& c : cases) {
            SCOPED_TRACE(c.name);
            loop_statuses(c.statuses);
            EXPECT_TRUE(set_loopback(stand, c.count, c.stop_on_error).status.ok());
            // Recorded calls add up over the rows, since they share one double, so each row counts
            // from where the previous one ended.
            const std::size_t before = morixdouble::calls_of("MORIX_PerformLoopBackTest").size();
            ASSERT_EQ(answer(loopback_call(stand, "StartPortTest", "aa:bb:cc:dd:ee:ff")), 0u);
            EXPECT_TRUE(g_bInDiagMode.load());
            ASSERT_TRUE(run_ended());
            // Another start while the flag is set makes no thread.
            EXPECT_EQ(answer(loopback_call(stand, "StartPortTest")), 2u);
            const cmpitest::Outcome status = loopback_call(stand, "GetPortTestStatus", "AA:BB:CC:DD:EE:FF");
            EXPECT_EQ(answer(status), 0u);
            EXPECT_EQ(out_number(status, "Passed"), c.passed);
            EXPECT_EQ(out_number(status, "Failed"), c.failed);
            EXPECT_EQ(out_number(status, "Status"), c.status);
            EXPECT_EQ(out_number(status, "ErrorCode"), c.error);
            const auto loops = morixdouble::calls_of("MORIX_PerformLoopBackTest");
            EXPECT_EQ(loops.size() - before, c.loops);
            if (loops.size() > before) {
                EXPECT_EQ(loops.back().args, (std::vector<std::string>{"3", "2"}));
            }
            // The port is stored as the client wrote it, in lower case, and not in the spelling of
            // the port's own key.
            EXPECT_EQ(loopback_instance(stand).property("iSCSIPort_InstanceID")->text, "aa:bb:cc:dd:ee:ff");
            // Destroying the test clears the flag and puts the settings back to their defaults, so
            // each row has to send its settings again before it starts.
            EXPECT_EQ(answer(loopback_call(stand, "DestroyPortTest")), 0u);
            EXPECT_FALSE(g_bInDiagMode.load());
            EXPECT_EQ(loopback_instance(stand).property("TestCount")->as_unsigned(), 1u);
            EXPECT_EQ(loopback_instance(stand).property("iSCSIPort_InstanceID")->text, "");
        }

        // A thread that cannot be made: 2, the flag clear, the port stored.
        provider::fail_thread_starts(true);
        EXPECT_EQ(answer(loopback_call(stand, "StartPortTest")), 2u);
        // The switch is turned back right after the one call it is meant for, so later thread
        // starts are not affected.
        provider::fail_thread_starts(false);
        EXPECT_TRUE(log_has("pthread_create FAILED."));
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_EQ(giSCSI_Loopback_DiagTest.device(), 3u);
    });
}

// A loop that lasts until the test lets it end or a stop is requested.
struct HeldLoops {
    // The callback keeps its own references to both values, so a run's thread can still use them
    // if this object goes first.
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    HeldLoops() {
        morixdouble::on_call<uint32_t, uint32_t>("MORIX_PerformLoopBackTest",
                                                 [entered = entered, release = release](uint32_t, uint32_t) {
                                                     // The count goes up before the wait begins, so a
                                                     // test that sees it knows that a loop has been
                                                     // entered and is being held.
                                                     ++*entered;
                                                     (void)brenik::testing::spin_until([&] {
                                                         // Status 5 is what a stop request leaves in the
                                                         // progress record. Watching for it lets the held
                                                         // loop finish by itself, which a destroy that waits
                                                         // for the loop depends on.
                                                         return release->load() ||
                                                                giSCSI_Loopback_DiagTest.progress().Status == 5;
                                                     });
                                                 });
    }
};

TEST(IscsiLoopback, StopDestroyAndUnloadDuringARun) {
    in_child([] {
        // The optional lets the test end the provider at a moment of its choosing, while the
        // double and the held loop still exist.
        std::optional<Stand> stand(std::in_place);
        IscsiDouble iscsi;
        HeldLoops held;
        ASSERT_TRUE(set_loopback(*stand, 100, 1).status.ok());
        // A stop ends the run before its next loop; Status stays 5.
        ASSERT_EQ(answer(loopback_call(*stand, "StartPortTest")), 0u);
        // The test waits until the first loop has been entered. Without this the stop could arrive
        // before any loop, and the count of one call below would depend on timing.
        ASSERT_TRUE(brenik::testing::spin_until([&] { return held.entered->load() == 1; }));
        EXPECT_EQ(answer(loopback_call(*stand, "StopPortTest")), 0u);
        const cmpitest::Outcome stopped = loopback_call(*stand, "GetPortTestStatus");
        EXPECT_EQ(out_number(stopped, "Status"), 5u);
        // Destroy waits for the loop in progress; nothing changes after it.
        EXPECT_EQ(answer(loopback_call(*stand, "DestroyPortTest")), 0u);
        EXPECT_EQ(held.entered->load(), 1);
        const BrenikiSCSI_Loopback_DiagTest::Progress reset = giSCSI_Loopback_DiagTest.progress();
        EXPECT_EQ(reset.Passed + reset.Failed + reset.Status, 0u);
        EXPECT_EQ(morixdouble::calls_of("MORIX_PerformLoopBackTest").size(), 1u);

        // Destroy while a loop runs, without a stop before it.
        ASSERT_TRUE(set_loopback(*stand, 100, 1).status.ok());
        ASSERT_EQ(answer(loopback_call(*stand, "StartPortTest")), 0u);
        // The count goes on from the earlier run, so 2 means the first loop of this second run.
        ASSERT_TRUE(brenik::testing::spin_until([&] { return held.entered->load() == 2; }));
        EXPECT_EQ(answer(loopback_call(*stand, "DestroyPortTest")), 0u);
        EXPECT_EQ(giSCSI_Loopback_DiagTest.progress().Passed, 0u);
        EXPECT_EQ(morixdouble::calls_of("MORIX_PerformLoopBackTest").size(), 2u);

        // Unloading the provider during a run ends the thread first.
        ASSERT_TRUE(set_loopback(*stand, 100, 1).status.ok());
        ASSERT_EQ(answer(loopback_call(*stand, "StartPortTest")), 0u);
        ASSERT_TRUE(brenik::testing::spin_until([&] { return held.entered->load() == 3; }));
        // This destroys the stand and unloads the provider with a loop in progress. The checks
        // after it show that no further loop began and that the flag was cleared on the way out.
        stand.reset();
        EXPECT_EQ(morixdouble::calls_of("MORIX_PerformLoopBackTest").size(), 3u);
        EXPECT_FALSE(g_bInDiagMode.load());
    });
}

}  // namespace

namespace {

// Each loop costs one second of the virtual clock: the status after three
// seconds shows three loops done.
TEST(IscsiLoopback, LoopsOnTheVirtualClock) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // The sleeper is shared between the test and the callback, since the test has to end a
        // sleep that the run's thread is in the middle of.
        auto sleeper = std::make_shared<brenik::timeseam::Sleeper>();
        morixdouble::on_call<uint32_t, uint32_t>("MORIX_PerformLoopBackTest", [sleeper](uint32_t, uint32_t) {
            (void)sleeper->sleep_for(std::chrono::seconds(1));
        });
        ASSERT_TRUE(set_loopback(stand, 5, 1).status.ok());
        sleeper->reset();
        ASSERT_EQ(answer(loopback_call(stand, "StartPortTest")), 0u);
        // Three of the five loops end within these three seconds and the fourth is asleep, so the
        // status must show 3 passed and a run still going.
        brenik::testing::run_clock_for(std::chrono::seconds(3));
        const cmpitest::Outcome status = loopback_call(stand, "GetPortTestStatus");
        EXPECT_EQ(out_number(status, "Passed"), 3u);
        EXPECT_EQ(out_number(status, "Status"), 1u);
        // The destroy call waits for the loop in progress, and nothing moves the virtual clock
        // forward any more. The sleep has to be ended first, or that wait would have nothing to
        // finish it.
        sleeper->stop();
        EXPECT_EQ(answer(loopback_call(stand, "DestroyPortTest")), 0u);
    });
}

}  // namespace
