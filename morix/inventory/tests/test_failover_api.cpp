// The failover API: the channel and its records over a scripted failover
// driver (the legacy-layer fake), the driver version gate and module check,
// and the answers this system gives over the FC library's own stubs.
#include "morix/bk_persist.h"
#include "morix/bkfoapi.h"
#include "seams.h"

#include "legacy_fake.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/gtest_child.h"
#include "bksim/control.h"

#include "bksdm/sd_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using morix::legacy::testing::DriverAnswer;
using morix::legacy::testing::Fake;
using morix::legacy::testing::Request;

// The numeric value carries no meaning: the fake resolves a known handle to the record named by
// handle_index, so calls with this 7 land on record 2.
constexpr int kHandle = 7;
// Feature bit that selects the larger layouts: 4096 instead of 2048 mask bytes in a LUN entry, and
// a 4096 instead of 256 byte block in a path answer. The tests set it in record 0, not in the
// addressed record, because the sizes follow record 0.
constexpr std::uint32_t kLargeMasks = 0x40;

// A fake whose record 2 is the adapter addressed, with driver instance
// 0x1234 (byte 0 of its requests is 0x34).
class FailoverChannel : public ::testing::Test {
protected:
    // Record 0 has to exist beside the adapter because library-wide feature bits are read from it.
    // Record 1 stays unused here, so a test that scans the records in order must fill it first.
    // The descriptor 41 is what identifies record 2 in the journalled requests.
    FailoverChannel() {
        fake.add_record(0, "bkafc10");
        fake.add_record(2, "bkafc10").drvr_inst = 0x1234;
        fake.records[2].oshandle = 41;
        fake.handle_index = 2;
    }
    // Also asserts that exactly one command reached the driver. The returned reference points into
    // the journal, so use it before another command is sent or the journal is cleared.
    const Request& only_request() const {
        EXPECT_EQ(fake.journal.size(), 1u);
        return fake.journal.back();
    }
    Fake fake;
};

std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t fill = 0) {
    return std::vector<std::uint8_t>(size, fill);
}

// The system-parameter bytes that carry nothing: reserved or unused.
bool sysparam_byte_carries_nothing(std::size_t i) {
    // What remains and is carried is 0-6, 8-15, 32-34, 36-41 and 44-59: 40 of the 64 bytes. The
    // same predicate serves both directions, so a change of the layout has to hold for reading and
    // writing alike.
    return i == 7 || (i >= 16 && i < 32) || i == 35 || i == 42 || i == 43 || i >= 60;
}

// --- Sending a command --------------------------------------------------------

