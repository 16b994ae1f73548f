// The type texts of targets and LUNs and the port-ID lookup, over
// hand-built records.
#include "devicetypes_internal.h"
#include "morix/lunnames.h"
#include "morix/targetlookup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Tests small lookup functions on records built in memory, with no driver or host behind them.
// Most are tables of input and expected text or number; the port-ID lookup instead walks a linked
// list set up by its fixture. The type functions for LUNs share one rule, that only the low five
// bits of the value count, so several cases repeat a type with higher bits set. Null records and
// empty lists are ordinary inputs here and have defined results.
constexpr std::uint32_t kNvme = 0x800;

// The NVMe flag changes the text of type 0 only: type 1 with the flag is still "Tape ". Types
// without a word of their own, such as 2, 31 and 999, become "Device ".
TEST(DeviceTypeStr, ShortTextWithTrailingBlankByTargetType) {
    struct Case {
        std::uint32_t type;
        std::uint32_t flags;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "FCP Disk "}, {0, kNvme, "NVMe Disk "}, {1, 0, "Tape "},     {4, 0, "Optical "},
        {5, 0, "CDROM "},    {8, 0, "Changer "},       {12, 0, "Raid "},    {13, 0, "SAF-TE "},
        {2, 0, "Device "},   {999, 0, "Device "},      {1, kNvme, "Tape "}, {31, 0, "Device "},
    };
    for (const Case& c : cases) {
        SDMTarget target{};
        target.TargetType = c.type;
        target.TargetFlags = c.flags;
        std::array<char, 32> buffer;
        // Filled with a non-zero character so that the comparison succeeds only if the function
        // writes the terminator itself.
        buffer.fill('x');
        GetDeviceTypeStr(&target, buffer.data(), buffer.size());
        EXPECT_STREQ(buffer.data(), c.text) << "type " << c.type << " flags " << c.flags;
    }
}

TEST(DeviceTypeStr, BoundedByTheBufferAndSafeWithoutRecords) {
    SDMTarget target{};
    target.TargetFlags = kNvme;
    // Five bytes hold four characters and the terminator, so "NVMe Disk " is cut to "NVMe".
    std::array<char, 5> small;
    small.fill('x');
    GetDeviceTypeStr(&target, small.data(), small.size());
    EXPECT_STREQ(small.data(), "NVMe");

    GetDeviceTypeStr(&target, nullptr, 16);  // nothing to write into
    std::array<char, 8> buffer;
    buffer.fill('x');
    // Without a target the buffer still becomes an empty string, so a caller can print it either
    // way.
    GetDeviceTypeStr(nullptr, buffer.data(), buffer.size());
    EXPECT_STREQ(buffer.data(), "");
}

TEST(LunTypeString, EveryTypeByItsLowFiveBits) {
    struct Case {
        int type;
        const char* text;
    };
    // The higher bits are dropped first: 0x2C is 32 + 12 and reads as type 12, 999 is 31 * 32 + 7
    // and reads as type 7. With all bits set, -1 becomes 31, which is unknown.
    const Case cases[] = {
        {0, "SBC-2 Direct access block device (e.g. magnetic disk)"},
        {1, "SSC-2 Sequential-access device (e.g. magnetic tape)"},
        {2, "SSC Printer device"},
        {3, "PC-2 Processor device"},
        {4, "SBC Write-once device (e.g. some optical disks)"},
        {5, "MMC-4 CD/DVD device"},
        {6, "Scanner device (obsolete)"},
        {7, "SBC Optical memory device (e.g. some optical disks)"},
        {8, "SMC-2 Medium changer device  (e.g. jukeboxes)"},
        {9, "Communications device (obsolete)"},
        {10, "Obsolete"},
        {11, "Obsolete"},
        {12, "SCC-2 Storage array controller device (e.g. RAID)"},
        {13, "SES Enclosure services device"},
        {14, "RBC Simplified direct-access device (e.g. magnetic disk)"},
        {15, "OCRW Optical card reader/writer device"},
        {16, "BCC Bridge Controller Commands"},
        {17, "OSD Object-based Storage Device"},
        {18, "Unknown"},
        {31, "Unknown"},
        {0x20, "SBC-2 Direct access block device (e.g. magnetic disk)"},
        {0x2C, "SCC-2 Storage array controller device (e.g. RAID)"},
        {-1, "Unknown"},
        {0x3E7, "SBC Optical memory device (e.g. some optical disks)"},  // 999: low bits 7
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(getLUNTypeString(c.type), c.text) << c.type;
    }
}

