// Factory NVRAM: the packer of whole images from definition files (ids,
// checksum place, character fields, serial fields, refusals), the carry-over
// of the port's identity, the checksum helper, and the per-family region
// writes over the converged adapters of the simulated host: the region
// chosen per PCI function, the board's ENode MAC, the filter, the family
// codes, the writer's answers and the refusals before any write.
#include "morix/nvramfactory.h"

#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "brdcfg_internal.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "sd_region_doubles.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bktest::json;
using tablestest::Bytes;
using Mac = std::array<std::uint8_t, 6>;

// Definitions and current images default to these ids, and host_of gives the simulated adapter the
// same subsystem, so an update passes the packer's id check unless a case changes an id on
// purpose.
constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
// These callback codes choose which driver operation inject_region_status makes fail: the flash
// read with 21, the flash write with 22. kDriverFailed is the status the injected call then
// answers.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
// A byte of the image that no carry-over touches: it tells which region a
// definition file went to.
constexpr std::size_t kMarkerAt = 300;

// One definition line per image byte 0-503 from `values`, the ids at 504
// and 506, and the checksum split into the 16-bit fields at 508 and 510.
struct Definition {
    // 504 one-byte fields, two 16-bit ids and the two 16-bit fields of the tail make exactly 512
    // bytes. A case that alters one part has to keep that total unless the wrong size is what it
    // tests.
    Bytes values = Bytes(504, 0);
    std::uint16_t vendor = kSubVendor;
    std::uint16_t device = kSubSystem;
    // Lines replacing those of bytes [at, at + covers).
    struct Replace {
        // Must be an index the loop in text() really stops at: a position inside a range already
        // covered by another entry is passed over and its lines are not written.
        std::size_t at;
        // Has to be at least 1. With 0 the loop in text() would add the same lines again and again
        // without moving on. The replacing lines should describe covers * 8 bits, or all later
        // fields shift.
        std::size_t covers;
        std::string lines;
    };
    std::vector<Replace> replaced;
    // Fills bytes 508-511, the place of the 32-bit checksum, as two halves. The zeros are
    // placeholders, since the packer computes the value; cases swap this string to move, widen or
    // drop the checksum field.
    std::string tail = "[0-65535] checksum low = 0\n[0-65535] checksum = 0\n";

    std::string text() const {
        std::string out = "; factory NVRAM\n";
        // The step is left out of the loop header because it varies: one byte for a plain line,
        // `covers` bytes after a replacement.
        for (std::size_t i = 0; i < values.size();) {
            bool done = false;
            // The scan goes on after a hit with the advanced index, so adjoining entries listed in
            // rising order are taken in one pass: entries at 16 and 24, each covering 8, move i
            // from 16 to 24 to 32.
            for (const Replace& r : replaced)
                if (r.at == i) {
                    out += r.lines;
                    i += r.covers;
                    done = true;
                }
            if (done) continue;
            out += "[0-255] byte " + std::to_string(i) + " = " + std::to_string(values[i]) + "\n";
            ++i;
        }
        // These two lines follow all 504 byte fields, which is what places the vendor id at byte
        // 504 and the device id at 506; fields have no explicit offset, so order alone decides it.
        out += "[0-65535] subsystem vendor ID = " + std::to_string(vendor) + "\n";
        out += "[0-65535] subsystem device ID = " + std::to_string(device) + "\n";
        return out + tail;
    }
};

