// What the driver derives from flash and keeps beside it: resets and their
// log, re-derived versions, the active-region report, online-update
// capabilities, the NVRAM and VPD stores of the older groups and the
// converged adapter's versions.
#include "flash_test_util.h"

#include "brenik/testing/child.h"

using namespace flashtest;
using brenik::testing::run_in_child;
using simtest::bytes_at;
using simtest::call;
using simtest::le;
using simtest::text_at;

namespace {

// The sub-code is a 4-byte field at byte 8 of the record of callback 27.
std::uint32_t reset(std::uint64_t host_no, std::uint32_t sub_code) {
    return call(27, host_no, 8, sub_code, 4).status();
}

class Resets : public FlashTest {};

TEST_F(Resets, EachResetIsLoggedWithItsFunctionAcrossProcesses) {
    // Entries left by earlier resets would shift the indexes compared below, so the log has to be
    // empty first.
    bksim::clear_reset_log();
    EXPECT_EQ(reset(40, 1), 0u);
    EXPECT_EQ(reset(43, 3), 0u);
    // A refused sub-code must not be logged. Five resets are requested in this test, two of them
    // are refused, and the log ends up with three entries.
    EXPECT_EQ(reset(40, 9), 6u) << "unknown sub-code";
    EXPECT_EQ(reset(40, 0), 6u);
    const auto child = run_in_child([] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        // The QoS reload of an erased QoS region finds no valid record;
        // the reset still took place.
        return reset(42, 5) == 28 ? 0 : 11;
    });
    // The child has to be finished before the log is read, since its entry is expected last.
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;

    const auto log = bksim::reset_log();
    ASSERT_EQ(log.size(), 3u);
    // Each row gives host, PCI function, port number and sub-code. The port number is the function
    // plus one, as for host 43 with function 3 and port 4. The entry of host 42 is there although
    // its call answered 28.
    const std::tuple<std::uint64_t, std::uint16_t, std::uint32_t, std::uint32_t> expected[] = {
        {40, 0, 1, 1}, {43, 3, 4, 3}, {42, 2, 3, 5}};
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& [host, fn, port_num, sub] = expected[i];
        EXPECT_EQ(log[i].host_no, host) << i;
        EXPECT_EQ(log[i].serial, "SER-D");
        EXPECT_EQ(log[i].pci_function, fn) << i;
        EXPECT_EQ(log[i].port_num, port_num) << i;
        EXPECT_EQ(log[i].sub_code, sub) << i;
    }
    bksim::clear_reset_log();
    EXPECT_TRUE(bksim::reset_log().empty());
}

