// The family presets. Versions follow one scheme so that none repeats:
// option-ROM images carry revision 0x0FNN (F the family's number, NN
// running through the family), components carry (family, kind, n) triples.
#include "flashfix/families.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/firmware.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace flashfix {
namespace {

// Collects a preset region by region. Table records and component bytes go into two separate
// vectors, and only the shared index ties them together: regions[i] describes components[i].
// region_index and ilt_image both rely on that pairing.
struct Builder {
    FamilyPreset p;

    // The order of the calls is the order of the records in the table and of the bytes in the
    // image. Offset and length aren't set here, as ilt_image works them out from the component
    // sizes. A chip revision of 0 is the default for regions not tied to one revision.
    void add(std::uint16_t code, std::array<std::uint8_t, 3> version, Bytes data, std::uint16_t chip_revision = 0,
             std::uint16_t card_type = kPresetCardType) {
        IltRegion r = ilt_region(code, card_type, chip_revision);
        r.version = version;
        p.table.regions.push_back(r);
        p.components.push_back(std::move(data));
    }
};

using Version = std::array<std::uint8_t, 3>;

// A component spec carrying version `v` (major, minor, sub).
template <typename Spec>
Spec versioned(Spec s, Version v) {
    // The spec arrives by value, so the caller's copy keeps its own version.
    s.major = v[0];
    s.minor = v[1];
    s.sub = v[2];
    return s;
}

// The chip support mask ends up in the big-endian word at byte 32 of the firmware header, and the
// version in the words at bytes 16, 20 and 24.
Bytes risc(std::uint32_t chip_support, Version v) {
    FirmwareHeaderSpec h = versioned(FirmwareHeaderSpec{}, v);
    h.chip_support = chip_support;
    return risc_component(h);
}

Bytes header36(const Header36Spec& s, Version v) { return header36_component(versioned(s, v)); }

// A length of 0 keeps the length the spec came with, as K4X does; converged_generic passes
// explicit lengths instead.
Bytes trailer(const TrailerSpec& s, Version v, std::size_t length) {
    TrailerSpec t = versioned(s, v);
    if (length != 0) t.length = length;
    return trailer_component(t);
}

Bytes nic_fw(Version v) { return nic_firmware(versioned(NicFirmwareSpec{}, v)); }

// A 120-byte firmware header (with some code after it) whose version words
// are `v`: the management-processor firmware and soft ROM of the newer
// families carry it.
Bytes firmware_header_component(Version v) {
    // The resize comes after the header is built, so the 0x77 filler occupies only the bytes
    // behind it. pelko_full_preset changes one of those filler bytes to tell two copies apart.
    Bytes b = firmware_header(versioned(FirmwareHeaderSpec{}, v));
    b.resize(256, 0x77);
    return b;
}

// Needs the device and subsystem ids already in the preset, so family_preset calls it last. The
// neighbour card differs from the adapter by one in the subsystem device: for Dervaan the adapter
// is 0x0241 and the neighbour 0x0242.
void card_lists(FamilyPreset& p) {
    const CardEntry adapter{0x1E6B, p.device_id, p.subsystem_vendor, p.subsystem_device};
    const CardEntry other{0x1E6B, p.device_id, p.subsystem_vendor, static_cast<std::uint16_t>(p.subsystem_device + 1)};
    // In the list for card type 0 the adapter stands second, so a search has to pass an entry that
    // doesn't match it. List 0x0004 leaves the adapter out, and the preset card type's list holds
    // it alone.
    p.table.lists = {CardList{0, {other, adapter}, std::nullopt}, CardList{0x0004, {other}, std::nullopt},
                     CardList{kPresetCardType, {adapter}, std::nullopt}};
}

// The family number leads both the image version and ffv, so K4X gets 2, 0x21, 0x22 and 2, 0x31,
// 0x32, 0x33. The remaining bytes are distinct from one another, which makes a field read from the
// wrong place show up. The table version set here is replaced in library_preset.
void header(FamilyPreset& p, std::uint8_t family_number) {
    p.table.image_version = {family_number, 0x21, 0x22};
    p.table.build_month = 10;
    p.table.build_day = 23;
    p.table.build_year = 2026;
    p.table.ffv = {family_number, 0x31, 0x32, 0x33};
    p.table.act_comp_level = 0x41;
    p.table.version = 5;
}

// The braces fill family, device id, subsystem vendor and device, and chip revision, then leave
// the table and the component list empty for add to fill.
FamilyPreset dervaan() {
    Builder b{{Family::Dervaan, 0x8001, kPresetSubsystemVendor, 0x0241, 0, {}, {}}};
    b.add(0x2E, {1, 0, 1}, boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8000, 0x0101, true));
    // The chain above has two images and takes revisions 0x0101 and 0x0102, so this one starts at
    // 0x0103. A chain added or lengthened here has to move the later starts along by its number of
    // images.
    b.add(0x07, {1, 0, 2},
          boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8001, 0x0103, true));
    // The triple is written twice, once for the table record and once inside the component, and
    // the two have to be changed together.
    b.add(0x41, {1, 3, 7}, mpi_config(versioned(MpiConfigSpec{}, {1, 3, 7})));
    b.add(0x40, {1, 4, 1}, header36(mpi_firmware_spec(), {1, 4, 1}));
    b.add(0x45, {1, 5, 1}, header36(edc_firmware_spec(), {1, 5, 1}));
    b.add(0x01, {1, 6, 1}, risc(8, {1, 6, 1}));
    header(b.p, 1);
    return b.p;
}