// Byte i is seed + 7i modulo 256. With seed 3 the bytes run 3, 10, 17, reach 255 at byte 36 and
// wrap to 6 at byte 37. As 7 is odd, any 256 bytes in a row all differ, so a shifted or swapped
// field shows up.
Bytes pattern(std::uint8_t seed) {
    Bytes v(504);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

// The image a definition describes, checksum word at 508 included.
Bytes expected_image(const Definition& d) {
    // Built without the packer, so a test compares two separate derivations of the image. It knows
    // nothing of `replaced`; a case with replacements must patch the result and renew the checksum
    // itself.
    Bytes image(512, 0);
    std::copy(d.values.begin(), d.values.end(), image.begin());
    brenik::le::store16(image.data() + 504, d.vendor);
    brenik::le::store16(image.data() + 506, d.device);
    // The stored word is the negated sum of the words before it, so the whole image adds up to 0
    // in 32 bits: a sum of 0x10 gives 0xFFFFFFF0. The ids have to be in place first because they
    // are part of the sum.
    brenik::le::store32(image.data() + 508, 0u - tablestest::word_sum(image, 0, 508));
    return image;
}

// Stands for the NVRAM the adapter holds now. The packer gets it for the id comparison; its 0xC3
// filling is absent from the expected images, so current bytes leaking into the packed result
// would fail the comparison.
Bytes current_image(std::uint16_t vendor = kSubVendor, std::uint16_t device = kSubSystem) {
    Bytes image(512, 0xC3);
    brenik::le::store16(image.data() + 504, vendor);
    brenik::le::store16(image.data() + 506, device);
    return image;
}

std::string put(const std::string& name, const std::string& text) { return tablestest::put_file(name, text); }

json host_of(std::uint16_t device_id, famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard) {
    return famhost::config_table_description(device_id, kSubSystem, std::nullopt, std::nullopt, variant);
}

// A failed read is recorded as a test failure but does not stop the caller, which then goes on
// with whatever the zero-initialised buffer holds.
Bytes region_of(SDMDevice* port, std::uint32_t region) {
    Bytes bytes(512);
    EXPECT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, bytes.data(), 512, region), 0u);
    return bytes;
}

std::string hba(const SDMDevice* port) { return std::to_string(port->DeviceNumber); }
std::string failed_text(const SDMDevice* port) {
    return "Failed to update HBA parameters of selected HBA " + hba(port) + "!\n";
}

// ---- The packer --------------------------------------------------------

struct PackCase {
    const char* name;
    Definition def;
    Bytes current;
    // 1 makes the packer accept a definition whose ids differ from those in `current`; with 0 such
    // a definition is answered with status 5.
    int skip;
    // Value given to bUpdateGlobalNVRAM for the call. Set to 1 it lets a vendor id of 0 through
    // the check, which is refused when the flag is 0.
    int global_flag;
    std::uint32_t status;
};

TEST(FactoryPack, IdsChecksumAndCharacterFields) {
    Definition plain;
    plain.values = pattern(3);
    Definition foreign = plain;
    foreign.vendor = 0x1111;
    foreign.device = 0x2222;
    Definition vendor_zero = plain;
    vendor_zero.vendor = 0;
    Definition one_checksum = plain;
    // A single 16-bit checksum field at 510 still yields the full 32-bit checksum at 508: the
    // reserved field before it is overwritten, and the 77 in the file is ignored in favour of the
    // computed word.
    one_checksum.tail = "[0-65535] reserved = 0\n[0-65535] checksum = 77\n";
    Definition texts = plain;
    // Both fields are 8 bytes wide and replace eight byte lines each, so everything behind them
    // stays in place. The first value has 3 characters and the second has 8, which decides whether
    // the text is stored.
    texts.replaced = {{16, 8, "[\"8\"] short text = \"abc\"\n"}, {24, 8, "[\"8\"] whole text = \"ABCDEFGH\"\n"}};

    const PackCase cases[] = {
        {"ids not checked", foreign, current_image(), 1, 0, 0},
        {"ids checked", foreign, current_image(), 0, 0, 5},
        {"vendor 0 in a global update", vendor_zero, current_image(), 0, 1, 0},
        {"vendor 0 otherwise", vendor_zero, current_image(), 0, 0, 5},
        {"checksum split at 508 and 510", plain, current_image(), 0, 0, 0},
        {"one checksum field at 510", one_checksum, current_image(), 0, 0, 0},
        {"character fields", texts, current_image(), 0, 0, 0},
    };
    fvtest::on_host(host_of(0x8031), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        for (const PackCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = put("pack.dat", c.def.text());
            Bytes image(512, 0);
            // The flag is shared by the whole process, so it is set just before the call and put
            // back to 0 right after, before the next case or a `continue` can see it.
            bUpdateGlobalNVRAM = c.global_flag;
            EXPECT_EQ(FABWERKUpdateNvramBuffer(port, path.c_str(), image.data(), c.current.data(), 512, c.skip),
                      c.status);
            bUpdateGlobalNVRAM = 0;
            // For a refused definition the status is the whole contract here; what the packer left
            // in the image is not examined.
            if (c.status != 0) continue;
            Bytes want = expected_image(c.def);
            // The fixed offsets below belong to `texts`, the one case in this table with
            // replacements. Another case with replacements would need its own expected bytes.
            if (!c.def.replaced.empty()) {
                std::fill(want.begin() + 16, want.begin() + 24, 0);  // "abc" is not 8 characters
                const std::string whole = "ABCDEFGH";
                std::copy(whole.begin(), whole.end(), want.begin() + 24);
                // expected_image summed the pattern bytes at 16-31, which have just been changed,
                // so the checksum must be worked out again.
                brenik::le::store32(want.data() + 508, 0u - tablestest::word_sum(want, 0, 508));
            }
            EXPECT_EQ(image, want);
            EXPECT_EQ(tablestest::word_sum(image, 0, 512), 0u);
        }
    });
}