TEST_F(FailoverChannel, DriverStatusWordsMapToStatuses) {
    // Reset is used as the probe because it expects no answer bytes, so the returned status
    // depends on the two driver words alone.
    struct Case {
        std::uint32_t status;
        std::uint32_t detail;
        std::uint32_t expected;
    };
    // The mapping is not one fixed offset: 1 to 5 give 0x66 to 0x6a, 7 to 13 give 0x6b to 0x71,
    // while 6 and 14 fall outside the run. Status 15 hands back the detail word itself, so 15 with
    // detail 0 reads as success. Elsewhere the detail is ignored (0 with 9, 21 with 5), and a
    // status without a mapping, such as 17 or 0xFFFFFFFF, gives 0.
    const Case cases[] = {
        {0, 9, 0},           {1, 0, 0x20000066},  {2, 0, 0x20000067},  {3, 0, 0x20000068},
        {4, 0, 0x20000069},  {5, 0, 0x2000006a},  {6, 0, 0x20000064},  {7, 0, 0x2000006b},
        {8, 0, 0x2000006c},  {9, 0, 0x2000006d},  {10, 0, 0x2000006e}, {11, 0, 0x2000006f},
        {12, 0, 0x20000070}, {13, 0, 0x20000071}, {14, 0, 0x20000037}, {15, 0x20001234, 0x20001234},
        {15, 0, 0},          {16, 0, 0x20000072}, {17, 0, 0},          {18, 0, 0},
        {19, 0, 0},          {20, 0, 0x20000073}, {21, 5, 0},          {0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fake.answers[FO_CC_RESET_STATS] = {c.status, c.detail, {}};
        EXPECT_EQ(ISDFoResetStatistics(kHandle, 2), c.expected);
    }
}

// Each step clears the previous obstacle and sets the next one, following the order of the checks:
// handle lookup, availability bit, header build, then the ioctl itself.
TEST_F(FailoverChannel, FailuresBeforeTheDriverSendNothing) {
    fake.handle_known = false;
    EXPECT_EQ(ISDFoResetStatistics(kHandle, 2), SD_ERR_DEVICE_NOT_FOUND);
    fake.handle_known = true;
    // Bit 0x20 in record 0 turns driver commands off for every adapter, even though the call
    // addresses record 2.
    fake.records[0].features = 0x20;
    EXPECT_EQ(ISDFoResetStatistics(kHandle, 2), SD_ERR_NOT_SUPPORTED);
    fake.records[0].features = 0;
    fake.header_build_result = 1;
    EXPECT_EQ(ISDFoResetStatistics(kHandle, 2), SD_ERR_INVALID_PARAMETER);
    // Checked at this point because the next case does get as far as the ioctl.
    EXPECT_TRUE(fake.journal.empty());
    fake.header_build_result = 0;
    fake.ioctl_errno = 5;
    EXPECT_EQ(ISDFoResetStatistics(kHandle, 2), 5u);  // the system error number as it stands
}

// The same bit 0x2 is put first in record 0 and then in record 2, and only the second changes the
// format. This is the opposite of the size bit 0x40, which counts in record 0.
TEST_F(FailoverChannel, RequestFormatAndDescriptorComeFromTheAddressedRecord) {
    fake.records[0].features = 0x2;  // record 0's format bit is not the adapter's
    ASSERT_EQ(ISDFoResetStatistics(kHandle, 2), 0u);
    fake.records[2].features = 0x2;
    ASSERT_EQ(ISDFoResetStatistics(kHandle, 2), 0u);
    ASSERT_EQ(fake.journal.size(), 2u);
    EXPECT_FALSE(fake.journal[0].new_format);
    EXPECT_TRUE(fake.journal[1].new_format);
    // Descriptor and record index are the same in both formats; 41 is the oshandle the fixture
    // gave to record 2.
    for (const Request& r : fake.journal) {
        EXPECT_EQ(r.descriptor, 41);
        EXPECT_EQ(r.record_index, 2);
        EXPECT_EQ(r.subcode, 0);
    }
}

// --- Request bytes per command ------------------------------------------------

TEST_F(FailoverChannel, RequestBytesPerCommand) {
    FoSysParams params{};
    std::memset(&params, 0xAB, sizeof params);
    FoPathAddress address{};
    address.HbaInstance = 2;
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto targets = std::make_unique<FoPortSummaryList>();
    struct Expect {
        std::uint32_t command;
        std::size_t request_size;
        std::uint32_t answer_length;
    };
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        fake.records[0].features = large ? kLargeMasks : 0;
        // m is the mask length in a LUN entry and b the block length in a path answer. Target
        // entries use b / 8 bytes, one bit for each of b positions: 32 bytes in the small form and
        // 512 in the large one.
        const std::size_t m = large ? 4096 : 2048;
        const std::size_t b = large ? 4096 : 256;
        fake.journal.clear();
        auto info = std::make_unique<FoPathInfo>();
        FoDriverVersion version{};
        // The returned statuses are not looked at; only the journal counts. The order of these
        // eleven calls must match the table below, which is compared by index.
        ISDFoGetSysParams(kHandle, &params, 0);
        ISDFoSetSysParams(kHandle, &params, 0);
        ISDFoGetPaths(kHandle, &address, info.get(), 0);
        ISDFoSetCurrentPath(kHandle, &address, 0);
        ISDFoGetStatistics(kHandle, 2, nullptr);
        ISDFoResetStatistics(kHandle, 2);
        ISDFoGetLunData(kHandle, 2, nullptr, luns.get(), 0);
        ISDFoSetLunData(kHandle, 2, nullptr, luns.get(), 0);
        ISDFoGetTargetData(kHandle, 2, nullptr, targets.get(), 0);
        ISDFoSetTargetData(kHandle, 2, nullptr, targets.get(), 0);
        ISDFoGetFoDriverVersion(kHandle, &version);
        // Worked sizes, small then large: a path answer is 7484 or 11324 bytes, a LUN answer 32 +
        // 256 * 2080 = 532512 or 1056800, a target answer 256 * 68 = 17408 or 140288. The set
        // commands for LUN and target data put a 32-byte address block in front of the same layout
        // that the get commands receive.
        const Expect expected[] = {
            {FO_CC_GET_PARAMS, 0, 64},
            {FO_CC_SET_PARAMS, 64, 0},
            {FO_CC_GET_PATHS, 40, static_cast<std::uint32_t>(b + 7228)},
            {FO_CC_SET_CURRENT_PATH, 32, 0},
            {FO_CC_GET_STATS, 32, 8},
            {FO_CC_RESET_STATS, 32, 0},
            {FO_CC_GET_LUN_DATA, 32, static_cast<std::uint32_t>(32 + 256 * (32 + m))},
            {FO_CC_SET_LUN_DATA, 32 + 32 + 256 * (32 + m), 0},
            {FO_CC_GET_TARGET_DATA, 32, static_cast<std::uint32_t>(256 * (b / 8 + 36))},
            {FO_CC_SET_TARGET_DATA, 32 + 256 * (b / 8 + 36), 0},
            {FO_CC_GET_FO_DRIVER_VERSION, 0, 100},
        };
        ASSERT_EQ(fake.journal.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(i);
            const Request& r = fake.journal[i];
            EXPECT_EQ(r.command, expected[i].command);
            EXPECT_EQ(r.request.size(), expected[i].request_size);
            EXPECT_EQ(r.answer_length, expected[i].answer_length);
            // Every request addressed to an adapter starts with its driver instance.
            if (!r.request.empty() && r.command != FO_CC_SET_PARAMS) {
                // The system parameters are exempt because their request has no address block:
                // byte 0 is already the caller's data.
                EXPECT_EQ(r.request[0], 0x34);
            }
        }
    }
}

