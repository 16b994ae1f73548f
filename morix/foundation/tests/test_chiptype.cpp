// Chip-type queries: every PCI device id against the family table, the
// narrower family questions and the generation index.
#include "morix/chiptype.h"
#include "morix/discovery.h"

#include "ossimpl_internal.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// The record is zeroed before the ids are set, so all other fields are known. The handle must then
// become -1, because the 0 left by memset is a valid descriptor number.
SDMDevice device_with(std::uint16_t id, std::uint16_t sub_vendor = 0x1E6B, std::uint16_t sub_system = 0) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceChipProperty.DeviceID = id;
    d.DeviceChipProperty.SubVendorID = sub_vendor;
    d.DeviceChipProperty.SubSystemID = sub_system;
    d.DeviceHandle = -1;
    return d;
}

// The family table, row by row.
const std::map<int, std::vector<std::uint16_t>> kTypeRows = {
    {0, {0x2100}},
    {1, {0x2200}},
    {2, {0x2300}},
    {3, {0x2310}},
    {4, {0x2312}},
    {5, {0x2322}},
    {6, {0x6312}},
    {7, {0x6322}},
    {8, {0x5422}},
    {9, {0x5432}},
    {10, {0x2422}},
    {11, {0x2432}},
    {12, {0x2532, 0x2533}},
    {13, {0x8432}},
    {14, {0x8000}},
    {15, {0x8001}},
    {16, {0x8020}},
    {17, {0x8021}},
    {18, {0x8022}},
    {19, {0x8023}},
    {20, {0x8030}},
    {21, {0x8031, 0x8831}},
    {22, {0x8032}},
    {23, {0x8033}},
    {24, {0x2031, 0x2831}},
    {25, {0x2061, 0x2071, 0x2171, 0x2261, 0x2271, 0x2371, 0x2871, 0x2971, 0x2A61, 0x2B61}},
    {26, {0x8041, 0x8044}},
    {27, {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881, 0x2981, 0x2989}},
};

TEST(ChipType, EveryDeviceIdMatchesTheFamilyTable) {
    // The table is turned round, from type to ids into id to type, so that each id can be looked
    // up.
    std::map<std::uint16_t, int> expected;
    for (const auto& [type, ids] : kTypeRows) {
        for (std::uint16_t id : ids) expected[id] = type;
    }
    // The counter is wider than the id on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const SDMDevice d = device_with(static_cast<std::uint16_t>(id));
        const auto it = expected.find(static_cast<std::uint16_t>(id));
        // An id missing from the table is reported as type 12, the same as 0x2532 and 0x2533, so
        // type 12 alone does not prove a known chip. ASSERT stops at the first mismatch instead of
        // printing thousands.
        const int want = it == expected.end() ? 12 : it->second;
        ASSERT_EQ(CoreGetYDQType(&d), want) << "device id 0x" << std::hex << id;
    }
}

// The rows below fill this struct by position, so a new field needs its value at the same place in
// each row. Not all columns are flags: several hold an index or a number.
struct FamilyCase {
    std::uint16_t id;
    std::uint16_t sub_vendor;
    int type, gb4, gb8, gb16, gb32, gb64, karvo, cna, k4x, wenna, drusa, sarnoth, pelko, vint, generation, specific4,
        two_gb;
};