TEST(FactoryPack, RefusesBrokenDefinitions) {
    Definition plain;
    plain.values = pattern(9);
    // The first tail field ends at byte 510 and the 32-bit field would take bytes 510-513, two
    // more than the image has.
    Definition past_size = plain;  // a 32-bit field starting at byte 510
    past_size.tail = "[0-65535] checksum = 0\n[0-4294967295] checksum = 0\n";
    Definition checksum_at_0 = plain;
    // The 8-bit field called checksum takes the place of byte 0, and the tail no longer names a
    // checksum, so byte 0 is the one checksum position the packer can find.
    checksum_at_0.replaced = {{0, 1, "[0-255] checksum = 0\n"}};
    checksum_at_0.tail = "[0-65535] reserved = 0\n[0-65535] reserved = 0\n";
    Definition no_checksum = checksum_at_0;
    // Keeps the tail without a checksum but turns byte 0 back into a plain byte. Both this and the
    // checksum at byte 0 are answered with 15.
    no_checksum.replaced.clear();
    Definition serial7 = plain;
    // 7 bits plus 9 bits fill the two bytes replaced, so all later fields keep their places and
    // the odd width of the serial field is the one thing wrong with the definition.
    serial7.replaced = {{40, 2, "[0-127] serial number = 5\n[0-511] byte 41 = 3\n"}};
    Definition short_of_size = plain;
    // One 16-bit field in the tail instead of two leaves the fields at 510 bytes. Too few bytes
    // and too many get the same status, 13.
    short_of_size.tail = "[0-65535] checksum = 0\n";
    struct Refusal {
        const char* name;
        std::string text;
        std::uint32_t status;
    };
    const Refusal cases[] = {
        {"a field past the size", past_size.text(), 13},
        {"the checksum field at byte 0", checksum_at_0.text(), 15},
        {"no checksum field", no_checksum.text(), 15},
        {"a 7-bit serial field", serial7.text(), 15},
        {"fields short of the size", short_of_size.text(), 13},
        {"a file shorter than the image", "[0-255] byte 0 = 1\n", 6},
        {"a line longer than 4096 bytes", "[0-255] byte 0 = 1" + std::string(5000, ' ') + "\n" + plain.text(), 15},
        {"an empty value", "[0-255] byte 0 =\n" + plain.text(), 15},
    };
    fvtest::on_host(host_of(0x8031), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes current = current_image();
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = put("refused.dat", c.text);
            // A guard past the image catches any write beyond its size.
            Bytes image(512 + 16, 0);
            // The ids are not checked here (last argument 1), so each status comes from the broken
            // definition and not from an id mismatch.
            EXPECT_EQ(FABWERKUpdateNvramBuffer(port, path.c_str(), image.data(), current.data(), 512, 1), c.status);
            EXPECT_TRUE(std::all_of(image.begin() + 512, image.end(), [](std::uint8_t b) { return b == 0; }));
        }
        Bytes image(512, 0);
        const std::string fine = put("fine.dat", plain.text());
        // The definition is a good one, so 8 can come from the null port alone. The next call does
        // the reverse, a good port with a path that cannot be opened, and gets 1.
        EXPECT_EQ(FABWERKUpdateNvramBuffer(nullptr, fine.c_str(), image.data(), current.data(), 512, 1), 8u);
        EXPECT_EQ(FABWERKUpdateNvramBuffer(port, "/tmp/no-such-factory.dat", image.data(), current.data(), 512, 1), 1u);
    });
}