// The fill patterns make each byte's origin visible. On the way out a skipped byte must be 0
// rather than the caller's 0xAB, so byte 7 is sent as 0 and byte 8 as 0xAB.
TEST_F(FailoverChannel, SystemParametersPassOnlyTheBytesThatCarrySomething) {
    FoSysParams mine{};
    std::memset(&mine, 0xAB, sizeof mine);
    ASSERT_EQ(ISDFoSetSysParams(kHandle, &mine, 0), 0u);
    const std::vector<std::uint8_t>& sent = only_request().request;
    ASSERT_EQ(sent.size(), 64u);
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], sysparam_byte_carries_nothing(i) ? 0 : 0xAB) << i;
    // Reading copies the same bytes and leaves the caller's others alone.
    fake.answers[FO_CC_GET_PARAMS] = {0, 0, bytes(64, 0x11)};
    // Three distinct values are in play: 0x11 from the driver, 0xEE from the caller, and 0 if the
    // call had cleared the structure first. Only the first two may appear.
    FoSysParams read{};
    std::memset(&read, 0xEE, sizeof read);
    ASSERT_EQ(ISDFoGetSysParams(kHandle, &read, 0), 0u);
    const auto* got = reinterpret_cast<const std::uint8_t*>(&read);
    for (std::size_t i = 0; i < sizeof read; ++i)
        EXPECT_EQ(got[i], sysparam_byte_carries_nothing(i) ? 0xEE : 0x11) << i;
    EXPECT_EQ(read.FailoverMode, 0x11111111u);
}

// Expected request layout: driver instance at 0, address at 2 to 9, address type at 10, LUN at 12
// and, for the set command, the path selection at 18 and 19. The 16-bit values are little-endian,
// so LUN 0x0102 goes out as 02 01.
TEST_F(FailoverChannel, PathRequestsCarryTheAddressInTheDriversForm) {
    struct Case {
        std::uint16_t type;
        std::size_t address_bytes;
        std::uint16_t driver_type;
    };
    // The caller's type fixes how many address bytes are copied and which type number the driver
    // sees: type 3 sends three bytes, type 4 sends four and is renumbered to 5. Type 7 stands for
    // an unknown one, for which address, type and LUN all stay zero while the request is still
    // sent.
    const Case cases[] = {{1, 8, 1}, {2, 8, 2}, {3, 3, 3}, {4, 4, 5}, {7, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fake.journal.clear();
        FoPathAddress address{};
        address.HbaInstance = 2;
        address.AddressType = c.type;
        // All eight bytes are filled whatever the type, so copying too many shows up: for type 3
        // only A0 A1 A2 may appear and the rest of the field must be zero.
        for (std::uint8_t i = 0; i < 8; ++i) address.Address[i] = static_cast<std::uint8_t>(0xA0 + i);
        address.Lun = 0x0102;
        address.PathSelect[0] = 0x5A;
        address.PathSelect[1] = 0xA5;
        auto info = std::make_unique<FoPathInfo>();
        ISDFoGetPaths(kHandle, &address, info.get(), 0);
        ISDFoSetCurrentPath(kHandle, &address, 0);
        ASSERT_EQ(fake.journal.size(), 2u);
        for (const Request& r : fake.journal) {
            std::vector<std::uint8_t> expected(r.request.size(), 0);
            expected[0] = 0x34;
            if (c.driver_type != 0) {
                std::copy_n(address.Address, c.address_bytes, expected.begin() + 2);
                brenik::le::store16(expected.data() + 10, c.driver_type);
                brenik::le::store16(expected.data() + 12, 0x0102);
            }
            // Path selection is sent independently of the address type, so it is expected even for
            // type 7. The get request has no such bytes, and the comparison of the whole vector
            // checks that they are zero there.
            if (r.command == FO_CC_SET_CURRENT_PATH) {
                expected[18] = 0x5A;
                expected[19] = 0xA5;
            }
            EXPECT_EQ(r.request, expected) << std::hex << r.command;
        }
    }
}

// --- Answers ------------------------------------------------------------------

TEST_F(FailoverChannel, PathAnswerFillsThePathInformation) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        fake.records[0].features = large ? kLargeMasks : 0;
        const std::size_t b = large ? 4096 : 256;
        // The answer is a 44-byte head with two single values at 40 and 42, then the b-byte block,
        // then 7168 bytes for 256 paths of 28 bytes each, then 16 more bytes: 44 + 7168 + 16 =
        // 7228.
        std::vector<std::uint8_t> answer(b + 7228, 0);
        answer[40] = 0x11;
        answer[42] = 0x22;
        std::fill_n(answer.begin() + 44, b, 0x33);
        std::fill_n(answer.begin() + 44 + b, 7168, 0x44);
        fake.answers[FO_CC_GET_PATHS] = {0, 0, answer};
        auto info = std::make_unique<FoPathInfo>();
        FoPathAddress address{};
        address.HbaInstance = 200;  // past the records: a zero driver instance
        ASSERT_EQ(ISDFoGetPaths(kHandle, &address, info.get(), 0), 0u);
        EXPECT_EQ(fake.journal.back().request[0], 0);
        // The answer holds 0 in its head, so 200 can only have been taken from the caller's
        // address.
        EXPECT_EQ(info->HbaInstance, 200);
        EXPECT_EQ(info->AnswerByte1, 0x11);
        EXPECT_EQ(info->AnswerByte2, 0x22);
        // The destination array has room for the large form. In the small form exactly 256 of its
        // bytes may be written, which the count checks without regard to what follows.
        EXPECT_EQ(std::count(info->CurrentPath, info->CurrentPath + sizeof info->CurrentPath, 0x33),
                  static_cast<std::ptrdiff_t>(b));
        // Taken from the last path entry, so a wrong block length b, which would shift the whole
        // path table, is noticed.
        EXPECT_EQ(info->Paths[255].Reserved13[14], 0x44);
        EXPECT_EQ(info->Reserved11304[0], 0);
    }
}

