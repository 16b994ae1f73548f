// White-box tests of the OEM API: the record header checks its handlers and
// the fuzzer share, the registration table, and the QoS flash region as the
// handlers leave it for records smaller than the region.
#include "bk_api.h"
#include "bk_voxapi_records.h"

#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using bk::vox::RecordCheck;
using Bytes = std::vector<std::uint8_t>;

// A port QoS record of `size` bytes: "VZOS", version 1, `length`, and the
// checksum that makes the word sum over `length` 0 (or `checksum_delta` off).
Bytes qos_record(std::size_t size, std::uint16_t length, std::uint16_t checksum_delta = 0,
                 std::uint8_t attributes = 0) {
    // At least 16 bytes are allocated so that the header writes below stay in bounds for sizes
    // such as 0, 8 or 15. The resize at the end cuts the record to the size asked for.
    Bytes r(std::max<std::size_t>(size, 16), 0);
    std::memcpy(r.data(), "VZOS", 4);
    r[4] = 1;
    r[6] = static_cast<std::uint8_t>(length);
    r[7] = static_cast<std::uint8_t>(length >> 8);
    r[10] = 1;   // NumEntries
    r[12] = 32;  // SizeOfEntry
    r[14] = attributes;
    // A nonzero pattern, starting with 115 at byte 16, so that a checksum over the body differs
    // from one over the header alone.
    for (std::size_t i = 16; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The sum is taken while the checksum field is still 0 and after all other fields are set. A
    // field changed later makes the record invalid if Length covers it.
    const std::uint16_t sum = bk::vox::word_sum(r, length);
    // The negation wraps to 16 bits: a sum of 0x1234 gives 0xEDCC, and both add up to 0. A delta
    // of 1 leaves a total of 1.
    const auto checksum = static_cast<std::uint16_t>(-sum + checksum_delta);
    r[8] = static_cast<std::uint8_t>(checksum);
    r[9] = static_cast<std::uint8_t>(checksum >> 8);
    r.resize(size);  // a record cut short of its header
    return r;
}

TEST(VoxRecords, QosSetHeaderChecksInOrder) {
    struct Case {
        const char* what;
        Bytes record;
        RecordCheck expected;
    };
    Bytes unsigned_record = qos_record(48, 48);
    // The signature changes after the checksum was computed, so both are now wrong. The expected
    // bad_signature shows that the signature is checked first.
    unsigned_record[3] = 'Z';
    // Length 0 keeps the checksum out of play, so the version is the only thing wrong with this
    // record.
    Bytes version2 = qos_record(48, 0);
    version2[4] = 2;
    const Case cases[] = {
        {"valid, checksum over the whole record", qos_record(48, 48), RecordCheck::ok},
        {"valid, checksum over the header only", qos_record(48, 16), RecordCheck::ok},
        {"Length 0 covers nothing", qos_record(48, 0, 5), RecordCheck::ok},
        {"Length 1 covers no whole word", qos_record(48, 1, 5), RecordCheck::ok},
        {"odd Length: the last byte is in no word", qos_record(49, 49), RecordCheck::ok},
        {"the largest record", qos_record(32768, 32768 - 2), RecordCheck::ok},
        {"smaller than the header", qos_record(8, 0), RecordCheck::bad_size},
        {"size 0", Bytes{}, RecordCheck::bad_size},
        {"above what the driver caches", qos_record(32769, 16), RecordCheck::bad_size},
        {"signature", unsigned_record, RecordCheck::bad_signature},
        {"version", version2, RecordCheck::bad_version},
        {"Length past the record", qos_record(48, 50), RecordCheck::bad_length},
        {"checksum off by one", qos_record(48, 16, 1), RecordCheck::bad_checksum},
    };
    for (const Case& c : cases) EXPECT_EQ(bk::vox::check_qos_set(c.record), c.expected) << c.what;
}

TEST(VoxRecords, QosGetChecksOnlySizeAndSignature) {
    // The checksum is off by 9 and the version is 7, yet the record passes: for a get, the
    // caller's buffer only has to be large enough and carry the signature.
    Bytes any_version = qos_record(64, 64, 9);
    any_version[4] = 7;
    EXPECT_EQ(bk::vox::check_qos_get(any_version), RecordCheck::ok);
    // 15 is one byte short of the 16-byte header, and 32769 is one above the largest size
    // accepted.
    EXPECT_EQ(bk::vox::check_qos_get(qos_record(15, 0)), RecordCheck::bad_size);
    EXPECT_EQ(bk::vox::check_qos_get(qos_record(32769, 0)), RecordCheck::bad_size);
    Bytes zos = qos_record(16, 0);
    std::memcpy(zos.data(), "ZQOS", 4);
    EXPECT_EQ(bk::vox::check_qos_get(zos), RecordCheck::bad_signature) << "the SD record is not ours";
}

TEST(VoxRecords, WordSumIsLittleEndianAndStopsAtLength) {
    const Bytes r{0x01, 0x02, 0xFF, 0xFF, 0x10, 0x00};
    EXPECT_EQ(bk::vox::word_sum(r, 2), 0x0201);
    // 0x0201 + 0xFFFF is 0x10200, which wraps to 0x0200 in 16 bits.
    EXPECT_EQ(bk::vox::word_sum(r, 4), static_cast<std::uint16_t>(0x0201 + 0xFFFF));
    // The fifth byte has no partner within the length, so it is left out and not added as half a
    // word.
    EXPECT_EQ(bk::vox::word_sum(r, 5), bk::vox::word_sum(r, 4));
    EXPECT_EQ(bk::vox::word_sum(r, 60), static_cast<std::uint16_t>(0x0201 + 0xFFFF + 0x10)) << "cut to the record";
}

TEST(VoxRecords, NpivHeaderAndListCapacity) {
    VJ_NPIV_QOS_PARAM p{};
    std::memcpy(p.Signature, "VZVP", 4);
    p.Version = 1;
    // The lambda makes a fresh view of p on each call, so the checks see the fields changed in
    // between.
    const auto bytes = [&] { return std::span(reinterpret_cast<const std::uint8_t*>(&p), sizeof p); };
    EXPECT_EQ(bk::vox::check_npiv_header(bytes()), RecordCheck::ok);
    p.Version = 0;
    EXPECT_EQ(bk::vox::check_npiv_header(bytes()), RecordCheck::bad_version);
    // The version is put right again so that only the signature is wrong in the next check.
    p.Version = 1;
    p.Signature[0] = 'X';
    EXPECT_EQ(bk::vox::check_npiv_header(bytes()), RecordCheck::bad_signature);

    EXPECT_FALSE(bk::vox::npiv_list_bytes(0));
    // The list takes 8 bytes plus 32 for each entry: 40 for one entry and 8200 for 256. Counts of
    // 0 and 257 are outside the range and give no size.
    EXPECT_EQ(bk::vox::npiv_list_bytes(1), 40u);
    EXPECT_EQ(bk::vox::npiv_list_bytes(256), 8u + 256u * 32u) << "the driver's whole list";
    EXPECT_FALSE(bk::vox::npiv_list_bytes(257));
}

TEST(VoxRecords, FcpCommandDirectionAndLun) {
    FCP_CMD cmd{};
    cmd.FcpLunHigh = 0x40050000;
    // 0xFE ends in the bits 10, which means read. With 0x03 both direction bits are set, and that
    // is refused as invalid.
    cmd.FcpCntl[3] = 0xFE;  // only bits 0-1 count
    EXPECT_EQ(bk::vox::fcp_direction(cmd), bk::vox::FcpDirection::read);
    cmd.FcpCntl[3] = 0x03;
    EXPECT_EQ(bk::vox::fcp_direction(cmd), bk::vox::FcpDirection::invalid);
    // The LUN is the upper 16 bits of FcpLunHigh, with the leading 0x4 kept.
    EXPECT_EQ(bk::vox::fcp_lun(cmd), 0x4005);
}

TEST(VoxRegistration, FillsTwentyFiveSlotsAndNothingBeyond) {
    // The extra pointer sits directly behind the entry points, so a registration that writes one
    // slot too many changes it.
    struct Table {
        VOXFC_ENTRYPOINTS ep;
        void* slot26;
    } table;
    // The fill is neither null nor a handler address. A slot that still holds it was skipped by
    // the registration, which a null check alone would miss.
    std::memset(&table, 0xA5, sizeof table);
    void* const sentinel = table.slot26;
    ASSERT_EQ(VOXFC_RegisterLibrary(&table.ep), 0u);
    EXPECT_EQ(table.slot26, sentinel);
    std::array<void*, 25> slots{};
    // The copy relies on the entry point struct being exactly 25 pointers wide.
    std::memcpy(slots.data(), &table.ep, sizeof table.ep);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
        EXPECT_NE(slots[i], sentinel) << "slot " << i;
    }
    // GetAdapterAttributes and GetAdapterAttributes2 are distinct handlers.
    EXPECT_NE(slots[7], slots[10]);
    EXPECT_EQ(table.ep.GetVersionHandler(), 2u);
    // A null table is answered with status 4 and must not be written to.
    EXPECT_EQ(VOXFC_RegisterLibrary(nullptr), 4u);
}