// Region 0x01 rewritten with firmware 10.2.3 (the first array's sum kept 0).
void write_firmware_10_2_3(std::uint64_t host_no, std::string_view serial) {
    // Changes version words 4 to 6 and corrects the array's last word so that its sum stays 0. The
    // last word must lie within the 0x400 bytes read here, so the first array may have at most 256
    // words.
    const auto place = region(serial, 0x01);
    auto fw = bksim::flash_read(serial, place.start, 0x400);
    const std::size_t l1 = be32(fw, 12);
    std::uint32_t delta = 0;
    for (const auto& [word, value] : {std::pair{4u, 10u}, {5u, 2u}, {6u, 3u}}) {
        // The differences add up modulo 2^32. From 9.12.1 to 10.2.3 they are 1, -10 and 2,
        // together -7, so the last word grows by 7.
        delta += value - be32(fw, word * 4);
        // Firmware words are big-endian: i = 0 stores the top eight bits.
        for (std::size_t i = 0; i < 4; ++i) fw[word * 4 + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
    const std::uint32_t last = be32(fw, (l1 - 1) * 4) - delta;
    for (std::size_t i = 0; i < 4; ++i) fw[(l1 - 1) * 4 + i] = static_cast<std::uint8_t>(last >> (8 * (3 - i)));
    ASSERT_EQ(write_flash(host_no, place.start, fw), 0u);
}

TEST_F(Resets, FirmwareAndVersionResetsRederiveFromFlash) {
    // The lambda makes a new call each time, so every check sees the state of that moment and not
    // an earlier record.
    const auto node = [](std::uint64_t h) { return call(18, h); };
    // Running and flash versions are separate fields of the record: the text at 528 is the running
    // firmware, the bytes at 792 are what was last found in flash. The steps below move them one
    // at a time.
    EXPECT_EQ(text_at(node(70).record, 528, 128), "9.12.1");
    EXPECT_EQ(le(node(70).record, 788, 4), 0x07u) << "firmware, EFI and FCode found in flash";
    EXPECT_EQ(bytes_at(node(70).record, 792, 4), (std::vector<std::uint8_t>{9, 12, 1, 0}));

    write_firmware_10_2_3(70, "SER-T");
    EXPECT_EQ(bytes_at(node(70).record, 792, 4), (std::vector<std::uint8_t>{9, 12, 1, 0})) << "kept until a reset";

    // Sub-code 4 derives the flash versions again for the whole adapter, so host 71 sees them
    // although the reset was sent to 70. The running version does not change, neither in the text
    // at 528 nor in callback 45.
    ASSERT_EQ(reset(70, 4), 0u);
    EXPECT_EQ(bytes_at(node(71).record, 792, 4), (std::vector<std::uint8_t>{10, 2, 3, 0})) << "the adapter's";
    EXPECT_EQ(text_at(node(70).record, 528, 128), "9.12.1") << "still the old firmware running";
    EXPECT_EQ(bytes_at(call(45, 70).record, 8, 3), (std::vector<std::uint8_t>{9, 12, 1}));

    call(35, 70, 8, 1, 4);  // register 70 for events; 71 is not
    // Sub-code 1 makes the firmware in flash the running one, for this function alone: host 71
    // keeps 9.12.1.
    ASSERT_EQ(reset(70, 1), 0u);
    EXPECT_EQ(text_at(node(70).record, 528, 128), "10.2.3");
    EXPECT_EQ(text_at(node(70).record, 656, 128), "7.10");
    EXPECT_EQ(bytes_at(call(45, 70).record, 8, 3), (std::vector<std::uint8_t>{10, 2, 3}));
    EXPECT_EQ(text_at(node(71).record, 528, 128), "9.12.1") << "the other function was not reset";
    // The 2-byte field at byte 8 goes in as the 1024 bytes offered and comes back as the 16 bytes
    // delivered. The event code follows at byte 10. Registration has to come before the reset for
    // the event to be waiting here.
    const Answer events = call(36, 70, 8, 1024, 2);
    ASSERT_EQ(le(events.record, 8, 2), 16u);
    EXPECT_EQ(le(events.record, 10, 4), 0x8060u);

    // Another process sees the running versions the reset derived.
    const auto child = run_in_child([] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        return text_at(call(18, 70).record, 528, 128) == "10.2.3" ? 0 : 11;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(Resets, BootCodeRewriteShowsAfterTheReset) {
    const auto place = region("SER-Q", 0x07);
    auto boot = bksim::flash_read("SER-Q", place.start, 0x1000);
    // The pointer at byte 24 is relative to the image, which starts the region, so it can be used
    // directly as an index. The structure must lie within the 0x1000 bytes read.
    const std::size_t pcir = le16(boot, 24);
    // The revision is little-endian, so the minor number comes first: 0x12 is 18 and 0x03 is 3,
    // which the version text gives as 3.18.
    boot[pcir + 18] = 0x12;  // revision 0x0312
    boot[pcir + 19] = 0x03;
    ASSERT_EQ(write_flash(30, place.start, boot), 0u);
    // As with the firmware, a write alone changes nothing in the answer; 7.10 stays until the
    // reset.
    EXPECT_EQ(bytes_at(call(18, 30).record, 796, 2), (std::vector<std::uint8_t>{7, 10}));
    ASSERT_EQ(reset(30, 1), 0u);
    EXPECT_EQ(bytes_at(call(18, 30).record, 796, 2), (std::vector<std::uint8_t>{3, 18}));
    EXPECT_EQ(text_at(call(18, 30).record, 656, 128), "3.18");
}

class FixedVersions : public FlashTest {
protected:
    json host() const override {
        return fixture_host({{"flash_versions_valid", 1}, {"flash_fw_version", {1, 2, 3, 4}}});
    }
};

// On an adapter without described versions the same write and reset would give 10.2.3. Here the
// description wins: the valid mask stays 1, for the firmware only, and the 12 bytes behind the
// firmware version stay 0.
TEST_F(FixedVersions, DescribedFlashVersionsStayWhateverFlashHolds) {
    write_firmware_10_2_3(30, "SER-Q");
    ASSERT_EQ(reset(30, 4), 0u);
    EXPECT_EQ(le(call(18, 30).record, 788, 4), 1u);
    EXPECT_EQ(bytes_at(call(18, 30).record, 792, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(bytes_at(call(18, 30).record, 796, 12), std::vector<std::uint8_t>(12, 0));
}

TEST_F(Resets, ConvergedVersionsFollowRegions40And45AfterSubCode2) {
    ASSERT_EQ(bksim::open_interface(simtest::kCna), 0);
    // The record is built by hand for the kCna interface, with the size that callback 17 has there
    // and host 80 in the first eight bytes.
    const auto versions = [] {
        Answer a;
        a.record.assign(simtest::record_size(simtest::kCna, 17), 0);
        simtest::put_le(a.record, 0, 8, 80);
        a.transport = bksim::invoke(simtest::kCna, 17, a.record);
        return a;
    };
    Answer a = versions();
    EXPECT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 16, 2), 0x40u);
    EXPECT_EQ(le(a.record, 20, 2), 1u) << "location";
    EXPECT_EQ(le(a.record, 22, 2), 3u) << "version_length";
    // Region entries follow each other every 24 bytes from byte 16, so the second begins at 40.
    // The version is 8 bytes into an entry, which gives byte 48 for region 0x45.
    EXPECT_EQ(le(a.record, 40, 2), 0x45u);
    EXPECT_EQ(bytes_at(a.record, 48, 3), (std::vector<std::uint8_t>{2, 1, 0})) << "the EDC firmware in flash";

    const auto edc = region("SER-8001", 0x45);
    const std::vector<std::uint8_t> v = {4, 5, 6};
    // The three version bytes lie 17 bytes into the region. Writing them straight into the image
    // bypasses the driver, and its answer stays at 2.1.0 until sub-code 2 makes it read the region
    // again.
    bksim::flash_write("SER-8001", edc.start + 17, v);
    EXPECT_EQ(bytes_at(versions().record, 48, 3), (std::vector<std::uint8_t>{2, 1, 0}));
    ASSERT_EQ(reset(80, 2), 0u);
    EXPECT_EQ(bytes_at(versions().record, 48, 3), v);
    bksim::close_interface(simtest::kCna);
}

// ---- Active regions ----

struct ActiveCase {
    const char* what;
    std::uint64_t host;                                                        // 30: FG-Q, 40: FG-D
    std::vector<std::uint8_t> primary, secondary, aux_primary, aux_secondary;  // empty: the default
    // The six bytes from byte 8 of the answer: 1 for the primary copy, 2 for the secondary and 0
    // for no valid record. The first one stands for the image, the other five for its components.
    std::array<std::uint8_t, 6> expected;
};

class ActiveRegions : public FlashTest {};

TEST_F(ActiveRegions, FollowTheImageStatusRecordsAtEachCall) {
    // The signatures that make a record valid: Q for the image records of SER-Q, D for those of
    // SER-D and A for the auxiliary records of SER-D.
    constexpr std::uint32_t Q = 0xFACEFADE, D = 0xFACEFADF, A = 0xFACEFAED;
    const std::vector<std::uint8_t> none;
    // A record counts if signature and sum are right. Among counted records with mask 1 the higher
    // generation wins, so 6 beats 5, and equal ones go to the primary; generation 9 with mask 0
    // loses to 1 with mask 1. On FG-D bit n of an auxiliary bitmap sets byte n + 1: 0x02 changes
    // the third byte, 0x11 the second and sixth. If both auxiliary records are runnable with
    // bitmap 0, the components follow the image.
    const ActiveCase cases[] = {
        {"FG-Q defaults", 30, none, none, none, none, {1, 1, 1, 1, 1, 1}},
        {"FG-Q secondary newer", 30, status_record(1, 5, Q), status_record(1, 6, Q), none, none, {2, 1, 1, 1, 1, 1}},
        {"FG-Q equal generations", 30, status_record(1, 5, Q), status_record(1, 5, Q), none, none, {1, 1, 1, 1, 1, 1}},
        {"FG-Q only secondary runnable",
         30,
         status_record(0, 9, Q),
         status_record(1, 1, Q),
         none,
         none,
         {2, 1, 1, 1, 1, 1}},
        {"FG-Q primary bad sum",
         30,
         status_record(1, 5, Q, 0, true),
         status_record(1, 1, Q),
         none,
         none,
         {2, 1, 1, 1, 1, 1}},
        {"FG-Q records of FG-D", 30, status_record(1, 1, D), status_record(0, 0, D), none, none, {0, 0, 0, 0, 0, 0}},
        {"FG-D defaults", 40, none, none, none, none, {1, 1, 1, 1, 1, 1}},
        {"FG-D primary aux bitmap",
         40,
         none,
         none,
         status_record(1, 1, A, 0x02),
         status_record(0, 0, A),
         {1, 1, 2, 1, 1, 1}},
        {"FG-D secondary aux bitmap",
         40,
         none,
         none,
         status_record(0, 1, A),
         status_record(1, 2, A, 0x11),
         {1, 2, 1, 1, 1, 2}},
        {"FG-D both aux, secondary image newer",
         40,
         status_record(1, 1, D),
         status_record(1, 2, D),
         status_record(1, 1, A),
         status_record(1, 1, A),
         {2, 2, 2, 2, 2, 2}},
        {"FG-D both aux, masks differ",
         40,
         status_record(1, 3, D),
         status_record(0, 4, D),
         status_record(1, 1, A),
         status_record(1, 1, A),
         {1, 1, 1, 1, 1, 1}},
        {"FG-D aux invalid", 40, none, none, status_record(1, 1, D, 0x1F), status_record(0, 0, A), {1, 1, 1, 1, 1, 1}},
        {"FG-D records of FG-Q", 40, status_record(1, 1, Q), status_record(0, 0, Q), none, none, {0, 0, 0, 0, 0, 0}},
    };
    for (const ActiveCase& c : cases) {
        // Planted records would otherwise stay for the next case, where an empty vector has to
        // mean the default image.
        bksim::reset_state();
        const char* serial = c.host == 30 ? "SER-Q" : "SER-D";
        const std::pair<std::uint16_t, const std::vector<std::uint8_t>*> plants[] = {
            {0x95, &c.primary}, {0x96, &c.secondary}, {0x125, &c.aux_primary}, {0x126, &c.aux_secondary}};
        // Empty vectors are skipped before the region is looked up, so the FG-Q cases do not ask
        // SER-Q for the auxiliary codes.
        for (const auto& [code, bytes] : plants)
            if (!bytes->empty()) bksim::flash_write(serial, region(serial, code).start, *bytes);
        // No reset comes between planting and asking, so the report has to be worked out from
        // flash at each call, unlike the versions of callback 18.
        const Answer a = call(67, c.host);
        EXPECT_EQ(a.status(), 0u) << c.what;
        EXPECT_EQ(bytes_at(a.record, 8, 6), std::vector<std::uint8_t>(c.expected.begin(), c.expected.end())) << c.what;
        EXPECT_EQ(bytes_at(a.record, 14, 31), std::vector<std::uint8_t>(31, 0)) << c.what;
    }
    // Groups without this report answer 27 instead of six zeros, which would mean that no image
    // record is valid.
    EXPECT_EQ(call(67, 60).status(), 27u) << "FG-E";
    EXPECT_EQ(call(67, 70).status(), 27u) << "FG-T";
}

// A described NVMe parameters byte replaces the derived one while an image
// record is valid, on either group.
class DescribedNVMeCopy : public FlashTest {
protected:
    // The byte may be given as a number or as hexadecimal text; one adapter uses each form.
    json host() const override {
        return fixture_host({{"flash", {{"active_nvme_parameters", 3}}}},
                            {{"flash", {{"active_nvme_parameters", "0x7"}}}});
    }
};

TEST_F(DescribedNVMeCopy, ReplacesByteFiveOnly) {
    constexpr std::uint32_t A = 0xFACEFAED, D = 0xFACEFADF;
    EXPECT_EQ(bytes_at(call(67, 30).record, 8, 6), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 3}));
    EXPECT_EQ(bytes_at(call(67, 40).record, 8, 6), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 7}));
    // The auxiliary bitmap still sets the other components.
    bksim::flash_write("SER-D", region("SER-D", 0x125).start, status_record(1, 1, A, 0x13));
    bksim::flash_write("SER-D", region("SER-D", 0x126).start, status_record(0, 0, A));
    // Bitmap 0x13 has bits 0, 1 and 4. The first two turn the second and third byte to 2; bit 4
    // would do the same to the sixth, but the described 7 takes its place.
    EXPECT_EQ(bytes_at(call(67, 40).record, 8, 6), (std::vector<std::uint8_t>{1, 2, 2, 1, 1, 7}));
    // Neither image record valid: all six bytes 0 still.
    bksim::flash_write("SER-D", region("SER-D", 0x95).start, status_record(1, 1, D, 0, true));
    bksim::flash_write("SER-D", region("SER-D", 0x96).start, status_record(0, 0, D, 0, true));
    // The described byte is dropped as well once no image record is valid, so it cannot make an
    // adapter without a valid image look active.
    EXPECT_EQ(bytes_at(call(67, 40).record, 8, 6), std::vector<std::uint8_t>(6, 0));
}