// The driver claims 300 entries while both the answer and the list have room for 256, so the count
// must be cut before it reaches the caller.
TEST_F(FailoverChannel, LunDataAnswerIsCappedAt256Entries) {
    const std::size_t entry = 32 + 2048;
    std::vector<std::uint8_t> answer(32 + 256 * entry, 0);
    brenik::le::store16(answer.data(), 0x0305);
    brenik::le::store16(answer.data() + 2, 300);
    // The entry number goes into the port name, so entry 255 proves that the stride of 2080 bytes
    // is kept to the end.
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* e = answer.data() + 32 + i * entry;
        e[0] = 0xA1;                          // node name
        e[8] = static_cast<std::uint8_t>(i);  // port name
        e[18] = 0x12;                         // target number
        e[19] = 0x13;                         // bus number
        std::fill_n(e + 32, 2048, 0xC0);
    }
    fake.answers[FO_CC_GET_LUN_DATA] = {0, 0, answer};
    auto list = std::make_unique<TGT_LUN_DATA_LIST>();
    // Neither value has a counterpart in the small answer: the mask ends at byte 2047 and the
    // entry has no count. They are set beforehand to show that the read leaves them alone.
    list->DataEntry[255].LunCount = 77;
    list->DataEntry[255].Data[2048] = 0x5;
    ASSERT_EQ(ISDFoGetLunData(kHandle, 2, nullptr, list.get(), 0), 0u);
    EXPECT_EQ(list->Version, 0x0305);
    EXPECT_EQ(list->EntryCount, 256);
    const TGT_LUN_DATA_ENTRY& last = list->DataEntry[255];
    EXPECT_EQ(last.NodeName[0], 0xA1);
    EXPECT_EQ(last.PortName[0], 255);
    EXPECT_EQ(last.TargetId, 0x12);
    EXPECT_EQ(last.BusNumber, 0x13);
    EXPECT_EQ(last.Data[2047], 0xC0);
    EXPECT_EQ(last.Data[2048], 0x5);  // past M: the caller's
    EXPECT_EQ(last.LunCount, 77);
}

// The FC library may set the large-mask bit (loading its adapters) while a
// read is with the driver: the answer is read as the buffer was sized.
TEST_F(FailoverChannel, MaskBitSetDuringAReadKeepsTheSizesOfItsStart) {
    const std::size_t entry = 32 + 2048;
    std::vector<std::uint8_t> lun_answer(32 + 256 * entry, 0);
    brenik::le::store16(lun_answer.data() + 2, 256);
    // Only the last entry is marked, since an error in size is greatest there. With the large
    // stride it would start at 32 + 255 * 4128 = 1052672, far beyond the 532512 bytes of this
    // answer.
    std::fill_n(lun_answer.begin() + 32 + 255 * entry + 32, 2048, 0xC0);
    fake.answers[FO_CC_GET_LUN_DATA] = {0, 0, lun_answer};
    const std::size_t target_entry = 256 / 8 + 36;
    std::vector<std::uint8_t> target_answer(256 * target_entry, 0);
    target_answer[255 * target_entry + 24] = 0x21;  // port name of the last entry
    fake.answers[FO_CC_GET_TARGET_DATA] = {0, 0, target_answer};
    // The hook runs inside the ioctl, after the buffer has been sized and before the answer is
    // unpacked. Code that reads the bit a second time while unpacking would use the wrong stride.
    fake.during_ioctl = [this] { fake.records[0].features = kLargeMasks; };

    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    ASSERT_EQ(ISDFoGetLunData(kHandle, 2, nullptr, luns.get(), 0), 0u);
    EXPECT_EQ(luns->EntryCount, 256);
    EXPECT_EQ(luns->DataEntry[255].Data[2047], 0xC0);
    EXPECT_EQ(luns->DataEntry[255].Data[2048], 0);
    // The hook has set the bit during the first read, so it is cleared again to let the second
    // read start in the small form too.
    fake.records[0].features = 0;
    auto targets = std::make_unique<FoPortSummaryList>();
    ASSERT_EQ(ISDFoGetTargetData(kHandle, 2, nullptr, targets.get(), 0), 0u);
    // The count is the number of entries with a port name, not the highest position: entry 255
    // alone gives 1.
    EXPECT_EQ(targets->EntryCount, 1);
    EXPECT_EQ(targets->Entry[255].PortName[0], 0x21);
}