// The QoS flash region of a 0x2532 port on an odd PCI function (0x88), with
// records smaller than the region.
class VoxFlashQos : public ::testing::Test {
protected:
    // The order matters: old injections and state are cleared before the host is set, and the host
    // must be in place before the library loads and looks for adapters. The handle comes last,
    // from the name the library reports.
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(bktest::host(json_adapters()));
        ASSERT_EQ(VOXFC_RegisterLibrary(&ep_), 0u);
        ASSERT_EQ(ep_.LoadLibraryHandler(), 0u);
        char name[64] = {};
        ASSERT_EQ(ep_.GetAdapterNameHandler(0, name), 0u);
        handle_ = ep_.OpenAdapterHandler(name);
        ASSERT_NE(handle_, 0u);
        const auto region = bksim::flash_region("Q1", 0x88);
        ASSERT_TRUE(region);
        region_ = *region;
        // The tests use records of 80 and 64 bytes, so a region above 256 leaves a remainder whose
        // content can be checked.
        ASSERT_GT(region_.size, 256u);
    }
    // The adapter is closed before the library is freed, the reverse of the order in SetUp.
    void TearDown() override {
        ep_.CloseAdapterHandler(handle_);
        EXPECT_EQ(ep_.FreeLibraryHandler(), 0u);
    }
    static bktest::json json_adapters() {
        using namespace bktest;
        // The name Q1 ties this adapter to the flash calls, which all find the region by it.
        return json::array({adapter("Q1", 0x2532, json::array({function(0x12, 3, 1, json::array({phys_port(1)}))}))});
    }

    VOXFC_ENTRYPOINTS ep_{};
    HBA_HANDLE handle_ = 0;
    bksim::RegionPlace region_{};
};