// ---- Online-update capabilities ----

class UpdateCaps : public FlashTest {
protected:
    // The empty first object leaves SER-Q with its defaults, which the test compares with the
    // described values on SER-D.
    json host() const override {
        return fixture_host(json::object(), {{"update_capabilities", "0x1234567890"}, {"update_outage", 45}});
    }
};

TEST_F(UpdateCaps, ReadFromTheDescriptionAndSentAttributesStored) {
    // Operation 1 at byte 8 reads: the capabilities are 8 bytes at byte 12 and the outage 4 bytes
    // at byte 20. In the default answer for host 30 the second number is that outage, not the
    // host.
    const auto caps = [](std::uint64_t h) {
        const Answer a = call(58, h, 8, 1, 4);
        EXPECT_EQ(a.status(), 0u);
        return std::pair{le(a.record, 12, 8), le(a.record, 20, 4)};
    };
    EXPECT_EQ(caps(30), (std::pair<std::uint64_t, std::uint64_t>{1, 30})) << "FG-Q default";
    EXPECT_EQ(caps(41), (std::pair<std::uint64_t, std::uint64_t>{0x1234567890, 45}));
    EXPECT_EQ(caps(70), (std::pair<std::uint64_t, std::uint64_t>{0, 0})) << "FG-T";

    // Operation 2 sends attributes in the same layout. The 9 at byte 24 is the first of the 20
    // reserved bytes, which have to be kept along with the known fields.
    Answer send;
    send.record.assign(48, 0);
    simtest::put_le(send.record, 0, 8, 42);
    simtest::put_le(send.record, 8, 4, 2);
    simtest::put_le(send.record, 12, 8, 0xABCDEF);
    simtest::put_le(send.record, 20, 4, 77);
    send.record[24] = 9;
    ASSERT_EQ(bksim::invoke(simtest::kFc, 58, send.record), 0);
    EXPECT_EQ(send.status(), 0u);
    // Operations other than reading and sending are refused with 6, and this call must not leave a
    // second entry in the list checked below.
    EXPECT_EQ(call(58, 40, 8, 3, 4).status(), 6u);

    // The list is read in another process, which does not open the interface, so the attributes
    // have to be in the shared state and not in the memory of the caller.
    const auto child = run_in_child([] {
        const auto sent = bksim::sent_update_attributes();
        return sent.size() == 1 && sent[0].host_no == 42 && sent[0].serial == "SER-D" &&
                       sent[0].capabilities == 0xABCDEF && sent[0].outage_duration == 77 &&
                       sent[0].reserved.size() == 20 && sent[0].reserved[0] == 9
                   ? 0
                   : 1;
    });
    EXPECT_EQ(child.exit_code, 0);
}