// id, sub vendor, type, 4G, 8G, 16G, 32G, 64G, karvo, CNA, K4X, Wenna, Drusa, Sarnoth, Pelko, Vint, generation,
// specific 4G, 2G index
const FamilyCase kFamilyCases[] = {
    {0x2533, 0x1E6B, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, -1},
    {0x2A00, 0x1E6B, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, -1},
    {0x8831, 0x1E6B, 21, 0, 0, 0, 0, 0, 8, 1, 0, 1, 0, 0, 0, 0, 7, 0, -1},
    {0x2981, 0x1E6B, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 11, 0, -1},
    {0x2881, 0x1E6B, 27, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 11, 0, -1},
    {0x2261, 0x1E6B, 25, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 9, 0, -1},
    {0x2171, 0x1E6B, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, -1},
    {0x2071, 0x1E6B, 25, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, -1},
    {0x2B61, 0x1E6B, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 9, 0, -1},
    {0x8041, 0x1E6B, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, -1},
    {0x8044, 0x1E6B, 26, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, -1},
    {0x2432, 0x1137, 11, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 3, -1},
    {0x2432, 0x1E6B, 11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, -1},
    {0x5422, 0x1E6B, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, -1},
    {0x5432, 0x1E6B, 9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, -1},
    {0x8432, 0x1E6B, 13, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 5, -1},
    {0x8021, 0x1E6B, 17, 0, 0, 0, 0, 0, 4, 1, 1, 0, 0, 0, 0, 0, 6, 0, -1},
    {0x8001, 0x1E6B, 15, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 5, 0, -1},
    {0x8000, 0x1E6B, 14, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
    {0x2031, 0x1E6B, 24, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8, 0, -1},
    {0x2200, 0x1E6B, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x2310, 0x1E6B, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x6312, 0x1E6B, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
    {0x2322, 0x1E6B, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
    {0x6322, 0x1E6B, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
    {0x2100, 0x1E6B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
    {0x8033, 0x1E6B, 23, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
};

TEST(ChipType, FamilyQueries) {
    for (const FamilyCase& c : kFamilyCases) {
        // The rows differ mainly in numbers, so the trace adds the ids to each failure message.
        // The sub vendor belongs there too: 0x2432 appears twice, and one flag is set for 0x1137
        // but clear for 0x1E6B.
        SCOPED_TRACE(::testing::Message() << "device id 0x" << std::hex << c.id << " sub vendor 0x" << c.sub_vendor);
        const SDMDevice d = device_with(c.id, c.sub_vendor);
        EXPECT_EQ(CoreGetYDQType(&d), c.type);
        EXPECT_EQ(CoreGetYDQ4GbType(&d), static_cast<std::uint32_t>(c.gb4));
        // The speed queries go by id and not by type: 0x2533 and the unlisted 0x2A00 are both type
        // 12, but only the first counts as 8G. In the same way 0x2881 counts as 64G and 0x2981
        // does not, though both are type 27.
        EXPECT_EQ(CoreGetYDQ8GbType(&d), static_cast<std::uint32_t>(c.gb8));
        EXPECT_EQ(CoreGetYDQ16GbType(&d), static_cast<std::uint32_t>(c.gb16));
        EXPECT_EQ(CoreGetYDQ32GbType(&d), static_cast<std::uint32_t>(c.gb32));
        EXPECT_EQ(CoreGetYDQ64GbType(&d), static_cast<std::uint32_t>(c.gb64));
        EXPECT_EQ(CoreGetYDQKarvoType(&d), static_cast<std::uint32_t>(c.karvo));
        EXPECT_EQ(CoreGetCNAType(&d), static_cast<std::uint32_t>(c.cna));
        EXPECT_EQ(CoreIsK4X(&d), static_cast<std::uint32_t>(c.k4x));
        EXPECT_EQ(CoreIsWenna(&d), static_cast<std::uint32_t>(c.wenna));
        EXPECT_EQ(CoreIsDrusa(&d), static_cast<std::uint32_t>(c.drusa));
        // Checked against the drusa column on purpose: the two queries must agree for each row.
        EXPECT_EQ(CoreIsWendra(&d), static_cast<std::uint32_t>(c.drusa));
        EXPECT_EQ(CoreIsSarnoth(&d), static_cast<std::uint32_t>(c.sarnoth));
        EXPECT_EQ(CoreIsPelko(&d), static_cast<std::uint32_t>(c.pelko));
        EXPECT_EQ(CoreIsVint(&d), static_cast<std::uint32_t>(c.vint));
        // A record outside the known generations gives 0, as 0x2200 does, while -1 is the answer
        // for a null record.
        EXPECT_EQ(Get4GbAnd8GbYDQType(&d), c.generation);
        EXPECT_EQ(GetSpecificYDQ4GbType(&d), static_cast<std::uint32_t>(c.specific4));
        // 0 is a real index here, that of 0x2200, and -1 means that the chip has none, so the
        // result must be compared with -1 and not tested for zero.
        EXPECT_EQ(FindWhichYDQ2GType(&d), c.two_gb);
        EXPECT_EQ(CoreGetYDQ16GbOstlinType(&d), 0u);  // no open handle, not 0x2031 with the Ostlin ids
    }
}

TEST(ChipType, Converged80xxFamilyOverEveryDeviceId) {
    // These are the ids of types 13 to 23 and 26 in the family table. A new id in one of those
    // rows has to be added here as well.
    const std::set<std::uint16_t> family = {0x8000, 0x8001, 0x8020, 0x8021, 0x8022, 0x8023, 0x8030,
                                            0x8031, 0x8831, 0x8032, 0x8033, 0x8041, 0x8044, 0x8432};
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const SDMDevice d = device_with(static_cast<std::uint16_t>(id));
        ASSERT_EQ(CoreGetYDQ80xxType(&d), family.contains(static_cast<std::uint16_t>(id)) ? 1u : 0u)
            << "device id 0x" << std::hex << id;
    }
    EXPECT_EQ(CoreGetYDQ80xxType(nullptr), 0u);
}

TEST(ChipType, EightGigMezzanineHasGenerationOne) {
    // The device id alone would give generation 4. The sub vendor and sub system ids together
    // lower it to 1, and the next record, whose sub system is one higher, shows that a near match
    // is not enough.
    const SDMDevice mezzanine = device_with(0x2532, 0x1234, 0x0165);
    EXPECT_EQ(Get4GbAnd8GbYDQType(&mezzanine), 1);
    const SDMDevice other = device_with(0x2532, 0x1234, 0x0166);
    EXPECT_EQ(Get4GbAnd8GbYDQType(&other), 4);
}

TEST(ChipType, NullRecord) {
    // A null record gives the same 0 as chip 0x2100, so callers must check for null before they
    // trust the type.
    EXPECT_EQ(CoreGetYDQType(nullptr), 0);
    EXPECT_EQ(Get4GbAnd8GbYDQType(nullptr), -1);
    EXPECT_EQ(FindWhichYDQ2GType(nullptr), -1);
    // The braced list works only because these queries share one signature; one with another
    // return type would not fit.
    for (auto query : {CoreGetYDQ4GbType, CoreGetYDQ8GbType, CoreGetYDQ16GbType, CoreGetYDQ32GbType, CoreGetYDQ64GbType,
                       CoreGetYDQKarvoType, CoreGetCNAType, CoreGetYDQ16GbOstlinType, GetSpecificYDQ4GbType}) {
        EXPECT_EQ(query(nullptr), 0u);
    }
}

TEST(ChipType, OstlinVariantReadsTheCachedNvram) {
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        // The list is filled by CoreInitializeDevices, so that call has to come first. The exit
        // code 10 stands apart from the numbered checks and means that no port was found.
        const SDMDevice* port = GetDeviceList()->Head;
        if (port == nullptr) return 10;
        SDMDevice d = device_with(0x2031);
        // The query answers 0 for a record without an open handle, so the handle of a real port is
        // borrowed. The rest of d is local, and the edits to its cached NVRAM do not touch the
        // port's own record.
        d.DeviceHandle = port->DeviceHandle;
        // Stores a word low byte first: 0x0240 at 0x1FA puts 0x40 there and 0x02 at 0x1FB.
        auto put16 = [&](std::size_t offset, std::uint16_t v) {
            d.DeviceCurrentNVRAM[offset] = static_cast<std::uint8_t>(v);
            d.DeviceCurrentNVRAM[offset + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        put16(0x1FA, 0x0240);
        put16(0x1F8, 0x1E6B);
        if (CoreGetYDQ16GbOstlinType(&d) != 1) return 1;
        // Each step spoils one condition and the next restores it, so that a 0 can have only one
        // cause: first the word at 0x1F8, then the one at 0x1FA, and last the device id.
        put16(0x1F8, 0x1077);
        if (CoreGetYDQ16GbOstlinType(&d) != 0) return 2;
        put16(0x1F8, 0x1E6B);
        put16(0x1FA, 0x0241);
        if (CoreGetYDQ16GbOstlinType(&d) != 0) return 3;
        put16(0x1FA, 0x0240);
        // 0x2831 shares type 24 with 0x2031, yet it does not count as this variant even with both
        // words matching.
        d.DeviceChipProperty.DeviceID = 0x2831;
        return CoreGetYDQ16GbOstlinType(&d) == 0 ? 0 : 4;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

TEST(ChipType, HostSystemType) {
    const auto result = brenik::testing::run_in_child([] {
        // The host type is a global buffer, so the test overwrites it in a child and leaves the
        // other tests' value alone. The exit code gives the number of the check that failed.
        std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", "VMkernel");
        if (CoreIsHostSystemType("VMkernel") != 1) return 1;
        // Part of the name is enough: "kern" is found inside "VMkernel".
        if (CoreIsHostSystemType("kern") != 1) return 2;
        if (CoreIsHostSystemType("vmkernel") != 0) return 3;  // case-sensitive
        if (CoreIsHostSystemEFISupportedType() != 0) return 4;
        std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", "Linux ia64");
        if (CoreIsHostSystemEFISupportedType() != 1) return 5;
        std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", "Mac OS X i386");
        if (CoreIsHostSystemEFISupportedType() != 1) return 6;
        // A null name is answered with 0 even though a host type is set at this point.
        return CoreIsHostSystemType(nullptr) == 0 ? 0 : 7;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

}  // namespace