TEST_F(VoxFlashQos, WriteFillsTheRestOfTheRegionWithZeros) {
    // The region is filled with 0xCC first, so zeros found behind the record must have been
    // written by the handler.
    bksim::flash_write("Q1", region_.start, Bytes(region_.size, 0xCC));
    // The flash attribute sends the record to the flash region. It is passed to the builder so
    // that the checksum includes it.
    Bytes record = qos_record(80, 80, 0, VJ_QOS_ATTR_FLASH);
    ASSERT_EQ(ep_.QosSetConfigHandler(handle_, 80, reinterpret_cast<VJ_QOS_CONFIG*>(record.data())), 0u);
    const Bytes region = bksim::flash_read("Q1", region_.start, region_.size);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), region.begin()));
    // Bytes from an older, longer record must not remain behind the new one.
    EXPECT_TRUE(std::all_of(region.begin() + 80, region.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(bksim::port_qos(1).config, record) << "the driver caches the record too";
}

TEST_F(VoxFlashQos, ReadStopsAtTheCallersSize) {
    Bytes image(region_.size);
    // A pattern that changes with the position, so data read from a wrong offset would not match.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    std::memcpy(image.data(), "VZOS", 4);
    bksim::flash_write("Q1", region_.start, image);
    constexpr std::size_t kSize = 64;
    // The 16 guard bytes hold 0xEE. The image has other values at places 64 to 79, so a read that
    // ran past 64 would change them.
    Bytes buffer(kSize + 16, 0xEE);  // the caller's record and bytes past it
    // The buffer is input as well as output: the handler needs the signature and the flash
    // attribute at byte 14 in it before it reads, and then overwrites both with the image.
    std::memcpy(buffer.data(), "VZOS", 4);
    buffer[14] = VJ_QOS_ATTR_FLASH;
    ASSERT_EQ(ep_.QosGetConfigHandler(handle_, kSize, reinterpret_cast<VJ_QOS_CONFIG*>(buffer.data())), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kSize, buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + kSize, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

}  // namespace