// The revision goes only into the preset's own chip revision; the regions and their bytes are the
// same whichever value is passed. With 0x54 the firmware in region 0x74 belongs to the adapter,
// with 0x58 the one in region 0x97.
FamilyPreset k4x(std::uint16_t revision) {
    Builder b{{Family::K4X, 0x8021, kPresetSubsystemVendor, 0x0242, revision, {}, {}}};
    b.add(0x2E, {2, 0, 1}, boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8020, 0x0201, true));
    b.add(0x07, {2, 0, 2},
          boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8021, 0x0203, true));
    b.add(0x4F, {2, 0, 3}, boot_chain({ImageKind::Pxe, ImageKind::Efi}, 0x8022, 0x0206, true));
    b.add(0x70, {2, 1, 1}, trailer(crbinit_spec(), {2, 1, 1}, 0));
    b.add(0x72, {2, 2, 1}, trailer(bootloader_spec(), {2, 2, 1}, 0));
    b.add(0x73, {2, 3, 1}, trailer(varnick_spec(), {2, 3, 1}, 0));
    // Firmware of both chip revisions; the adapter's decides which is checked.
    b.add(0x74, {2, 4, 1}, nic_fw({2, 4, 1}), 0x54);
    b.add(0x97, {2, 4, 2}, nic_fw({2, 4, 2}), 0x58);
    b.add(0x71, {2, 5, 1}, component(64, 0x50));
    // The VPD region fits every chip revision.
    b.add(0x81, {2, 6, 1}, component(64, 0x58), 0x58);
    header(b.p, 2);
    return b.p;
}

// Wenna and Drusa share their component kinds; the boot code differs.
void converged_generic(Builder& b, std::uint8_t f) {
    b.add(0x70, {f, 1, 1}, trailer(crbinit_spec(), {f, 1, 1}, 1024));
    b.add(0x72, {f, 2, 1}, trailer(bootloader_spec(), {f, 2, 1}, 2048));
    b.add(0x73, {f, 3, 1}, trailer(varnick_spec(), {f, 3, 1}, 2048));
    b.add(0x97, {f, 4, 1}, nic_fw({f, 4, 1}));
    b.add(0x01, {f, 5, 1}, risc(0x20, {f, 5, 1}));
    b.add(0xA4, {f, 5, 2}, risc(0x10, {f, 5, 2}));
    // Minor numbers 6 and 7 are left free here because Drusa uses them for the two regions it adds
    // after this call.
    b.add(0x81, {f, 8, 1}, component(64, 0x60));
}