// ---- Carry-over, MAC helpers, checksum helper -----------------------------

TEST(FactoryCarryOver, FirmwareAreaOfThe4GbSubTypes) {
    fvtest::on_host(host_of(0x8031), [] {
        // The record is copied so that the device id can be changed per case while the library's
        // own record stays as discovered.
        SDMDevice live = *fvtest::port_of(1);
        Bytes current(512);
        // Setting bit 0 makes every current byte non-zero. The new image starts as zeros, so a
        // byte that was not carried over cannot pass for one that was.
        for (std::size_t i = 0; i < current.size(); ++i) current[i] = static_cast<std::uint8_t>(i | 1);
        struct Case {
            std::uint16_t device_id;
            bool keeps_476;
        };
        for (const Case c : {Case{0x5422, true}, Case{0x2422, false}}) {
            SCOPED_TRACE(c.device_id);
            SDMDevice port = live;
            port.DeviceChipProperty.DeviceID = c.device_id;
            Bytes image(512, 0);
            EXPECT_EQ(FABWERKPreserveNvramData(&port, image.data(), current.data()), 0u);
            // Carried over whole for both device ids: bytes 128-255, 384-399 and 488-502. Bytes
            // 476-479 depend on the device id, kept for 0x5422 and left at 0 for 0x2422.
            EXPECT_TRUE(std::equal(image.begin() + 128, image.begin() + 256, current.begin() + 128));
            EXPECT_TRUE(std::equal(image.begin() + 488, image.begin() + 503, current.begin() + 488));
            EXPECT_EQ(std::equal(image.begin() + 476, image.begin() + 480, current.begin() + 476), c.keeps_476);
            EXPECT_TRUE(std::equal(image.begin() + 384, image.begin() + 400, current.begin() + 384));
            // Of these two bytes just some bits belong to the port. Current byte 257 is 1, so its
            // top three bits give 0; current byte 259 is 3, so masking with 0x02 gives 2. Copying
            // the whole bytes would give 1 and 3.
            EXPECT_EQ(image[257], current[257] & 0xE0);
            EXPECT_EQ(image[259], current[259] & 0x02);
        }
    });
}

TEST(FactoryCarryOver, ENodeMacHelpers) {
    Bytes image(512, 0);
    EXPECT_EQ(FABWERKIsNvramENodeMACAddressZero(image.data()), 1u);
    // Byte 69 is the last of the six address bytes at 64-69, so a check that stopped one byte
    // short would still call the address zero.
    image[69] = 1;
    EXPECT_EQ(FABWERKIsNvramENodeMACAddressZero(image.data()), 0u);
    image[69] = 0;
    image[70] = 1;  // past the address
    EXPECT_EQ(FABWERKIsNvramENodeMACAddressZero(image.data()), 1u);
    const Mac mac = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(FABWERKUpdateNvramENodeMACAddressFromBoardCfgMACAdress(image.data(), mac.data()), 0u);
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), image.begin() + 64));
    // The neighbours on both sides must survive the copy: byte 63 is still 0 and byte 70 still
    // holds the 1 set above.
    EXPECT_EQ(image[63], 0);
    EXPECT_EQ(image[70], 1);
}