// ---- NVRAM and VPD stores ----

Answer store_call(std::uint64_t id, std::uint64_t host, std::uint64_t len, std::span<const std::uint8_t> data = {}) {
    Answer a;
    // Data starts at byte 16, behind host and length, so the record has room for the 4096 bytes
    // allowed. The length is passed apart from the data, which lets tests claim lengths that the
    // data does not have. The copy is not checked, so data must fit behind byte 16.
    a.record.assign(4116, 0);
    simtest::put_le(a.record, 0, 8, host);
    simtest::put_le(a.record, 8, 8, len);
    std::copy(data.begin(), data.end(), a.record.begin() + 16);
    a.transport = bksim::invoke(simtest::kFc, id, a.record);
    return a;
}

class Stores : public FlashTest {};

TEST_F(Stores, OnlyTheOldestGroupsServeThem) {
    // Callbacks 23 and 24 read and write the NVRAM store, 25 and 26 the VPD store. A length of 16
    // is valid for each of them, so 27 can only come from the device group.
    for (const std::uint64_t id : {23, 24, 25, 26}) {
        for (const std::uint64_t host : {30, 40, 70, 80, 90, 95})
            EXPECT_EQ(store_call(id, host, 16, std::vector<std::uint8_t>(16, 1)).status(), 27u)
                << "callback " << id << " on " << host;
        for (const std::uint64_t host : {50, 52, 60})
            EXPECT_EQ(store_call(id, host, 16, std::vector<std::uint8_t>(16, 1)).status(), 0u)
                << "callback " << id << " on " << host;
    }
}