// The chain in region 0x07 carries device 0x2031, while the adapter's own id 0x8031 is in region
// 0xA2. Region 0x4F is tied to chip revision 0x02, the same as the preset's, so a change of one
// needs a change of the other.
FamilyPreset wenna() {
    Builder b{{Family::Wenna, 0x8031, kPresetSubsystemVendor, 0x0243, 0x02, {}, {}}};
    b.add(0x07, {3, 0, 1}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x2031, 0x0301));
    b.add(0x2E, {3, 0, 2}, boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8030, 0x0304));
    b.add(0xA2, {3, 0, 3}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8031, 0x0306));
    b.add(0x4F, {3, 0, 4}, boot_chain({ImageKind::Pxe, ImageKind::Efi}, 0x8032, 0x0309), 0x02);
    converged_generic(b, 3);
    header(b.p, 3);
    return b.p;
}

// Region 0xA2 carries the adapter's own device id here; library_preset swaps in a chain for
// another id with the same starting revision. Region 0x4F is tied to revision 0x03, the preset's
// own.
FamilyPreset drusa() {
    Builder b{{Family::Drusa, 0x8044, kPresetSubsystemVendor, 0x0244, 0x03, {}, {}}};
    b.add(0x2E, {4, 0, 1}, boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8040, 0x0401));
    b.add(0xA2, {4, 0, 2}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8044, 0x0403));
    b.add(0x4F, {4, 0, 3}, boot_chain({ImageKind::Pxe, ImageKind::Efi}, 0x8042, 0x0406), 0x03);
    converged_generic(b, 4);
    b.add(0xA3, {4, 6, 1}, component(64, 0x40));
    b.add(0xB1, {4, 7, 1}, component(64, 0x48));
    header(b.p, 4);
    return b.p;
}

// Here region 0xD1 alone is tied to a chip revision, 0x01, which matches the preset's.
// pelko_full_preset starts from this set, looks up regions 0xD3 and 0x07 by code and would break
// if either were dropped.
FamilyPreset pelko() {
    Builder b{{Family::Pelko, 0x2071, kPresetSubsystemVendor, 0x0245, 0x01, {}, {}}};
    b.add(0x9E, {5, 0, 1}, component(512, 0x10));
    b.add(0x07, {5, 0, 2}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x2071, 0x0501));
    b.add(0xD3, {5, 1, 1}, firmware_header_component({5, 1, 1}));
    // The version sits at bytes 76 to 79, build first: 9, 1, 2, 5. Major, minor and sub repeat the
    // triple of the table record.
    b.add(0xD1, {5, 2, 1}, version_bytes_component(128, 76, 5, 2, 1, 9), 0x01);
    b.add(0xD2, {5, 3, 1}, version_bytes_component(128, 76, 5, 3, 1, 9));
    b.add(0x66, {5, 4, 1}, component(128, 0x20));
    b.add(0x01, {5, 5, 1}, risc(0x40, {5, 5, 1}));
    header(b.p, 5);
    return b.p;
}