// The upper three bits of the byte are the qualifier and must not reach the result: 0xE1 is 111
// 00001 in binary, which leaves 1.
TEST(LunTypeString, DeviceTypeIsThePeripheralBytesLowFiveBits) {
    EXPECT_EQ(getDeviceType(0x00), 0);
    EXPECT_EQ(getDeviceType(0x0C), 12);
    EXPECT_EQ(getDeviceType(0x7F), 31);  // qualifier 3, type 31
    EXPECT_EQ(getDeviceType(0x2C), 12);  // qualifier 1
    EXPECT_EQ(getDeviceType(0xE1), 1);
}

TEST(UdevLunType, OnlyStorageArrayControllersAreRefused) {
    SDMLun lun{};
    // 0x20 has type 0 behind a non-zero qualifier and 0x1F is the highest type; both are accepted,
    // since only type 12 is refused.
    for (const std::uint8_t peripheral : {0x00, 0x01, 0x0D, 0x20, 0x1F}) {
        lun.LunInquiryHeader[0] = peripheral;
        EXPECT_EQ(IsSupportedUDevLunType(&lun), 1) << int{peripheral};
    }
    // All three have type 12 in the low bits with qualifiers 0, 1 and 7, so the qualifier can't
    // rescue a refused type.
    for (const std::uint8_t peripheral : {0x0C, 0x2C, 0xEC}) {
        lun.LunInquiryHeader[0] = peripheral;
        EXPECT_EQ(IsSupportedUDevLunType(&lun), 0) << int{peripheral};
    }
    // A null LUN counts as not supported.
    EXPECT_EQ(IsSupportedUDevLunType(nullptr), 0);
}

// Links three targets into a list in which the first and the third share a port ID, so a test can
// tell which of two matches is returned. The device only points into the fixture's own array, so
// nothing has to be freed.
class PortIdLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The device member has no initializer, so it is cleared before its list is set; clearing
        // it afterwards would wipe the list.
        std::memset(&device_, 0, sizeof device_);
        const std::array<std::array<std::uint8_t, 3>, 3> ids = {{{1, 2, 3}, {1, 2, 4}, {1, 2, 3}}};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::memcpy(targets_[i].DiscTargetProperty.PortID, ids[i].data(), 3);
            // Gives each record its own port name, so the two targets with the same port ID still
            // differ in content.
            targets_[i].DiscTargetProperty.PortWWN[7] = static_cast<std::uint8_t>(i);
            targets_[i].Next = i + 1 < ids.size() ? &targets_[i + 1] : nullptr;
        }
        // The count, the first and the last target, which have to agree with the Next chain built
        // above.
        device_.DeviceTargetList = {3, &targets_[0], &targets_[2]};
    }
    SDMDevice device_;
    std::array<SDMTarget, 3> targets_{};
};

// Results are compared by address, which proves that the first of the two equal IDs wins. The ID
// ending in 0 shares two bytes with every target and must not match, so all three bytes count.
TEST_F(PortIdLookup, FirstTargetWithTheIdAndNullWithoutOne) {
    const std::uint8_t first[3] = {1, 2, 3}, second[3] = {1, 2, 4}, none[3] = {1, 2, 5}, prefix[3] = {1, 2, 0};
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, first), &targets_[0]);
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, second), &targets_[1]);
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, none), nullptr);
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, prefix), nullptr);
    EXPECT_EQ(FindTargetInTargetListByPortID(nullptr, first), nullptr);
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, nullptr), nullptr);
    // An empty list has a null head, and the lookup must end there without reading a target.
    device_.DeviceTargetList = {0, nullptr, nullptr};
    EXPECT_EQ(FindTargetInTargetListByPortID(&device_, first), nullptr);
}

}  // namespace
