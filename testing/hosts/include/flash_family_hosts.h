// Adapters of the flash update families for the update engine's tests: one
// adapter per family, holding the regions its updater reads or writes, each
// at its own place with contents from the flash image fixture builder, the
// rest of the flash erased. A test writes through the library and reads the
// flash back (bksim::flash_read) by the places listed here.
#pragma once

#include "bk_test_host.h"

#include <nlohmann/json_fwd.hpp>

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/vpd.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace famhost {

using bktest::json;
using flashfix::Bytes;

// One region of a family adapter: its code and where the flash keeps it.
struct Place {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
};

std::string hex_of(const Bytes& bytes);

// A region change of the description: `contents` at the region's start.
json contents_of(std::uint32_t code, const Bytes& contents);
json added_region(const Place& p, const Bytes& contents);
// A region change of the description with contents a generator makes
// ("erased", an image-status record).
json region_change(std::uint32_t code, json contents);
json erased_region(std::uint32_t code);
// The change that drops a region from the adapter's layout.
json removed_region(std::uint32_t code);
// The region changes of a host's adapter, for a test to add to or edit.
json& described_regions(json& host, std::size_t adapter = 0);

// A VPD image of `size` bytes with the keywords of `fields`, its "RV" byte
// making the byte sum from the start through it 0.
Bytes summed_vpd(std::string_view id, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::size_t size = 0x200);

// A boot chain for `device_id` whose x86 image holds a chip-defaults block
// ("MEYDQ " at 0x200, then `fill`) and the subsystem ID `svid` of an
// adapter's own, its checksum right.
Bytes boot_code_with_defaults(std::uint16_t device_id, std::uint8_t fill, std::uint16_t svid);

// One PCI function on `bus` per host number, each with that one physical
// port and the settings of `extra` (a chip revision).
json port_functions(int bus, const std::vector<std::uint32_t>& hosts);
json port_functions(int bus, const std::vector<std::uint32_t>& hosts, const json& extra);

// An adapter named by the subsystem IDs its family's image preset names its
// card by, its flash described by `regions`.
json family_adapter(const std::string& serial, std::uint16_t device_id, json functions, json regions,
                    std::uint16_t subsystem_vendor, std::uint16_t subsystem_device);

// What the adapters hold before an update: a boot chain for their chip
// (revisions from 0x0100), RISC firmware, and on the EDC board the EDC PHY
// firmware.
Bytes current_boot_code(std::uint16_t device_id);
Bytes current_firmware(const std::string& digits);
inline Bytes current_edc_firmware() { return flashfix::header36_component(flashfix::edc_firmware_spec()); }

// ---- family 1: FC multiboot region update ------------------------------------

// The 8 Gb FC adapter (group FG-E): its defaults and the boot code with
// firmware region 0x05 in the flash's free last 512 KiB.
inline constexpr std::uint16_t kFamily1Device = 0x2532;
inline constexpr std::uint16_t kEdcBoardSubsystem = 0x0176;
inline constexpr Place kFgeBootCode{0x07, 0x000000, 0x40000};
inline constexpr Place kFgeFirmware{0x01, 0x080000, 0x40000};
inline constexpr Place kFgeEdc{0x12, 0x0C0000, 0x20000};
inline constexpr Place kFgeBootCodeWithFirmware{0x05, 0x180000, 0x80000};
// Regions of FG-E no multiboot update writes.
const std::vector<Place>& fge_untouched();

// A family-1 adapter with one port per host number; `edc_board` makes it the
// board whose updates also write the EDC region 0x12.
json family1_adapter(const std::string& serial, const std::vector<std::uint32_t>& hosts, bool edc_board = false);

// ---- the FG-L adapters of chip types 8 to 11 -----------------------------------

// Their chip types' PCI device IDs; the flash has no layout table and keeps
// its regions at the places the library assumes.
inline constexpr std::uint16_t kFglDevices[] = {0x5422, 0x5432, 0x2422, 0x2432};
inline constexpr Place kFglBootCode{0x07, 0x000000, 0x40000};
inline constexpr Place kFglFirmware{0x01, 0x080000, 0x80000};
inline constexpr Place kFglWhole{0xFF, 0x000000, 0x100000};
const std::vector<Place>& fgl_untouched_by_single_regions();

inline std::string digits_of(std::uint16_t device_id) { return flashfix::hex_digits(device_id).substr(0, 2); }

json fgl_adapter(const std::string& serial, std::uint16_t device_id, const std::vector<std::uint32_t>& hosts);

// ---- family 13: the dual-image FG-Q adapters -------------------------------------

// The two image sets' regions besides the group's defaults (0x07 and 0x01 of
// set 1, 0x02 of set 2, 0xD1, 0xD3, 0x95, 0x96 and FC VPD 0x14, 0x16, 0xD4,
// 0xD6 at the places the simulator's layout gives them), each at a place of
// its own in the 8 MiB flash; 0x1C is the flash layout table itself.
inline constexpr std::uint16_t kFamily13Device = 0x2261;
inline constexpr std::uint16_t kFamily13PelkoDevice = 0x2071;
inline constexpr Place kF13BootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF13BootCode2{0x09, 0x080000, 0x40000};
inline constexpr Place kF13Signature{0x9E, 0x0E0000, 0x1000};
inline constexpr Place kF13Signature2{0x9F, 0x0E1000, 0x1000};
inline constexpr Place kF13MemoBlock{0xDF, 0x0F0000, 0x1000};
inline constexpr Place kF13FwPreload{0x13, 0x100000, 0x10000};
inline constexpr Place kF13FcBoardConfig{0xBA, 0x110000, 0x10000};
inline constexpr Place kF13DuvBoardConfig{0xCF, 0x120000, 0x10000};
inline constexpr Place kF13Vpd[] = {
    {0x14, 0x180000, 0x200}, {0x16, 0x180400, 0x200}, {0xD4, 0x180800, 0x200}, {0xD6, 0x180C00, 0x200}};
inline constexpr Place kF13Vpd2[] = {
    {0x50, 0x182000, 0x200}, {0x52, 0x182400, 0x200}, {0xD8, 0x182800, 0x200}, {0xDA, 0x182C00, 0x200}};
inline constexpr Place kF13PrimaryStatus{0x95, 0x1E0000, 0x1000};
inline constexpr Place kF13SecondaryStatus{0x96, 0x1F0000, 0x1000};
inline constexpr Place kF13Firmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF13Mpi{0xD3, 0x300000, 0x10000};
inline constexpr Place kF13Duv{0xD1, 0x310000, 0x10000};
inline constexpr Place kF13ExtMpi{0xE1, 0x340000, 0x10000};
inline constexpr Place kF13ExtMpi2{0xE5, 0x350000, 0x10000};
inline constexpr Place kF13TrunkingDuv{0x66, 0x360000, 0x10000};
inline constexpr Place kF13TrunkingDuv2{0x67, 0x370000, 0x10000};
inline constexpr Place kF13DuvSoftRom{0xD2, 0x380000, 0x10000};
inline constexpr Place kF13LayoutTable{0x1C, 0x3F1000, 0x1000};
inline constexpr Place kF13Firmware2{0x02, 0x500000, 0x100000};

// How an image-status record stands in its region.
enum class RecordForm { Valid, BadChecksum, BadSignature, Erased, Garbage };

struct StatusRecord {
    int mask = 1;
    int generation = 1;
    RecordForm form = RecordForm::Valid;
};

json status_contents(const StatusRecord& r);

// The FC VPD the family's adapters carry: the simulator's keywords with the
// multi-boot keywords "RM" (6 characters) and "VV" (11), "RV" making the
// byte sum through it 0, in 512 bytes.
Bytes family13_vpd(const std::string& serial);

struct Family13Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t device_id = kFamily13Device;
    StatusRecord primary{1, 1};
    StatusRecord secondary{0, 0};
};