// The components built from version bytes take build numbers 1 to 6, one each, so they stay
// distinct in that byte too. The plain bodies of regions 0x13, 0xBA and 0xCF are placeholders that
// vint_full_preset replaces with summed tables.
FamilyPreset vint() {
    Builder b{{Family::Vint, 0x2281, kPresetSubsystemVendor, 0x0246, 0x02, {}, {}}};
    b.add(0x01, {6, 0, 1}, risc(0x20, {6, 0, 1}));
    b.add(0x07, {6, 0, 2}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x2281, 0x0601));
    // Same image kinds and device id as region 0x07; only the revisions, from 0x0611 on, tell the
    // two chains apart.
    b.add(0x11, {6, 0, 3}, boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x2281, 0x0611));
    b.add(0x13, {6, 1, 1}, version_bytes_component(64, 4, 6, 1, 1, 1));
    b.add(0xBA, {6, 2, 1}, version_bytes_component(64, 4, 6, 2, 1, 2));
    b.add(0xCF, {6, 3, 1}, version_bytes_component(64, 4, 6, 3, 1, 3), 0x02);
    b.add(0x9E, {6, 4, 1}, vint_signature_region(versioned(VintSignatureSpec{}, {6, 4, 1})));
    b.add(0xD1, {6, 5, 1}, version_bytes_component(128, 76, 6, 5, 1, 4));
    b.add(0xD2, {6, 6, 1}, version_bytes_component(128, 76, 6, 6, 1, 5));
    b.add(0xD3, {6, 7, 1}, firmware_header_component({6, 7, 1}));
    // Codes from here on don't fit in one byte, so a reader that keeps only the low half would
    // take 0x101 for 0x01, which this preset also holds.
    b.add(0x101, {6, 8, 1}, firmware_header_component({6, 8, 1}));
    b.add(0x102, {6, 9, 1}, version_bytes_component(64, 4, 6, 9, 1, 6));
    b.add(0x103, {6, 10, 1}, component(64, 0x30));
    header(b.p, 6);
    return b.p;
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run. A value outside the
// enumeration falls through the switch to "unknown".
std::string_view family_name(Family f) {
    switch (f) {
    case Family::Dervaan: return "Dervaan";
    case Family::K4X: return "K4X";
    case Family::Wenna: return "Wenna";
    case Family::Drusa: return "Drusa";
    case Family::Pelko: return "Pelko";
    case Family::Vint: return "Vint";
    }
    return "unknown";
}

// Only K4X looks at the chip revision, where 0 stands for 0x54; the other families ignore the
// argument and keep the revision fixed in their builder.
FamilyPreset family_preset(Family f, std::uint16_t chip_revision) {
    FamilyPreset p;
    switch (f) {
    case Family::Dervaan: p = dervaan(); break;
    case Family::K4X: p = k4x(chip_revision == 0 ? 0x54 : chip_revision); break;
    case Family::Wenna: p = wenna(); break;
    case Family::Drusa: p = drusa(); break;
    case Family::Pelko: p = pelko(); break;
    case Family::Vint: p = vint(); break;
    }
    card_lists(p);
    return p;
}

// Maps an adapter's device id to the related id used in the library's card list. For Drusa this is
// 0x8041, not the id one below. Ids without a case, such as Pelko's 0x2071, come back unchanged.
std::uint16_t family_sibling(std::uint16_t device_id) {
    switch (device_id) {
    case 0x8001: return 0x8000;
    case 0x8021: return 0x8020;
    case 0x8031: return 0x8030;
    case 0x8044: return 0x8041;
    default: return device_id;
    }
}

// Takes the ordinary preset and replaces its table version and card lists. The lists change order:
// the preset card type comes first, now with the neighbour ahead of the adapter, and type 0 comes
// last.
FamilyPreset library_preset(Family f, std::uint16_t chip_revision, std::uint16_t table_version) {
    FamilyPreset p = family_preset(f, chip_revision);
    p.table.version = table_version;
    const CardEntry adapter{0x1E6B, p.device_id, p.subsystem_vendor, p.subsystem_device};
    const CardEntry other{0x1E6B, p.device_id, p.subsystem_vendor, static_cast<std::uint16_t>(p.subsystem_device + 1)};
    // Names the sibling device with both subsystem ids at 0xFFFF instead of a particular card; for
    // Dervaan that is device 0x8000.
    const CardEntry any_of_family{0x1E6B, family_sibling(p.device_id), 0xFFFF, 0xFFFF};
    p.table.lists = {CardList{kPresetCardType, {other, adapter}, std::nullopt}, CardList{0x0004, {other}, std::nullopt},
                     CardList{0, {any_of_family}, std::nullopt}};
    if (f == Family::Drusa) {
        // The library checks the Drusa FCoE boot code as device 0x8041's.
        const std::size_t i = region_index(p, 0xA2);
        // Only the bytes change. The record keeps its version, and a different size would do no
        // harm because ilt_image measures the components when it builds the image.
        p.components[i] = boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8041, 0x0403);
    }
    return p;
}