TEST(FactoryChecksum, BySize) {
    struct Case {
        std::uint32_t size;
        std::uint32_t answer;  // 0: the checksum the image then holds
    };
    // 256 bytes use a byte checksum at 255; 512 and 1024 use a 32-bit one at 508. For 300 the call
    // returns the value in the table and changes nothing.
    for (const Case c : {Case{256, 0}, Case{512, 0}, Case{1024, 0}, Case{300, 0x20000072}}) {
        SCOPED_TRACE(c.size);
        Bytes image(c.size);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
        const Bytes before = image;
        const std::uint32_t got = ComputeNVRAMDataChecksum(image.data(), c.size);
        if (c.answer != 0) {
            EXPECT_EQ(got, c.answer);
            EXPECT_EQ(image, before);
        } else if (c.size == 256) {
            std::uint8_t sum = 0;
            for (const std::uint8_t b : image) sum = static_cast<std::uint8_t>(sum + b);
            // All 256 bytes together add up to 0 modulo 256. The function returns the byte it
            // stored, and the 255 bytes before it are left alone.
            EXPECT_EQ(sum, 0);
            EXPECT_EQ(got, image[255]);
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + 255, before.begin()));
        } else {
            // The checksum covers the first 512 bytes even when 1024 are passed. The last
            // comparison in this branch proves the second half untouched; for 512 its range is
            // empty and it holds trivially.
            EXPECT_EQ(tablestest::word_sum(image, 0, 512), 0u);
            EXPECT_EQ(got, brenik::le::load32(image.data() + 508));
            EXPECT_TRUE(std::equal(image.begin() + 512, image.end(), before.begin() + 512)) << "only 512 bytes";
        }
    }
    EXPECT_EQ(ComputeNVRAMDataChecksum(nullptr, 512), 0u);
}

// ---- Region writes ---------------------------------------------------------

std::string marked_definition(std::uint8_t marker) {
    // The marker is also the pattern's seed and part of the file name, so files for different
    // markers coexist. The pattern alone would put marker + 52 at byte 300 (300 * 7 = 2100, which
    // is 52 modulo 256), hence the explicit assignment.
    Definition d;
    d.values = pattern(marker);
    d.values[kMarkerAt] = marker;
    return put("marked-" + std::to_string(marker) + ".dat", d.text());
}

struct RegionCase {
    const char* name;
    std::uint16_t device_id;
    famhost::ConfigTableVariant variant;
    // The host number is the PCI function plus 1 in these cases: host 1 is function 0, host 3 is
    // function 2.
    std::uint32_t host_no;
    std::uint32_t nvram_type;
    std::uint32_t family;
    std::uint32_t region;
    std::uint32_t other;  // a region the write must leave alone
};

TEST(FactoryRegion, ChosenByFamilyTypeAndFunction) {
    using V = famhost::ConfigTableVariant;
    // For the K4X, FCoE functions 0 and 2 both land in 0x15 and function 1 in 0x17, while FC on
    // function 0 uses 0x17. `other` is the region a wrong choice of function or type would hit.
    const RegionCase cases[] = {
        {"K4X FCoE, function 0", 0x8021, V::third_function, 1, 1, 2, 0x15, 0x17},
        {"K4X FCoE, function 1", 0x8021, V::third_function, 2, 1, 2, 0x17, 0x15},
        {"K4X FCoE, function 2", 0x8021, V::third_function, 3, 1, 2, 0x15, 0x17},
        {"K4X FC, function 0", 0x8021, V::third_function, 1, 0, 2, 0x17, 0x15},
        {"Wenna FC, function 1", 0x8031, V::standard, 2, 0, 3, 0x17, 0x15},
        {"Wenna FCoE, function 1", 0x8031, V::standard, 2, 1, 3, 0xAC, 0xAA},
        {"Drusa FC, function 1", 0x8044, V::standard, 2, 0, 6, 0xAA, 0xAC},
    };
    // Raised before each use, so the cases write 0x42 to 0x48. With a value of its own, no case
    // can pass on a marker left by an earlier one.
    std::uint8_t marker = 0x41;
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = host_of(c.device_id, c.variant);
        const std::string file = marked_definition(++marker);
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            std::uint32_t rc = 0xFFFF;
            const std::string said = fvtest::printed(
                [&] { rc = FABWERKUpdateNVRAMFromFileToHBAPort(port, file.c_str(), c.nvram_type, c.family); });
            EXPECT_EQ(rc, 0u);
            EXPECT_NE(said.find("Success\n"), std::string::npos) << said;
        });
        // The region is read by a process that did not do the write, so the check sees what the
        // adapter kept and not something remembered in memory.
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            const Bytes written = region_of(port, c.region);
            EXPECT_EQ(written[kMarkerAt], marker);
            EXPECT_EQ(tablestest::word_sum(written, 0, 512), 0u);
            EXPECT_NE(region_of(port, c.other)[kMarkerAt], marker) << "the other region as it was";
        });
    }
}