// A region the description adds with a generator's contents, or erased.
json generated_region(const Place& p, const std::string& generator);

// The regions of a family-13 adapter: the image sets' copies with what an
// older image left in them, and the two image-status records as asked.
json family13_regions(const Family13Spec& s);

// A family-13 adapter with one port per host number, named as the Pelko
// image preset names its card (subsystem IDs, chip revision).
json family13_adapter(const Family13Spec& s);

// Every region of a family-13 adapter the description places.
const std::vector<Place>& family13_places();

// ---- family 14: the dual-image FG-D (Vint) adapters -------------------------------

// Both copies of every region of the Vint image sets, each at a place of its
// own in the 8 MiB flash. The group's defaults place 0x07, 0x01, 0x02, 0xD3,
// 0xF0, 0xD1, 0xF1, 0x95, 0x96, 0x125 and 0x126 (listed here with their
// places); the description adds the rest. 0x1C is the flash layout table
// itself (at 0x11000 on this group).
inline constexpr std::uint16_t kFamily14Device = 0x2281;
inline constexpr Place kF14LayoutTable{0x1C, 0x011000, 0x1000};
inline constexpr Place kF14BootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF14BootCode2{0x09, 0x080000, 0x40000};
inline constexpr Place kF14Signature{0x9E, 0x0E0000, 0x1000};
inline constexpr Place kF14Signature2{0x9F, 0x0E1000, 0x1000};
inline constexpr Place kF14MemoBlock{0xDF, 0x0F0000, 0x1000};
inline constexpr Place kF14MemoBlock2{0x124, 0x0F1000, 0x1000};
inline constexpr Place kF14FwPreload{0x13, 0x100000, 0x10000};
inline constexpr Place kF14FcBoardConfig{0xBA, 0x110000, 0x10000};
inline constexpr Place kF14DuvBoardConfig{0xCF, 0x120000, 0x10000};
inline constexpr Place kF14FwPreload2{0x107, 0x140000, 0x10000};
inline constexpr Place kF14FcBoardConfig2{0x10B, 0x150000, 0x10000};
inline constexpr Place kF14DuvBoardConfig2{0x106, 0x160000, 0x10000};
inline constexpr Place kF14PrimaryStatus{0x95, 0x1E0000, 0x1000};
inline constexpr Place kF14PrimaryAuxStatus{0x125, 0x1E1000, 0x1000};
inline constexpr Place kF14SecondaryStatus{0x96, 0x1F0000, 0x1000};
inline constexpr Place kF14SecondaryAuxStatus{0x126, 0x1F1000, 0x1000};
inline constexpr Place kF14Firmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF14Mpi{0xD3, 0x300000, 0x10000};
inline constexpr Place kF14Duv{0xD1, 0x310000, 0x10000};
inline constexpr Place kF14Mpi2{0xF0, 0x320000, 0x10000};
inline constexpr Place kF14Duv2{0xF1, 0x330000, 0x10000};
inline constexpr Place kF14DuvSoftRom{0xD2, 0x340000, 0x10000};
inline constexpr Place kF14DuvSoftRom2{0x105, 0x350000, 0x10000};
inline constexpr Place kF14MpiSoftRom{0x101, 0x360000, 0x10000};
inline constexpr Place kF14MpiSoftRom2{0x108, 0x370000, 0x10000};
inline constexpr Place kF14PcieSerdes{0x102, 0x380000, 0x10000};
inline constexpr Place kF14PcieSerdes2{0x109, 0x390000, 0x10000};
inline constexpr Place kF14FcSoftRom{0x103, 0x3A0000, 0x10000};
inline constexpr Place kF14FcSoftRom2{0x10A, 0x3B0000, 0x10000};
inline constexpr Place kF14Firmware2{0x02, 0x500000, 0x100000};
inline constexpr Place kF14BootCodeExp{0x11, 0x600000, 0x40000};
inline constexpr Place kF14BootCodeExp2{0x0A, 0x640000, 0x40000};