// ilt_image fills offsets and lengths in its own copy of the table, so the preset's records stay
// without them. To find a component in the result, read the entry from the image.
Bytes family_image(const FamilyPreset& p) { return ilt_image(p.table, p.components); }

// Gives the first match, and the index serves for components as well as regions. An absent code
// yields the largest size_t, which the callers in this file don't test for because they ask for
// codes their preset is known to hold.
std::size_t region_index(const FamilyPreset& p, std::uint16_t code) {
    for (std::size_t i = 0; i < p.table.regions.size(); ++i)
        if (p.table.regions[i].code == code) return i;
    return std::numeric_limits<std::size_t>::max();
}

// Writes the version backwards into a counting pattern, lowest address first: build, sub, minor,
// major. With a length of 64 and a position of 4, version 6, 1, 1 and build 1 become the bytes 1,
// 1, 1, 6 at 4 to 7. Position 60 is the last that fits; 61 throws.
Bytes version_bytes_component(std::size_t length, std::size_t at, std::uint8_t major, std::uint8_t minor,
                              std::uint8_t sub, std::uint8_t build) {
    if (at + 4 > length) throw std::out_of_range("version bytes past the component");
    Bytes b = component(length, 0x80);
    b[at + 3] = major;
    b[at + 2] = minor;
    b[at + 1] = sub;
    b[at] = build;
    return b;
}

// Builds the x86 image by hand because its body is patched, then joins it to a chain of the other
// two. A size of 0 keeps the default for FCode and EFI, but the BIOS size is taken as given and
// has to yield at least 0x400 bytes.
Bytes pelko_boot_code(std::uint16_t device_id, std::uint8_t fill, PelkoBootSizes sizes) {
    ChainImageSpec bios = chain_spec(ImageKind::StandardBios, device_id, false, 0x0501);
    bios.units = sizes.bios;
    Bytes x86 = chain_image(bios);
    put_text(x86, 0x200, "MEYDQ ");
    // The text takes six bytes, 0x200 to 0x205, so the fill starts at 0x206 and stops before
    // 0x400.
    std::fill(x86.begin() + 0x206, x86.begin() + 0x400, fill);
    // Has to follow the text and the fill, since both change bytes that the checksum covers.
    set_bios_checksum(x86, 0, Sum::Right);
    ChainImageSpec fcode = chain_spec(ImageKind::FCode, device_id, false, 0x0502);
    ChainImageSpec efi = chain_spec(ImageKind::Efi, device_id, true, 0x0503);
    if (sizes.fcode != 0) fcode.units = sizes.fcode;
    if (sizes.efi != 0) efi.units = sizes.efi;
    return concat({x86, chain({fcode, efi})});
}

// Adds region 0xE1 as a near copy of 0xD3 and gives region 0x07 the patched boot code.
FamilyPreset pelko_full_preset() {
    FamilyPreset p = family_preset(Family::Pelko);
    const std::size_t mpi = region_index(p, 0xD3);
    // A copy, not a reference: the insert below may move the vector's storage.
    IltRegion ext = p.table.regions[mpi];
    ext.code = 0xE1;
    ext.version = {5, 1, 2};
    Bytes ext_fw = p.components[mpi];
    // Byte 200 lies in the filler behind the 120-byte header, so the two firmware bodies differ
    // without a change to the header.
    ext_fw.at(200) = 0xE1;
    // Both inserts use the same position, which keeps records and components paired. Indexes found
    // earlier are stale for whatever lies behind it, so region 0x07 is looked up afresh below.
    p.table.regions.insert(p.table.regions.begin() + static_cast<std::ptrdiff_t>(mpi + 1), ext);
    p.components.insert(p.components.begin() + static_cast<std::ptrdiff_t>(mpi + 1), ext_fw);
    p.components[region_index(p, 0x07)] = pelko_boot_code(p.device_id);
    return p;
}