TEST(FactoryRegion, ForeignFamiliesAndPortsAreRefusedSilently) {
    fvtest::on_supported_host(host_of(0x8031), [] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        // A definition that would load without complaint, so each refusal below comes from the
        // port or the family code.
        const std::string file = marked_definition(0x20);
        const Bytes before = region_of(port, 0xAA);
        struct Case {
            const char* name;
            std::uint32_t (*update)(SDMDevice*, const char*, uint32_t, uint32_t);
            SDMDevice* port;
            std::uint32_t family;
            std::uint32_t status;
            std::string said;
        };
        // The answers differ by entry point: the K4X path gives 82 for a port it does not take and
        // for a null port, the others give 8. A null port is the one refusal that prints
        // something.
        const Case cases[] = {
            {"Wenna port, code 2", FABWERKUpdateNVRAMFromFileToHBAPort, port, 2, 82, ""},
            {"Wenna port, K4X update", FABWERKUpdateNVRAMFromFileToK4XHBAPort, port, 2, 82, ""},
            {"Wenna port, Drusa update", FABWERKUpdateNVRAMFromFileToDrusaHBAPort, port, 6, 8, ""},
            {"Wenna port, FC code 5", FABWERKUpdateNVRAMFromFileToHBAPort, port, 5, 8, ""},
            {"unknown code", FABWERKUpdateNVRAMFromFileToHBAPort, port, 4, 8, ""},
            {"no port", FABWERKUpdateNVRAMFromFileToHBAPort, nullptr, 3, 8, "Adapter not found!\n"},
            {"no port, K4X", FABWERKUpdateNVRAMFromFileToK4XHBAPort, nullptr, 2, 82, "Adapter not found!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t rc = 0;
            EXPECT_EQ(fvtest::printed([&] { rc = c.update(c.port, file.c_str(), 1, c.family); }), c.said);
            EXPECT_EQ(rc, c.status);
        }
        // Compared once after all the cases: none of the refused calls may have changed the region
        // that a Wenna FCoE update of this port would write.
        EXPECT_EQ(region_of(port, 0xAA), before);
    });
}

// FC ports go through the NVRAM file load, whose result and messages pass
// through; the pair of code and chip type and the FC NVRAM type are checked
// first. The tool does not enable this host's adapter, so the load refuses
// it with 7.
TEST(FactoryRegion, FcPortsReachTheFileLoad) {
    fvtest::on_host(host_of(0x2261), [&] {  // chip type 25
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const std::string file = marked_definition(0x71);
        struct Case {
            const char* name;
            std::uint32_t nvram_type;
            std::uint32_t family;
            std::uint32_t status;
            std::string said;
        };
        // The first three stop at the early checks with 8 and no output. The third differs from
        // the last in the NVRAM type alone, so it isolates that check; code 7 with type 0 gets
        // through and returns the load's own 7 and message.
        const Case cases[] = {
            {"code 9 is chip type 27", 0, 9, 8, ""},
            {"code 5 is chip type 12", 0, 5, 8, ""},
            {"the FCoE type", 1, 7, 8, ""},
            {"code 7", 0, 7, 7, "HBA Parameters update is not supported with selected HBA " + hba(port) + "!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t rc = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] {
                          rc = FABWERKUpdateNVRAMFromFileToHBAPort(port, file.c_str(), c.nvram_type, c.family);
                      }),
                      c.said);
            EXPECT_EQ(rc, c.status);
        }
    });
}

// ---- The ENode MAC ---------------------------------------------------------