// An auxiliary image-status record: which configuration components (bit 0
// the FC board config) run from their second copy when this record is the
// active one.
struct AuxRecord {
    int mask = 1;
    int generation = 1;
    int components = 0;
    RecordForm form = RecordForm::Valid;
};

json aux_status_contents(const AuxRecord& r);

// The states the family's tests start from: which set runs and which copy
// of the FC board config is named active.
enum class Family14State {
    Set1Board1,  // as the group's defaults
    Set2Board1,  // set 2 runs; the auxiliary records still name copy 1 (0xBA)
    Set1Board2,  // set 1 runs; the auxiliary records name copy 2 (0x10B)
    Erased,      // all four records erased
};

struct Family14Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t device_id = kFamily14Device;
    StatusRecord primary{1, 1};
    StatusRecord secondary{0, 0};
    AuxRecord primary_aux{1, 1, 0};
    AuxRecord secondary_aux{0, 0, 0};
    // The layout lists no copy of the FC board config that runs.
    bool without_running_board_config = false;
    // The board settings of the FC board config copies 0xBA and 0x10B;
    // every byte differs between the two and from the image's.
    flashfix::VintBoardSettings board_config[2] = {
        {0x21, 0x01, {0x31, 0x32, 0x33, 0x34}, {0x02, 0x00, 0x00, 0x02}},
        {0x45, 0x00, {0x51, 0x52, 0x53, 0x54}, {0x00, 0x02, 0x02, 0x00}},
    };
};

Family14Spec family14_spec(std::string serial, std::vector<std::uint32_t> hosts,
                           Family14State state = Family14State::Set1Board1);

// The copy (1 or 2) of the FC board config the records name active, as the
// driver derives it: the one active auxiliary record's bit 0; without one,
// copy 2 when the image records' masks are equal and the secondary's
// generation is higher, else 1. An invalid record counts as mask 0,
// generation 0.
int family14_board_config_copy(const Family14Spec& s);

// What an older image left in a payload table region of the adapter.
Bytes family14_payload(std::uint32_t signature, std::array<std::uint8_t, 4> version, std::size_t size,
                       std::uint8_t fill, bool names_twice);

Bytes family14_board_config(const Family14Spec& s, int copy);

// The regions of a family-14 adapter the description adds or changes: both
// image sets' copies with what an older image left in them, and the four
// records as asked.
json family14_regions(const Family14Spec& s);

// A family-14 adapter with one port per host number, named as the Vint
// image preset names its card (subsystem IDs, chip revision).
json family14_adapter(const Family14Spec& s);

// Every region of a family-14 adapter with a place (the FC board config
// copies included, whether or not the layout lists them).
const std::vector<Place>& family14_places();

}  // namespace famhost