// Writes the head of a table whose body is already in the buffer; bytes no field covers stay as
// they were. The offsets are relative to the table's start, with the sum at 8 and the length, in
// 32-bit words, at 12.
void put_payload_table(Bytes& b, std::size_t at, const PayloadTableSpec& s) {
    put32(b, at, s.signature);
    // The version is stored last part first, so 6, 3, 1, 3 becomes the bytes 3, 1, 3, 6.
    for (std::size_t i = 0; i < 4; ++i) put8(b, at + 4 + i, s.version[3 - i]);
    put32(b, at + 12, s.length_words);
    put16(b, at + 16, s.subsystem_vendor);
    put16(b, at + 18, s.subsystem_device);
    if (s.names_twice) {
        // The second copy has the device before the vendor, the reverse of the pair at 16 and 18.
        put16(b, at + kVintDuvSubsystemAgainAt, s.subsystem_device);
        put16(b, at + kVintDuvSubsystemAgainAt + 2, s.subsystem_vendor);
    }
    // Comes last because the sum covers the fields above and the body; a later change inside the
    // table would leave it stale.
    set_sum32(b, at, s.length_words, at + 8, s.sum);
}

// Lays two tables end to end. The first runs from 0 up to kVintSerdesAt, which gives its length in
// words, and the second starts there, so writing it doesn't disturb the first sum.
Bytes vint_fc_board_config(const VintFcBoardConfigSpec& s) {
    Bytes b = component(s.size, s.fill);
    put8(b, kFbcPollTimeAt, s.settings.poll_time);
    put8(b, kFbcPollEnableAt, s.settings.poll_enable);
    for (std::size_t p = 0; p < 4; ++p) {
        // The port settings lie inside a summed table and therefore go in before put_payload_table
        // runs.
        put8(b, kFbcPortAt + kFbcPortStride * p, s.settings.bbcr[p]);
        put8(b, kFbcPortAt + kFbcPortStride * p + kFbcPortFlagsStep, s.settings.port_flags[p]);
    }
    put_payload_table(b, 0,
                      {kVintFcBoardConfigSignature, s.version, static_cast<std::uint32_t>(kVintSerdesAt / 4),
                       s.subsystem_vendor, s.subsystem_device, false, Sum::Right});
    put_payload_table(b, kVintSerdesAt,
                      {kVintFcSerdesSignature, s.serdes_version, s.serdes_words, s.subsystem_vendor, s.subsystem_device,
                       false, Sum::Right});
    return b;
}

// Replaces three component bodies and leaves their records alone, so the versions written for
// regions 0x13 and 0xCF repeat those in vint(). The new sizes reach the table through ilt_image.
FamilyPreset vint_full_preset() {
    FamilyPreset p = family_preset(Family::Vint);
    const std::uint16_t vendor = p.subsystem_vendor;
    const std::uint16_t device = p.subsystem_device;

    Bytes preload = component(0x140, 0x13);
    // The table covers 0x100 bytes, or 64 words, of a 0x140-byte component; the last 64 bytes lie
    // outside the sum.
    put_payload_table(preload, 0, {kVintPreloadSignature, {6, 1, 1, 1}, 0x100 / 4, vendor, device, false, Sum::Right});
    p.components[region_index(p, 0x13)] = std::move(preload);

    VintFcBoardConfigSpec fbc;
    fbc.subsystem_vendor = vendor;
    fbc.subsystem_device = device;
    // Each port gets its own bbcr value, so settings read from the wrong port can be told apart.
    fbc.settings = {0x3C, 0x01, {0x0E, 0x0F, 0x10, 0x11}, {0x02, 0x00, 0x02, 0x00}};
    p.components[region_index(p, 0xBA)] = vint_fc_board_config(fbc);

    Bytes duv = component(0x200, 0xCF);
    put_payload_table(duv, 0,
                      {kVintDuvBoardConfigSignature, {6, 3, 1, 3}, 0x180 / 4, vendor, device, true, Sum::Right});
    p.components[region_index(p, 0xCF)] = std::move(duv);
    return p;
}

}  // namespace flashfix