// EntryCount is 1 although the data sits in entry 200. The count is passed on as a value and does
// not limit which entries are copied.
TEST_F(FailoverChannel, LunDataWriteSendsEveryEntry) {
    auto list = std::make_unique<TGT_LUN_DATA_LIST>();
    list->Version = 2;
    list->EntryCount = 1;
    list->DataEntry[200].PortName[7] = 0x99;
    list->DataEntry[200].TargetId = 5;
    list->DataEntry[200].Data[0] = 0x80;
    list->DataEntry[200].Data[2047] = 0x40;
    list->DataEntry[200].Data[2048] = 0x40;  // beyond M: not sent
    ASSERT_EQ(ISDFoSetLunData(kHandle, 2, nullptr, list.get(), 0), 0u);
    const std::vector<std::uint8_t>& sent = only_request().request;
    const std::size_t entry = 32 + 2048;
    // Skips the 32-byte address block and the 32-byte list head, then 200 entries of 2080 bytes:
    // offset 416064.
    const std::uint8_t* e = sent.data() + 32 + 32 + 200 * entry;
    EXPECT_EQ(sent[0], 0x34);
    EXPECT_EQ(brenik::le::load16(sent.data() + 32), 2);
    EXPECT_EQ(brenik::le::load16(sent.data() + 34), 1);
    EXPECT_EQ(e[15], 0x99);
    EXPECT_EQ(e[18], 0);  // the target number is not sent
    EXPECT_EQ(e[32], 0x80);
    EXPECT_EQ(e[32 + 2047], 0x40);
    // The value 0x40 was stored at mask bytes 2047 and 2048. Counting it over the whole request
    // shows that the second one did not spill into the head of entry 201 either.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x40), 1);
}