TEST_F(Stores, NvramStartsFromTheFunctionsNamesAndPersists) {
    const Answer nvram = store_call(23, 50, 512);
    ASSERT_EQ(nvram.status(), 0u);
    EXPECT_EQ(le32(nvram.record, 16), 0x20514459u);
    // The image starts at byte 16 of the record and has its port name at 0x14, the same offset as
    // in the NVRAM regions of the newer groups.
    EXPECT_EQ(bytes_at(nvram.record, 16 + 0x14, 8), bytes_at(call(19, 50).record, 8, 8));
    EXPECT_EQ(bytes_at(store_call(23, 52, 512).record, 16, 512), bytes_at(nvram.record, 16, 512))
        << "the virtual port reaches its function's store";
    // Asking for more than the store holds is no error: the first 512 bytes are the store and the
    // rest stays zero.
    EXPECT_EQ(bytes_at(store_call(23, 50, 1024).record, 16 + 512, 512), std::vector<std::uint8_t>(512, 0))
        << "a 512-byte store";

    // The 600 bytes exceed the store by 88 and the write still succeeds. It goes through the
    // virtual port 52, and the child reads it through 50, which shows the shared store and its
    // persistence across processes at once.
    std::vector<std::uint8_t> mine(600, 0x3C);
    ASSERT_EQ(store_call(24, 52, mine.size(), mine).status(), 0u);
    const auto child = run_in_child([] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        const Answer a = store_call(23, 50, 512);
        return bytes_at(a.record, 16, 512) == std::vector<std::uint8_t>(512, 0x3C) ? 0 : 11;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(Stores, LengthsOutsideTheRecordAreRefused) {
    const std::vector<std::uint8_t> data(600, 1);
    EXPECT_EQ(store_call(23, 60, 0).status(), 6u);
    // Lengths from 1 to 4096 are accepted for reading, so 4097 is the first one too many.
    EXPECT_EQ(store_call(23, 60, 4097).status(), 6u);
    EXPECT_EQ(store_call(24, 60, 0).status(), 6u);
    EXPECT_EQ(store_call(24, 60, 4097).status(), 6u);
    EXPECT_EQ(store_call(25, 60, 0).status(), 6u);
    // The VPD write is stricter than the NVRAM write: it stops at the 512 bytes of the store,
    // while 600 bytes are accepted for NVRAM.
    EXPECT_EQ(store_call(26, 60, 513, data).status(), 6u);
    EXPECT_EQ(store_call(26, 60, 512, data).status(), 0u);
}

TEST_F(Stores, VpdReadAnswersTheBytesGiven) {
    const Answer some = store_call(25, 60, 100);
    // The length field is also an output. It returns the bytes really given: 100 for a request of
    // 100, but 512 for one of 4096, because the store ends there.
    EXPECT_EQ(le(some.record, 8, 8), 100u);
    const Answer all = store_call(25, 60, 4096);
    EXPECT_EQ(le(all.record, 8, 8), 512u);
    EXPECT_EQ(all.record[16], 0x82) << "an identifier string first";
    EXPECT_EQ(bytes_at(all.record, 16 + 512, 100), std::vector<std::uint8_t>(100, 0));
}

}  // namespace