json mac_host(std::uint16_t device_id, const std::string& nvram_mac, const std::string& board_mac,
              famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard) {
    json host = host_of(device_id, variant);
    json macs = json::array();
    // All entries get the same address, so the expected result does not depend on which entry the
    // update picks for the port.
    for (unsigned n = 0; n < BRDCFG_MAC_ENTRIES; ++n) macs.push_back(board_mac);
    host["adapters"][0]["flash"]["macs"] = std::move(macs);
    // The patch plants the address at byte 64 of the first function's NVRAM, the place the update
    // looks at. Without a patch that NVRAM is left as the description made it.
    if (!nvram_mac.empty())
        host["adapters"][0]["functions"][0]["nvram"] = {{"patch", json::array({{{"offset", 64}, {"hex", nvram_mac}}})}};
    return host;
}

TEST(FactoryENodeMac, TakenFromTheBoardOnlyWhenMissingAndKnown) {
    using V = famhost::ConfigTableVariant;
    struct Case {
        const char* name;
        std::string nvram_mac;  // hex planted at byte 64 of function 0's NVRAM
        std::string board_mac;
        V variant;
        Mac want;
    };
    // The file itself carries pattern bytes at 64 (0x33 + 448 is 0xF3 modulo 256), and no case
    // expects them: the address comes from the port's NVRAM, else from the board, else it stays
    // zero.
    const Case cases[] = {
        {"none in the image", "", "02:1e:6b:80:31:02", V::standard, {0x02, 0x1E, 0x6B, 0x80, 0x31, 0x02}},
        {"the image's own", "0a0b0c0d0e0f", "02:1e:6b:80:31:02", V::standard, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {"an all-zero board address", "", "00:00:00:00:00:00", V::standard, {0, 0, 0, 0, 0, 0}},
        {"an empty board region", "", "02:1e:6b:80:31:02", V::empty_board_config, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = mac_host(0x8031, c.nvram_mac, c.board_mac, c.variant);
        const std::string file = marked_definition(0x33);
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            std::uint32_t rc = 0xFFFF;
            fvtest::printed([&] { rc = FABWERKUpdateNVRAMFromFileToWennaHBAPort(port, file.c_str(), 1, 3); });
            EXPECT_EQ(rc, 0u);
        });
        fvtest::in_later_process(host, [&] {
            const Bytes written = region_of(fvtest::port_of(1), 0xAA);
            // Checked along with the address so that an all-zero result cannot come from a region
            // that was not written at all.
            EXPECT_EQ(written[kMarkerAt], 0x33);
            EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), written.begin() + 64));
        });
    }
}

// ---- Writer answers and refusals before the write ----------------------------