// Entries 0 and 5 are filled with a gap between them. The list must keep the driver's positions,
// because a packed list would move entry 5 to index 1.
TEST_F(FailoverChannel, TargetDataAnswerKeepsEntryPositions) {
    const std::size_t entry = 256 / 8 + 36;
    std::vector<std::uint8_t> answer(256 * entry, 0);
    for (const std::size_t i : {std::size_t{0}, std::size_t{5}}) {
        std::uint8_t* e = answer.data() + i * entry;
        e[8] = 0x20;   // node name
        e[16] = 0x01;  // port id
        e[18] = 0x03;
        e[19] = 0x40;  // control
        e[24] = 0x21;  // port name
        e[34] = static_cast<std::uint8_t>(10 + i);
        e[35] = 1;
    }
    answer[3 * entry + 8] = 0x20;  // a node name without a port name is not counted
    fake.answers[FO_CC_GET_TARGET_DATA] = {0, 0, answer};
    auto list = std::make_unique<FoPortSummaryList>();
    ASSERT_EQ(ISDFoGetTargetData(kHandle, 2, nullptr, list.get(), 0), 0u);
    // Two port names are counted, at 0 and 5. Entry 3 is left out of the count but is still
    // copied, as its node name below shows.
    EXPECT_EQ(list->EntryCount, 2);
    EXPECT_EQ(list->Entry[5].TargetId, 15);
    EXPECT_EQ(list->Entry[5].BusNumber, 1);
    EXPECT_EQ(list->Entry[5].Control, 0x40);
    EXPECT_EQ(list->Entry[5].NodeName[0], 0x20);
    EXPECT_EQ(list->Entry[5].PortName[0], 0x21);
    EXPECT_EQ(list->Entry[5].PortId[0], 0x01);
    EXPECT_EQ(list->Entry[5].PortId[2], 0x03);
    EXPECT_EQ(list->Entry[1].PortName[0], 0);
    EXPECT_EQ(list->Entry[3].NodeName[0], 0x20);

    // A refused read leaves the list as it was.
    fake.answers[FO_CC_GET_TARGET_DATA].status = 1;
    // Driver status 1 maps to this error. The answer bytes are still in place in the fake, so the
    // unchanged count shows that a failed status is checked before unpacking.
    EXPECT_EQ(ISDFoGetTargetData(kHandle, 2, nullptr, list.get(), 0), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(list->EntryCount, 2);
}

// The last entry is used and EntryCount is not set, so the write must cover all 256 positions.
// Target and bus number are filled in by the caller but must go out as 0 at bytes 34 and 35.
TEST_F(FailoverChannel, TargetDataWriteCarriesNamesControlAndPortId) {
    auto list = std::make_unique<FoPortSummaryList>();
    FoPortSummaryEntry& e = list->Entry[255];
    e.Control = 0x10;
    e.NodeName[0] = 0x50;
    e.PortName[7] = 0x51;
    e.PortId[1] = 0x52;
    e.TargetId = 9;
    e.BusNumber = 3;
    ASSERT_EQ(ISDFoSetTargetData(kHandle, 2, nullptr, list.get(), 0), 0u);
    const std::vector<std::uint8_t>& sent = only_request().request;
    // 32 + 255 * 68 = 17372, the start of the last entry in the small form.
    const std::uint8_t* at = sent.data() + 32 + 255 * (256 / 8 + 36);
    EXPECT_EQ(sent[0], 0x34);
    EXPECT_EQ(at[19], 0x10);
    EXPECT_EQ(at[8], 0x50);
    EXPECT_EQ(at[31], 0x51);
    EXPECT_EQ(at[17], 0x52);
    EXPECT_EQ(at[34], 0);
    EXPECT_EQ(at[35], 0);
}

TEST_F(FailoverChannel, DriverVersionAndStatisticsAnswers) {
    std::vector<std::uint8_t> answer(100, 0);
    answer[0] = 8;
    answer[1] = 1;
    answer[2] = 4;
    // The fourth version byte is not passed on: the caller's reserved byte must stay 0 instead of
    // becoming 0xFF.
    answer[3] = 0xFF;
    // All 32 text bytes are used, leaving no terminator, so the comparison below gives the length
    // explicitly. Callers cannot treat VersionText as a C string.
    std::fill_n(answer.begin() + 4, 32, 'v');
    fake.answers[FO_CC_GET_FO_DRIVER_VERSION] = {0, 0, answer};
    FoDriverVersion version{};
    ASSERT_EQ(ISDFoGetFoDriverVersion(kHandle, &version), 0u);
    EXPECT_EQ(version.Version[0], 8);
    EXPECT_EQ(version.Version[2], 4);
    EXPECT_EQ(version.Reserved3, 0);
    EXPECT_EQ(std::string(version.VersionText, 32), std::string(32, 'v'));

    fake.answers[FO_CC_GET_STATS] = {0, 0, bytes(8, 0x77)};
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(ISDFoGetStatistics(kHandle, 2, buffer), 0u);
    EXPECT_EQ(buffer[0], 0);  // the counters are not handed on
}

// The answer comes from bit 0 of the adapter record's drvr_attr without a driver command, which
// the empty journal confirms at the end.
TEST_F(FailoverChannel, CapabilityFollowsTheAdaptersFailoverBit) {
    std::uint32_t capability = 0;
    EXPECT_EQ(ISDFoGetFoCapability(kHandle, &capability), 0u);
    EXPECT_EQ(capability, FO_CAPABILITY_NONE);
    fake.records[2].drvr_attr = 1;
    EXPECT_EQ(ISDFoGetFoCapability(kHandle, &capability), 0u);
    EXPECT_EQ(capability, FO_CAPABILITY_LUN);
    // The variable still holds FO_CAPABILITY_LUN from the call before, so NONE afterwards shows
    // that the output is written on failure as well. The error differs from the one the driver
    // commands give for an unknown handle.
    fake.handle_known = false;
    EXPECT_EQ(ISDFoGetFoCapability(kHandle, &capability), SD_ERR_INVALID_HANDLE);
    EXPECT_EQ(capability, FO_CAPABILITY_NONE);
    EXPECT_TRUE(fake.journal.empty());
}

// The size includes the terminator: 6 leaves room for the five characters of "3.0.1", and text[6]
// must stay untouched. A size of 0 or a null buffer writes nothing, and the number is returned in
// every case.
TEST(FailoverApiVersion, TextCutToTheBuffer) {
    char text[32];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(ISDFoGetApiVersion(text, 6), 0x03000109u);
    EXPECT_STREQ(text, "3.0.1");
    EXPECT_EQ(text[6], 'x');
    EXPECT_EQ(ISDFoGetApiVersion(text, sizeof text), 0x03000109u);
    EXPECT_STREQ(text, "3.0.1 build9");
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(ISDFoGetApiVersion(text, 0), 0x03000109u);
    EXPECT_EQ(ISDFoGetApiVersion(nullptr, 16), 0x03000109u);
    EXPECT_EQ(text[0], 'x');
}

// --- Version gate and module check -------------------------------------------------

TEST_F(FailoverChannel, VersionGate) {
    struct Case {
        std::array<std::uint8_t, 4> version;
        std::uint8_t supported;
    };
    const Case cases[] = {
        {{6, 5, 99, 0}, 0}, {{6, 6, 0, 0}, 1}, {{6, 6, 0, 5}, 0}, {{6, 6, 0, 1}, 0}, {{6, 6, 0, 8}, 0},
        {{6, 6, 0, 9}, 1},  {{6, 6, 1, 1}, 1}, {{7, 0, 0, 0}, 1}, {{5, 9, 9, 9}, 0}, {{6, 7, 0, 3}, 1},
    };
    // The gate finds its record through a lookup of its own, controlled by api_index, not through
    // the handle_index used by the failover commands.
    fake.api_index = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.version));
        // A yes is remembered as bit 0x8, so without this reset the first supported version would
        // decide all later cases. A no leaves no mark.
        fake.records[2].features = 0;
        fake.driver_version = c.version;
        EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), c.supported);
        EXPECT_EQ(fake.records[2].features, c.supported != 0 ? 0x8u : 0u);
    }
    // The answer is kept in the record: the driver is not asked again.
    const int asked = fake.specifics_calls;
    fake.driver_version = {1, 0, 0, 0};
    fake.records[2].features = 0x8;
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 1);
    EXPECT_EQ(fake.specifics_calls, asked);
}

TEST_F(FailoverChannel, VersionGateFailuresMeanOldStore) {
    fake.driver_version = {7, 0, 0, 0};
    // api_index has not been set yet, so the lookup finds no record and the driver is not asked at
    // all.
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 0);  // handle lookup fails
    EXPECT_EQ(fake.specifics_calls, 0);
    fake.api_index = 2;
    // A bad detail word and a failed call are tried separately, since either one alone has to mean
    // no, even with version 7 on offer. Neither may leave the bit in the record.
    fake.specifics_detail = 3;
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 0);
    fake.specifics_detail = 0;
    fake.specifics_result = 1;
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 0);
    EXPECT_EQ(fake.records[2].features, 0u);
    fake.api_index = 40;  // past the records: a zero record, the bit dropped
    fake.specifics_result = 0;
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 1);
    EXPECT_EQ(bkapi_hba_support_new_cfg_store(kHandle, 0), 1);
    // One call with the bad detail, one with the failed result and two for index 40, where nothing
    // could be remembered between them.
    EXPECT_EQ(fake.specifics_calls, 4);
}

// Records 0 and 1 hold a shorter and a longer name around the one sought, so a prefix comparison
// would stop too early. Records 2 and 3 both match, and the handle 77 in the lookups shows that
// the first was taken.
TEST_F(FailoverChannel, ModuleCheckFindsTheFirstRecordOfTheModule) {
    fake.api_index = 0;
    fake.driver_version = {7, 0, 0, 0};
    fake.add_record(0, "bkafc1");
    fake.add_record(1, "bkafc100");
    fake.records[2].apihandle = 77;
    fake.add_record(3, "bkafc10").apihandle = 78;
    std::uint8_t present = 9;
    EXPECT_EQ(bkapi_drvr_support_new_cfg_store("bkafc10", &present), 1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(fake.api_lookups, std::vector<int>{77});

    // A prefix of every name present, yet equal to none: the result is 0 and the old 1 in present
    // is overwritten.
    EXPECT_EQ(bkapi_drvr_support_new_cfg_store("bkafc", &present), 0);
    EXPECT_EQ(present, 0);
    // The scan ends at the first unused record and never reads record 31.
    std::memset(fake.records[1].phys_path, 0, sizeof fake.records[1].phys_path);
    EXPECT_EQ(bkapi_drvr_support_new_cfg_store("bkafc10", &present), 0);
    EXPECT_EQ(present, 0);
    // Fills every gap from 1 to 30 so that the scan runs its full length; the sought name then
    // stands only in record 31. The lookups stay at the single 77, so neither miss asked about a
    // version.
    for (std::size_t i = 1; i < 31; ++i) fake.add_record(i, "x");
    fake.add_record(31, "bkafc20").apihandle = 79;
    EXPECT_EQ(bkapi_drvr_support_new_cfg_store("bkafc20", &present), 0);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(fake.api_lookups, std::vector<int>{77});
}

// A record without an open handle: the port is opened for the question and
// closed again, and the FC library unloads its adapters after it.
TEST(FailoverModuleCheck, OpensAndClosesAPortWithoutHandle) {
    // Opening a port loads adapters into the process and the failure set below stays in force, so
    // a child process keeps both away from the other tests.
    brenik::testing::expect_in_child([] {
        Fake fake;
        fake.add_record(0, "bkafc10");
        fake.api_index = 0;
        fake.driver_version = {6, 6, 0, 9};
        std::uint8_t present = 0;
        EXPECT_EQ(bkapi_drvr_support_new_cfg_store("bkafc10", &present), 1);
        EXPECT_EQ(present, 1);
        // A handle other than 0 reached the version lookup, which shows that a port was really
        // opened for it. The size is asserted first because the next line reads element 0.
        ASSERT_EQ(fake.api_lookups.size(), 1u);
        EXPECT_NE(fake.api_lookups[0], 0);
        // Unloaded: the next open loads the adapters again, here in vain.
        bksim::fail_interface_open("bknativefc");
        int handle = 0;
        EXPECT_NE(SDOpenDevice(0, &handle), SD_ERR_NONE);
    });
}

// --- Persistent mode ----------------------------------------------------------------

TEST_F(FailoverChannel, PersistentReadsStopAtTheUnavailableBitWritesDoNot) {
    // Combines the unavailable bit 0x20 with the large-mask bit 0x40. The last argument of the
    // calls below is 1, which selects the persistent store instead of the driver.
    fake.records[0].features = 0x60;
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto targets = std::make_unique<FoPortSummaryList>();
    FoAdapterKey key{};
    key.PortName[7] = 1;
    EXPECT_EQ(ISDFoGetLunData(kHandle, 0, &key, luns.get(), 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(ISDFoGetTargetData(kHandle, 0, &key, targets.get(), 1), SD_ERR_NOT_SUPPORTED);
    // The reads are refused before the version gate, so no handle lookup may have happened yet.
    EXPECT_TRUE(fake.api_lookups.empty());
    // The old-form store (the gate says no) finds no modules file.
    EXPECT_EQ(ISDFoSetTargetData(kHandle, 0, &key, targets.get(), 1), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(ISDFoSetLunData(kHandle, 0, &key, luns.get(), 1), SD_ERR_PERSIST_DATA);
    // One lookup for each write: both got past the unavailable bit and asked the gate which store
    // form applies. No request went to the driver.
    EXPECT_EQ(fake.api_lookups, (std::vector<int>{kHandle, kHandle}));
    EXPECT_TRUE(fake.journal.empty());
}

// --- This system: the FC library's stubs ------------------------------------------

// Names and sizes of every file below a folder, to show it untouched.
std::vector<std::string> tree(const std::string& folder) {
    // Directory order is not defined, so the entries are sorted to make two snapshots comparable.
    // The error-code overloads turn a folder that cannot be opened into an empty list instead of
    // an exception.
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string line = it->path().string();
        if (it->is_regular_file()) line += " " + std::to_string(it->file_size());
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Every driver-mode call and persistent read for one instance and handle.
std::vector<std::uint32_t> driver_and_persistent_reads(int handle, std::uint16_t instance) {
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto targets = std::make_unique<FoPortSummaryList>();
    auto info = std::make_unique<FoPathInfo>();
    FoSysParams params{};
    FoPathAddress address{};
    // The path calls take their adapter from the address, not from the instance parameter, so they
    // use 200 whichever instance is being tried.
    address.HbaInstance = 200;
    address.AddressType = FO_ADDRESS_PORT_NAME;
    FoDriverVersion version{};
    FoAdapterKey key{};
    std::uint8_t counters[8] = {};
    // A braced list is evaluated from left to right, so the calls run in the order written. The
    // final 0 or 1 tells driver mode from persistent mode; statistics and version have no such
    // argument.
    return {
        ISDFoGetSysParams(handle, &params, 0),
        ISDFoSetSysParams(handle, &params, 0),
        ISDFoGetPaths(handle, &address, info.get(), 0),
        ISDFoSetCurrentPath(handle, &address, 0),
        ISDFoGetStatistics(handle, instance, counters),
        ISDFoResetStatistics(handle, instance),
        ISDFoGetLunData(handle, instance, &key, luns.get(), 0),
        ISDFoSetLunData(handle, instance, &key, luns.get(), 0),
        ISDFoGetTargetData(handle, instance, &key, targets.get(), 0),
        ISDFoSetTargetData(handle, instance, &key, targets.get(), 0),
        ISDFoGetFoDriverVersion(handle, &version),
        ISDFoGetLunData(handle, instance, &key, luns.get(), 1),
        ISDFoGetTargetData(handle, instance, &key, targets.get(), 1),
    };
}

// Kept apart from the reads because the expected status differs once the library is open. List and
// key each carry a port name, so a refusal is not owed to empty input.
std::vector<std::uint32_t> persistent_writes(int handle, std::uint16_t instance) {
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto targets = std::make_unique<FoPortSummaryList>();
    luns->EntryCount = 1;
    luns->DataEntry[0].PortName[0] = 0x21;
    targets->EntryCount = 1;
    targets->Entry[0].PortName[0] = 0x21;
    FoAdapterKey key{};
    key.PortName[0] = 0x21;
    return {
        ISDFoSetLunData(handle, instance, &key, luns.get(), 1),
        ISDFoSetTargetData(handle, instance, &key, targets.get(), 1),
    };
}

TEST(FailoverOverTheLibraryStubs, AnswersBeforeAndAfterTheFirstOpen) {
    brenik::testing::expect_in_child([] {
        int runs = 0;
        // Replaces the runner of external commands with one that counts and reports success; the
        // count must still be 0 at the end.
        morix::seams::set_runner([&runs](const std::vector<std::string>&, morix::seams::Output) {
            ++runs;
            return 0;
        });
        // Both snapshots are taken before the first call and compared after the last, so they
        // cover the persistent writes too.
        const std::string etc = brenik::paths::resolve("/etc");
        const std::string lib = brenik::paths::resolve("/lib");
        const auto etc_before = tree(etc);
        const auto lib_before = tree(lib);
        ASSERT_EQ(api_priv_data[0].features, 0u);
        // Instance 0 is an ordinary index and 40 lies past the records; both must give the same
        // answers, before and after the open.
        for (const std::uint16_t instance : {0, 40}) {
            SCOPED_TRACE(instance);
            for (const std::uint32_t status : driver_and_persistent_reads(1, instance))
                EXPECT_EQ(status, SD_ERR_INVALID_PARAMETER);
        }
        int handle = 0;
        ASSERT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE);
        // The first open sets 0x20 and 0x40 in record 0. That is why the same calls change from an
        // invalid parameter to not supported.
        ASSERT_EQ(api_priv_data[0].features, 0x60u);
        for (const std::uint16_t instance : {0, 40}) {
            SCOPED_TRACE(instance);
            for (const std::uint32_t status : driver_and_persistent_reads(handle, instance))
                EXPECT_EQ(status, SD_ERR_NOT_SUPPORTED);
            // No module name in the library's records: the store refuses.
            for (const std::uint32_t status : persistent_writes(handle, instance))
                EXPECT_EQ(status, SD_ERR_INVALID_PARAMETER);
        }
        // Here even a made-up handle is answered with success and no capability, unlike the fake's
        // unknown handle, which gives an error.
        for (const int any : {handle, 12345}) {
            std::uint32_t capability = 0;
            EXPECT_EQ(ISDFoGetFoCapability(any, &capability), 0u);
            EXPECT_EQ(capability, FO_CAPABILITY_NONE);
        }
        char text[64] = {};
        EXPECT_EQ(ISDFoGetApiVersion(text, sizeof text), FO_API_VERSION);
        EXPECT_STREQ(text, "3.0.1 build9");
        EXPECT_EQ(tree(etc), etc_before);
        EXPECT_EQ(tree(lib), lib_before);
        EXPECT_EQ(runs, 0);
        SDCloseDevice(handle);
    });
}

}  // namespace