TEST(FactoryRegion, WriterAnswersAndUnreadableRegions) {
    const json host = host_of(0x8031);
    const std::string serial = famhost::config_table_serial(0x8031);
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const std::string file = marked_definition(0x51);
        const std::string model = tablestest::model_of(port);
        const std::string updating = "Updating FCoE NVRAM Data on HBA " + hba(port) + " (" + model + ")...\n";
        // The raw model is read up to its terminator or the end of the field, whichever comes
        // first, because the field may be filled to the last byte. The layout error prints this
        // form, the other messages the one from model_of.
        const std::string raw_model(port->DeviceNodeProperty.Model,
                                    strnlen(port->DeviceNodeProperty.Model, sizeof port->DeviceNodeProperty.Model));
        // Returns status and output as a pair so that each scenario below compares both at once.
        // The clock helper wraps the whole update.
        const auto run = [&] {
            std::uint32_t rc = 0xFFFF;
            std::string said;
            brenik::testing::seconds_with_clock([&] {
                said =
                    fvtest::printed([&] { rc = FABWERKUpdateNVRAMFromFileToWennaHBAPort(port, file.c_str(), 1, 3); });
            });
            return std::make_pair(rc, said);
        };

        sdregion::ex2().clear();
        // With this scripted answer from the region write the update still reports success, and
        // the region does hold the new marker.
        sdregion::ex2().script({tablestest::kNotActivated});
        EXPECT_EQ(run(), std::make_pair(0u, updating + "Success\n"));
        EXPECT_EQ(region_of(port, 0xAA)[kMarkerAt], 0x51);
        sdregion::ex2().clear();

        // The write is refused after the progress line was printed, so the output is that line
        // followed by the failure text.
        bksim::inject_region_status(serial, 0xAA, kCbWriteFlash, kDriverFailed, 1000);
        EXPECT_EQ(run(), std::make_pair(82u, updating + failed_text(port)));
        bksim::clear_injections();

        // The read comes before anything is written, so its failure gives 36 and no progress line.
        // The write injection had to be cleared first, and this one is cleared in turn before the
        // layout case.
        bksim::inject_region_status(serial, 0xAA, kCbReadFlash, kDriverFailed, 1000);
        EXPECT_EQ(run(), std::make_pair(36u, "Unable to retrieve firmware area data of this HBA " + hba(port) + " (" +
                                                 model + ")!\n"));
        bksim::clear_injections();

        // A switch shared by the process; it is turned off again below so that the last case runs
        // with the real layout.
        sdregion::empty_layout() = true;
        EXPECT_EQ(run(), std::make_pair(36u, "Unable to get option rom flash layout of HBA " + hba(port) + " (" +
                                                 raw_model + ")!\n"));
        sdregion::empty_layout() = false;

        // The comment line brings the file to 622 bytes, more than the 512 of the image, so it is
        // not turned away as too short. The packer then refuses it, and the update answers 82
        // whatever the packer's own status was.
        const std::string broken = put("broken.dat", "[0-255] checksum = 0\n" + std::string(600, ';') + "\n");
        std::uint32_t rc = 0;
        EXPECT_EQ(fvtest::printed([&] { rc = FABWERKUpdateNVRAMFromFileToWennaHBAPort(port, broken.c_str(), 1, 3); }),
                  failed_text(port));
        EXPECT_EQ(rc, 82u);
    });
}

// ---- All ports -------------------------------------------------------------

TEST(FactoryAllPorts, FilterFamilyCodesAndFiles) {
    const json host = host_of(0x8021);
    const std::string file = marked_definition(0x61);
    Bytes before15;
    Bytes before17;
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        before15 = region_of(port, 0x15);
        before17 = region_of(port, 0x17);
        struct Case {
            const char* name;
            std::string path;
            std::uint32_t family;
            std::uint32_t filter;
            std::uint32_t status;
            std::string said;
        };
        // A filter that matches no port, and codes 1 and 3 on this K4X host, count as success with
        // no output. Codes 9 and 4 are answered with 8 and a message, and an unreadable file with
        // 1.
        const Case cases[] = {
            {"a filter no port has", file, 2, 0x1234, 0, ""},
            {"code 9", file, 9, 0xFFFF, 8, "Option is unsupported with selected HBA!\n"},
            {"code 4", file, 4, 0xFFFF, 8, "Option is unsupported with selected HBA!\n"},
            {"code 1", file, 1, 0xFFFF, 0, ""},
            {"Wenna code on a K4X host", file, 3, 0xFFFF, 0, ""},
            {"no file", "/tmp/no-such-factory.dat", 2, 0xFFFF, 1,
             "Unable to open file '/tmp/no-such-factory.dat' for reading!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t rc = 0xFFFF;
            EXPECT_EQ(fvtest::printed(
                          [&] { rc = FABWERKUpdateNVRAMFromFileToAllHBAs(c.path.c_str(), 1, c.family, c.filter); }),
                      c.said);
            EXPECT_EQ(rc, c.status);
        }
        // All the cases above, the silent successes among them, must have left both regions alone.
        // The update that does write comes after this check.
        EXPECT_EQ(region_of(port, 0x15), before15);
        EXPECT_EQ(region_of(port, 0x17), before17);

        std::uint32_t rc = 0xFFFF;
        // The filter equals the subsystem id of this host's adapter, so here the walk finds ports
        // to update.
        fvtest::printed([&] { rc = FABWERKUpdateNVRAMFromFileToAllHBAs(file.c_str(), 1, 2, kSubSystem); });
        EXPECT_EQ(rc, 0u);
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        EXPECT_EQ(region_of(port, 0x15)[kMarkerAt], 0x61) << "the adapter's first port, its FCoE NVRAM";
    });
}

}  // namespace
