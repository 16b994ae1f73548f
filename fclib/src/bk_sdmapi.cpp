// SD queries of one opened port: adapter, port, driver and firmware
// properties, discovered ports and targets, and the port database; with the
// driver wrappers of the callbacks they use.
#include "bk_api.h"
#include "bk_err.h"
#include "bk_flash.h"
#include "bk_scm_records.h"
#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Driver wrappers

namespace {

// The loop-identifier to AL_PA assignment of an arbitrated loop, loop ids 0
// to 126.
constexpr std::array<std::uint8_t, 127> kAlpaTable{
    0xEF, 0xE8, 0xE4, 0xE2, 0xE1, 0xE0, 0xDC, 0xDA, 0xD9, 0xD6, 0xD5, 0xD4, 0xD3, 0xD2, 0xD1, 0xCE, 0xCD, 0xCC, 0xCB,
    0xCA, 0xC9, 0xC7, 0xC6, 0xC5, 0xC3, 0xBC, 0xBA, 0xB9, 0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0xAE, 0xAD, 0xAC, 0xAB,
    0xAA, 0xA9, 0xA7, 0xA6, 0xA5, 0xA3, 0x9F, 0x9E, 0x9D, 0x9B, 0x98, 0x97, 0x90, 0x8F, 0x88, 0x84, 0x82, 0x81, 0x80,
    0x7C, 0x7A, 0x79, 0x76, 0x75, 0x74, 0x73, 0x72, 0x71, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x67, 0x66, 0x65, 0x63,
    0x5C, 0x5A, 0x59, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x4E, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x47, 0x46, 0x45, 0x43,
    0x3C, 0x3A, 0x39, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x2E, 0x2D, 0x2C, 0x2B, 0x2A, 0x29, 0x27, 0x26, 0x25, 0x23,
    0x1F, 0x1E, 0x1D, 0x1B, 0x18, 0x17, 0x10, 0x0F, 0x08, 0x04, 0x02, 0x01, 0x00};

// Checks the table while compiling. Strictly falling values rule out duplicates and swapped
// entries, and the fixed ends catch a lost one: if a value were dropped, the array would be filled
// up with a zero, the last two entries would both be 0x00 and the order test would fail.
constexpr bool alpa_table_descends() {
    for (std::size_t i = 1; i < kAlpaTable.size(); ++i)
        if (kAlpaTable[i] >= kAlpaTable[i - 1]) return false;
    // The order test alone would accept a table shifted or started at the wrong value, so the
    // first and the last two entries are pinned as well.
    return kAlpaTable[0] == 0xEF && kAlpaTable[125] == 0x01 && kAlpaTable[126] == 0x00;
}
static_assert(alpa_table_descends());

}  // namespace

// The range test comes before the index, so a loop id above kMaxLoopId never reads past the table.
// Loop id 0 gives 0xEF and 125 gives 0x01. A result of 0 is ambiguous, since it stands both for
// loop id 126 and for an id out of range; callers that care must test the id themselves.
std::uint8_t bk::alpa_of_loop_id(std::uint16_t loop_id) { return loop_id <= kMaxLoopId ? kAlpaTable[loop_id] : 0; }

namespace {

// A loop device reported with only its loop id gets its AL_PA. `id` is the
// three bytes domain, area, AL_PA.
void fill_in_alpa(std::uint8_t* id, std::uint16_t loop_id) {
    // All three bytes must be zero, so an address the driver did report is never overwritten. With
    // 00 00 00 and loop id 2 the result is 00 00 E4; with an id out of range the address stays
    // zero.
    if (loop_id <= bk::kMaxLoopId && id[0] == 0 && id[1] == 0 && id[2] == 0) id[2] = bk::alpa_of_loop_id(loop_id);
}

// Tested in the `type` of discovered ports and targets and in the ControlFlags of port database
// entries. When the bit is set, the address is kept as reported, even if it is all zero.
constexpr std::uint16_t kFabricDevice = 0x8;

}  // namespace

// The wrappers share one pattern: call_driver gets the record type of the callback, a callable
// that fills the inputs and another that copies the answer out. This one also corrects the answer,
// so callers should read the node through it and not from the raw record.
std::uint32_t bkfcapi_query_hbanode(const bk_priv_db* pdb, bk::bk_hba_node* node) {
    return bk::call_driver<bk::bk_hba_node_cb>(
        pdb, "bkfcapi_query_hbanode", bk::no_inputs, [&](const bk::bk_hba_node_cb& r) {
            *node = r.node;
            // The view gets an explicit length because the text lies in a fixed-size field; the
            // search must not depend on a terminator.
            const std::string_view version(node->driver_version, bk::text_length(node->driver_version));
            // A driver version containing "vm" makes any adapter that is not a virtual port count
            // as one port, whatever number the driver gave. This has to follow the copy above,
            // which would otherwise restore the driver's number.
            if (version.find("vm") != std::string_view::npos && node->interface_type != bk::kInterfaceVirtual)
                node->port_count = 1;
        });
}

// Passing success_or_short widens the set of statuses that count as an answer. A caller has to
// judge the returned status with the same predicate; comparing with kDrvOk would reject answers
// this wrapper accepts.
std::uint32_t bkfcapi_query_hbaport(const bk_priv_db* pdb, bk::bk_hba_port* port) {
    return bk::call_driver<bk::bk_hba_port_cb>(
        pdb, "bkfcapi_query_hbaport", bk::no_inputs, [&](const bk::bk_hba_port_cb& r) { *port = r.port; },
        bk::success_or_short);
}

std::uint32_t bkfcapi_query_hbachip(const bk_priv_db* pdb, bk::bk_hba_chip* chip) {
    return bk::call_driver<bk::bk_hba_chip_cb>(pdb, "bkfcapi_query_hbachip", bk::no_inputs,
                                               [&](const bk::bk_hba_chip_cb& r) { *chip = r.chip; });
}

// Accepts the same wider set of statuses as bkfcapi_query_hbaport, unlike the node and chip
// queries, which leave the acceptance test at its default.
std::uint32_t bkfcapi_query_hbaport_ex(const bk_priv_db* pdb, bk::bk_hba_port_ex* port) {
    return bk::call_driver<bk::bk_hba_port_ex_cb>(
        pdb, "bkfcapi_query_hbaport_ex", bk::no_inputs, [&](const bk::bk_hba_port_ex_cb& r) { *port = r.port; },
        bk::success_or_short);
}

std::uint32_t bkfcapi_query_hbanode_ex(const bk_priv_db* pdb, bk::bk_hba_node_ex* node) {
    return bk::call_driver<bk::bk_hba_node_ex_cb>(pdb, "bkfcapi_query_hbanode_ex", bk::no_inputs,
                                                  [&](const bk::bk_hba_node_ex_cb& r) { *node = r.node; });
}

std::uint32_t bkfcapi_query_driver(const bk_priv_db* pdb, bk::bk_query_driver_data* drv) {
    return bk::call_driver<bk::bk_query_driver_cb>(pdb, "bkfcapi_query_driver", bk::no_inputs,
                                                   [&](const bk::bk_query_driver_cb& r) { *drv = r.query_driver; });
}

std::uint32_t bkfcapi_query_fw(const bk_priv_db* pdb, bk::bk_query_fw_data* fw) {
    return bk::call_driver<bk::bk_query_fw_cb>(pdb, "bkfcapi_query_fw", bk::no_inputs,
                                               [&](const bk::bk_query_fw_cb& r) { *fw = r.query_fw; });
}

std::uint32_t bkfcapi_query_discport(const bk_priv_db* pdb, std::uint16_t disc_port_idx,
                                     bk::bk_disc_port_op_data* out) {
    // The port's index travels to the driver in `inst`, set before the call; the record's
    // remaining inputs are left alone.
    return bk::call_driver<bk::bk_disc_port_op_cb>(
        pdb, "bkfcapi_query_discport", [disc_port_idx](bk::bk_disc_port_op_cb& r) { r.inst = disc_port_idx; },
        [&](const bk::bk_disc_port_op_cb& r) {
            *out = r.disc_port;
            // Byte 0 of `id` is not part of the address: domain, area and AL_PA are bytes 1 to 3,
            // which is why the pointer starts at id[1]. Done here, the repair reaches each user of
            // the wrapper.
            if ((out->type & kFabricDevice) == 0) fill_in_alpa(&out->id[1], out->loop_id);
        },
        bk::success_or_short);
}

// Works like bkfcapi_query_discport but is indexed by target number. A successful status does not
// prove that the target exists: SDGetDiscTargetProperty still has to look at the low bits of the
// returned state.
std::uint32_t bkfcapi_query_disctgt(const bk_priv_db* pdb, std::uint16_t disc_tgt_id, bk::bk_disc_target_op_data* out) {
    return bk::call_driver<bk::bk_disc_target_op_cb>(
        pdb, "bkfcapi_query_disctgt", [disc_tgt_id](bk::bk_disc_target_op_cb& r) { r.inst = disc_tgt_id; },
        [&](const bk::bk_disc_target_op_cb& r) {
            *out = r.disc_target;
            if ((out->type & kFabricDevice) == 0) fill_in_alpa(&out->id[1], out->loop_id);
            bk_trace(bk::kDbgInfo, "bkfcapi_query_disctgt", ": LUN count=", out->lun_count, 10);
        },
        bk::success_or_short);
}

// The type argument is ignored, so passing null for it is fine. A null `out` is accepted too: the
// callback is still made and its status returned, but the data is dropped.
std::uint32_t bkfcapi_get_port_summary(const bk_priv_db* pdb, std::uint32_t* /*pdb_type*/,
                                       bk::bk_get_port_summary_data* out) {
    return bk::call_driver<bk::bk_get_port_summary_cb>(pdb, "bkfcapi_get_port_summary", bk::no_inputs,
                                                       [&](const bk::bk_get_port_summary_cb& r) {
                                                           if (out != nullptr) std::memcpy(out, &r.data, sizeof r.data);
                                                       });
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

// Copies at most `N` bytes of a driver text, up to its end, and zero-fills
// the rest of the field.
template <std::size_t N, std::size_t M>
void copy_field(char (&dst)[N], const char (&src)[M]) {
    // With the target field no longer than the source, even a full copy of N bytes stays inside
    // `src`.
    static_assert(N <= M);
    // A text that fills the field is cut without a terminator: with N = 4, "8.08.1" becomes the
    // four characters "8.08" and nothing follows. Readers of such a field must bound their search
    // by its size.
    const std::size_t n = std::min(N, bk::text_length(src));
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

// Entry points that read hw_info call this first and answer SD_ERR_NOT_SUPPORTED when it is null.
bool has_function_record(const bk_priv_db& pdb) { return pdb.hw_info != nullptr; }

// Repeats the null test because the port and target property calls get here without
// has_function_record; a port without hw_info simply counts as outside the set.
bool in_congestion_set(const bk_priv_db& pdb) {
    return pdb.hw_info != nullptr && bk::is_congestion_device(pdb.hw_info->device_id);
}

// Translates the driver's speed bits into the API's speed mask. The tests run from the widest
// pattern down and the first match wins, so their order matters: 0x76 contains all three patterns
// and gives 0xE0.
std::uint8_t supported_speed(const bk_priv_db& pdb, std::uint32_t driver_value) {
    if (bkfcapi_is_new_speed_defs(&pdb) == 0) return static_cast<std::uint8_t>(driver_value & 0xff);
    // True only if each bit of the pattern is set; bits outside it don't matter. The test for 0x10
    // further down is an exact comparison instead, so 0x18 passes it by and gives 0x1A from its
    // 0x08 bit.
    const auto all = [driver_value](std::uint32_t bits) { return (driver_value & bits) == bits; };
    if (all(0x64)) return 0xE0;
    if (all(0x32)) return 0x70;
    if (all(0x16)) return 0x38;
    if (driver_value == 0x10) return 0x04;
    if (driver_value & 0x08) return 0x1A;
    if (driver_value & 0x04) return 0x0B;
    if (driver_value & 0x02) return 0x03;
    return static_cast<std::uint8_t>(driver_value & 1);
}

// Shifts the driver's states 0, 1 and 2 to 1, 2 and 3. An unknown state is reported as 2, the same
// code as driver state 1, so a caller can't tell those two apart.
std::uint8_t port_state_code(std::uint16_t driver_state) {
    switch (driver_state) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 2;
    }
}

bool has_feature(const bk_priv_db& pdb, std::uint32_t bit) { return (bk::features_of(pdb) & bit) != 0; }

// The congestion fields of a port: a failing read is only traced, and the
// fields then come from the zeroed record.
void fill_port_congestion(const bk_priv_db& pdb, std::uint32_t handle, DEVICEPORTPROPERTY& out) {
    constexpr const char* fn = "SDGetHbaDevicePortProperty";
    // Leaves the congestion fields of `out` untouched, so outside the set the caller sees its own
    // earlier values there.
    if (!in_congestion_set(pdb)) return;
    // The two feature tests are independent. A port with both bits makes both driver calls, and
    // the second version writes last, so its value stays in any field that both set.
    if (has_feature(pdb, bk::kFeatureScm)) {
        bk::bk_scm_port scm{};
        if (const auto st = bkfcapi_get_port_scm(&pdb, &scm); !bk::success_or_short(st))
            bk_trace_handle(bk::kDbgError, fn, handle, "): get port scm failed, status=", st, 16);
        // Runs after a failed read as well, which is why the record above has to start zeroed.
        bk::scm::fill_port_property(out, scm);
    }
    if (has_feature(pdb, bk::kFeatureScmV2)) {
        bk::bk_scm_port_v2 scm{};
        if (const auto st = bkfcapi_get_port_scm_v2(&pdb, &scm); !bk::success_or_short(st))
            bk_trace_handle(bk::kDbgError, fn, handle, "): get port scm v2 failed, status=", st, 16);
        bk::scm::fill_port_property(out, scm);
    }
}

// The congestion fields of a remote port, by its port WWN; as for a port.
void fill_target_congestion(const bk_priv_db& pdb, std::uint32_t handle, const std::uint8_t (&wwpn)[8],
                            DISCTARGETPROPERTY& out) {
    constexpr const char* fn = "SDGetDiscTargetProperty";
    if (!in_congestion_set(pdb)) return;
    if (has_feature(pdb, bk::kFeatureScm)) {
        bk::bk_scm_target scm{};
        // The WWN is an input that tells the driver which remote port is meant, so it must be in
        // place before the call. The second version uses a record of its own and needs it again.
        std::memcpy(scm.wwpn, wwpn, sizeof scm.wwpn);
        if (const auto st = bkfcapi_get_target_scm(&pdb, &scm); !bk::success_or_short(st))
            bk_trace_handle(bk::kDbgError, fn, handle, "): tgt scm failed, status=", st, 16);
        bk::scm::fill_target_property(out, scm);
    }
    if (has_feature(pdb, bk::kFeatureScmV2)) {
        bk::bk_scm_target_v2 scm{};
        std::memcpy(scm.wwpn, wwpn, sizeof scm.wwpn);
        if (const auto st = bkfcapi_get_target_scm_v2(&pdb, &scm); !bk::success_or_short(st))
            bk_trace_handle(bk::kDbgError, fn, handle, "): tgt scm v2 failed, status=", st, 16);
        bk::scm::fill_target_property(out, scm);
    }
}

}  // namespace

// Makes no driver call of its own: the values come from the hw_info attached to the opened port,
// so they are as old as that record.
extern "C" SDStatusCode SDGetHbaDeviceChipProperty(int Device, CHIPPROPERTY* pChipProperty) {
    constexpr const char* fn = "SDGetHbaDeviceChipProperty";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& pdb, std::uint32_t) -> SDStatusCode {
                              // Tested before the pointer, so a port without hw_info answers
                              // SD_ERR_NOT_SUPPORTED even when the caller passes null.
                              if (!has_function_record(*pdb.get())) return SD_ERR_NOT_SUPPORTED;
                              if (pChipProperty == nullptr) return SD_ERR_INVALID_PARAMETER;
                              const bk_hw_info& hw = *pdb->hw_info;
                              CHIPPROPERTY& c = *pChipProperty;
                              c.VendorID = hw.vendor_id;
                              c.DeviceID = hw.device_id;
                              c.SubVendorID = hw.sub_vendor_id;
                              c.SubSystemID = hw.sub_system_id;
                              c.PciBusNumber = hw.pci_bus_num;
                              // Packs device and function into one number, with the function in
                              // the low three bits: device 3, function 1 gives 3 * 8 + 1 = 25.
                              c.PciSlotNumber = static_cast<SD_UINT16>(hw.pci_dev_num * 8 + hw.pci_func_num);
                              // No values are available for these fields. They are cleared so that
                              // a caller does not read leftovers from its own buffer as addresses.
                              c.IoAddress = c.IoAddressLength = c.MemoryAddress = c.MemoryAddressLength = 0;
                              c.InterruptLevel = 0;
                              std::ranges::fill(c.OutMbx, SD_UINT16{0});
                              c.ChipType = hw.chip_revision;
                              c.DomainNr = hw.pci_domain_num;
                              c.PcieLinkCap = hw.pcie_link_cap;
                              c.PcieLinkStat = hw.pcie_link_stat;
                              c.PortNumber = hw.port_num;
                              return SD_ERR_NONE;
                          });
}

namespace {

// Needs a non-null hw_info, which the caller has checked, because the serial number is read from
// it. The flash versions in `node` must be final by now, since the validity bits below are derived
// from them.
void fill_node(const bk_priv_db& pdb, const bk::bk_hba_node& node, DEVICENODEPROPERTY& out) {
    // Taken from the opened port and not from the driver's node answer.
    std::memcpy(out.WWN, pdb.wwnn, sizeof out.WWN);
    copy_field(out.Manufacturer, node.manufacturer);
    copy_field(out.Model, node.model);
    // copy_field may fill the field to its last byte, so the model gets a terminator here at the
    // cost of that last character. The other texts are left without this guarantee.
    out.Model[sizeof out.Model - 1] = '\0';
    copy_field(out.SerialNumber, pdb.hw_info->serial_num);
    copy_field(out.DriverVersion, node.driver_version);
    copy_field(out.FirmwareVersion, node.running_fw_version);
    copy_field(out.OptionRomVersion, node.running_bootcode_version);
    // A physical interface is one port by definition here. Other interface types pass on the count
    // from bkfcapi_query_hbanode, which may itself have set it to 1.
    out.NumberOfPorts = node.interface_type == bk::kInterfacePhysical ? 1 : node.port_count;
    out.InterfaceType = node.interface_type;
    out.DriverAttributes = 0;
    out.FirmwareAttributes = 0;
    std::memcpy(out.BIFwVersion, node.flash_fw_version, 4);
    std::memcpy(out.BIEfiVersion, node.flash_efi_version, 4);
    std::memcpy(out.BIFCodeVersion, node.flash_fcode_version, 4);

    const std::string_view bootcode(node.running_bootcode_version, bk::text_length(node.running_bootcode_version));
    // Validity bits are only ever added in this function. BIValid has to be zero in the caller's
    // structure beforehand, or bits from an earlier use would remain set.
    if (bootcode.find("0.00") == std::string_view::npos) out.BIValid |= SD_BIVALID_BOOTCODE;
    const auto any = [](const std::uint8_t* b, std::size_t n) {
        return std::any_of(b, b + n, [](auto x) { return x != 0; });
    };
    if (any(node.flash_fw_version, 4)) out.BIValid |= SD_BIVALID_FLASH_FW;
    // Fewer bytes are tested than were copied: two for EFI and three for FCode. EFI bytes 00 00 05
    // 00 are therefore handed out but not marked valid.
    if (any(node.flash_efi_version, 2)) out.BIValid |= SD_BIVALID_FLASH_EFI;
    if (any(node.flash_fcode_version, 3)) out.BIValid |= SD_BIVALID_FLASH_FCODE;
}

}  // namespace

// Gathers the node from up to three sources in a fixed order: the driver's node record, the flash
// for adapters whose driver doesn't report it, and the extended record for the congestion set. An
// error from the last step comes after the caller's structure has been partly written, so its
// contents count only with SD_ERR_NONE.
extern "C" SDStatusCode SDGetHbaDeviceNodeProperty(int Device, DEVICENODEPROPERTY* phba_node_user) {
    constexpr const char* fn = "SDGetHbaDeviceNodeProperty";
    return bk::port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            if (!has_function_record(*pdb.get())) return SD_ERR_NOT_SUPPORTED;
            if (phba_node_user == nullptr) return SD_ERR_INVALID_PARAMETER;
            // make_unique zeroes the record, so version fields that nobody fills read as zero and
            // earn no validity bit.
            auto node = std::make_unique<bk::bk_hba_node>();
            if (const auto st = bkfcapi_query_hbanode(pdb.get(), node.get()); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, "): query hba node failed, status=", st);
            // These adapters' driver does not report what their flash holds; a
            // virtual port reads its physical port's flash.
            if (bk::reads_flash_versions(pdb->hw_info->device_id))
                bkfcapi_read_flash_versions(pdb->parent != nullptr ? pdb->parent : pdb.get(), node.get());
            // Has to come after the flash read above, which puts its versions into the same node
            // record that is copied here.
            fill_node(*pdb.get(), *node, *phba_node_user);
            if (in_congestion_set(*pdb.get())) {
                bk::bk_hba_node_ex ex{};
                if (const auto st = bkfcapi_query_hbanode_ex(pdb.get(), &ex); st != bk::kDrvOk)
                    return bk::driver_failed(fn, handle, "): query hba node ex failed, status=", st);
                std::memcpy(phba_node_user->MpiFwVersion, ex.mpi_version, 4);
                std::memcpy(phba_node_user->DuvFwVersion, ex.duv_version, 4);
                // The versions from the driver just above are those of the running firmware; these
                // two come from flash and go straight into the caller's fields.
                bkfcapi_get_flash_mpi_duv_versions(pdb.get(), phba_node_user->BIMpiFwVersion,
                                                   phba_node_user->BIDuvFwVersion);
                const auto any = [](const SD_UINT8(&v)[4]) {
                    return std::any_of(v, v + 4, [](auto b) { return b != 0; });
                };
                // fill_node has already set its bits, so these are added with OR. An all-zero
                // version leaves its bit as it was.
                if (any(phba_node_user->BIMpiFwVersion)) phba_node_user->BIValid |= SD_BIVALID_FLASH_MPI;
                if (any(phba_node_user->BIDuvFwVersion)) phba_node_user->BIValid |= SD_BIVALID_FLASH_DUV;
            }
            return SD_ERR_NONE;
        });
}

namespace {

// Writes PortType and ConnectionMode only for driver values it knows. For any other value the
// caller's content stays, so a structure zeroed beforehand lets the caller recognise an unknown
// type or mode.
void fill_port(const bk_priv_db& pdb, const bk::bk_hba_port& port, DEVICEPORTPROPERTY& out) {
    std::memcpy(out.WWN, port.wwpn, sizeof out.WWN);
    // Byte 0 of the driver's port id is skipped; the address itself begins at byte 1.
    std::memcpy(out.PortID, &port.port_id[1], sizeof out.PortID);
    if (port.port_type == 1 || port.port_type == 2) out.PortType = static_cast<SD_UINT8>(port.port_type);
    out.PortState = port_state_code(port.port_state);
    // Folds four topology values into two modes: 1 and 4 become mode 2, while 2 and 8 become mode
    // 1.
    if (port.topology == 1 || port.topology == 4) out.ConnectionMode = 2;
    if (port.topology == 2 || port.topology == 8) out.ConnectionMode = 1;
    out.DiscPortCount = port.disc_port_cnt;
    out.DiscTargetCount = port.disc_tgt_cnt;
    out.PortSpeed = port.port_speed;
    out.LinkState2 = port.link_state2;
    out.LinkState3 = port.link_state3;
    out.SupportedSpeed = supported_speed(pdb, port.port_supported_speed);
}

}  // namespace

// The port number is ignored because the handle already selects the port. The basic and the
// extended query must both succeed, and a failure of the second leaves the structure partly
// written.
extern "C" SDStatusCode SDGetHbaDevicePortProperty(int Device, SD_UINT16 /*hba_port_num*/,
                                                   DEVICEPORTPROPERTY* phba_port_user) {
    constexpr const char* fn = "SDGetHbaDevicePortProperty";
    return bk::port_entry(fn, Device, SD_ERR_INVALID_HANDLE,
                          [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
                              if (phba_port_user == nullptr) return SD_ERR_INVALID_PARAMETER;
                              bk::bk_hba_port port{};
                              // Uses the wrapper's own predicate, so a short answer is processed
                              // and not reported as a failure.
                              if (const auto st = bkfcapi_query_hbaport(pdb.get(), &port); !bk::success_or_short(st))
                                  return bk::driver_failed(fn, handle, "): query hba port failed, status=", st);
                              fill_port(*pdb.get(), port, *phba_port_user);
                              bk::bk_hba_port_ex ex{};
                              if (const auto st = bkfcapi_query_hbaport_ex(pdb.get(), &ex); !bk::success_or_short(st))
                                  return bk::driver_failed(fn, handle, "): query hba port ex failed, status=", st);
                              phba_port_user->LinkState1 = ex.link_state1;
                              phba_port_user->LinkState6 = ex.link_state6;
                              // Comes last and returns nothing: trouble with the congestion data
                              // never turns the port query into an error.
                              fill_port_congestion(*pdb.get(), handle, *phba_port_user);
                              return SD_ERR_NONE;
                          });
}

// Does not require hw_info, unlike the chip, node and firmware queries, because everything here
// comes from the driver's answer.
extern "C" SDStatusCode SDGetHbaDeviceDriverProperty(int Device, DRIVERPROPERTY* pDriverProperty) {
    constexpr const char* fn = "SDGetHbaDeviceDriverProperty";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
                              if (pDriverProperty == nullptr) return SD_ERR_INVALID_PARAMETER;
                              bk::bk_query_driver_data drv{};
                              if (const auto st = bkfcapi_query_driver(pdb.get(), &drv); st != bk::kDrvOk)
                                  return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
                              DRIVERPROPERTY& d = *pDriverProperty;
                              copy_field(d.Version, drv.Version);
                              // The string is built for the log alone, so the test saves the
                              // allocation when tracing is off.
                              if (bk_trace_on(bk::kDbgInfo)) {
                                  // strnlen is needed because a version as long as the field has
                                  // no terminator.
                                  const std::string version(d.Version, strnlen(d.Version, sizeof d.Version));
                                  bk_trace(bk::kDbgInfo, fn, (": driverprop version=" + version).c_str());
                              }
                              d.NumberOfBus = drv.NumOfBus;
                              d.TargetsPerBus = drv.TargetsPerBus;
                              d.LunsPerTarget = drv.LunsPerTarget;
                              d.MaximumTransferLen = drv.MaxTransferLen;
                              d.MaximumDataSegments = drv.MaxDataSegments;
                              d.DmaBitAddresses = drv.DmaBitAddresses;
                              d.IoMapType = drv.IoMapType;
                              d.Attributes = drv.Attrib;
                              std::memcpy(d.InternalFlags, drv.InternalFlags, sizeof d.InternalFlags);
                              return SD_ERR_NONE;
                          });
}

// Joins two sources: the version comes from a fresh driver query, the attributes from the hw_info
// of the opened port.
extern "C" SDStatusCode SDGetHbaDeviceFirmwareProperty(int Device, FIRMWAREPROPERTY* pFWProperty) {
    constexpr const char* fn = "SDGetHbaDeviceFirmwareProperty";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
                              if (!has_function_record(*pdb.get())) return SD_ERR_NOT_SUPPORTED;
                              if (pFWProperty == nullptr) return SD_ERR_INVALID_PARAMETER;
                              bk::bk_query_fw_data fw{};
                              if (const auto st = bkfcapi_query_fw(pdb.get(), &fw); st != bk::kDrvOk)
                                  return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
                              std::memcpy(pFWProperty->Version, fw.Version, 3);
                              // The 64-bit value is split over two 32-bit fields:
                              // 0x0000000500000003 gives Attributes 3 and AttributesExtended 5.
                              const std::uint64_t attributes = pdb->hw_info->running_fw_attributes;
                              pFWProperty->Attributes = static_cast<SD_UINT32>(attributes & 0xffffffffu);
                              pFWProperty->AttributesExtended = static_cast<SD_UINT32>(attributes >> 32);
                              return SD_ERR_NONE;
                          });
}

// The port number and the query type are ignored; the handle and DiscPortNum alone decide which
// port is read. An AL_PA missing from the address has been filled in by the wrapper already.
extern "C" SDStatusCode SDGetDiscPortProperty(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 DiscPortNum,
                                              SD_UINT32 /*GetType*/, DISCPORTPROPERTY* pDiscPortProperty) {
    constexpr const char* fn = "SDGetDiscPortProperty";
    return bk::port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            if (pDiscPortProperty == nullptr) return SD_ERR_INVALID_PARAMETER;
            bk::bk_disc_port_op_data dp{};
            // The driver's index is 16 bits wide, so only the low half of DiscPortNum is used.
            const auto index = static_cast<std::uint16_t>(DiscPortNum & 0xffff);
            if (const auto st = bkfcapi_query_discport(pdb.get(), index, &dp); !bk::success_or_short(st))
                return bk::driver_failed(fn, handle, "): query disc port failed, status=", st);
            DISCPORTPROPERTY& p = *pDiscPortProperty;
            std::memcpy(p.NodeWWN, dp.wwnn, 8);
            std::memcpy(p.PortWWN, dp.wwpn, 8);
            std::memcpy(p.PortID, &dp.id[1], 3);
            // Only the two known types are stored, here and for TargetType below; otherwise the
            // caller's value stays as it was.
            if (dp.type == 1 || dp.type == 2) p.PortType = static_cast<SD_UINT8>(dp.type);
            p.BusNumber = dp.bus;
            p.TargetID = dp.target_id;
            p.PortState = static_cast<SD_UINT8>(dp.status & 0xff);
            p.LoopID = dp.loop_id;
            if (dp.target_type == 1 || dp.target_type == 2) p.TargetType = dp.target_type;
            return SD_ERR_NONE;
        });
}

extern "C" SDStatusCode SDGetDiscTargetProperty(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 DiscTargetNum,
                                                SD_UINT32 /*GetType*/, DISCTARGETPROPERTY* pDiscTargetProperty) {
    constexpr const char* fn = "SDGetDiscTargetProperty";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            if (pDiscTargetProperty == nullptr) return SD_ERR_INVALID_PARAMETER;
            bk::bk_disc_target_op_data dt{};
            // Cut to the 16 bits the driver record takes, as for discovered ports.
            const auto number = static_cast<std::uint16_t>(DiscTargetNum & 0xffff);
            if (const auto st = bkfcapi_query_disctgt(pdb.get(), number, &dt); !bk::success_or_short(st))
                return bk::driver_failed(fn, handle, "): query disc tgt failed, status=", st);
            // Low bits 01 of the target's state: no target with this number.
            if ((dt.status & 0x3) == 0x1) return SD_ERR_DEVICE_NOT_FOUND;
            // The caller's structure is touched only from here on, so a missing target or a failed
            // query leaves it unchanged.
            DISCTARGETPROPERTY& t = *pDiscTargetProperty;
            std::memcpy(t.NodeWWN, dt.wwnn, 8);
            std::memcpy(t.PortWWN, dt.wwpn, 8);
            t.PortState = static_cast<SD_UINT8>(dt.status & 0xff);
            std::memcpy(t.PortID, &dt.id[1], 3);
            t.BusNumber = dt.bus;
            t.TargetID = dt.target_id;
            // Stores the low byte of the type whatever it is, while SDGetDiscPortProperty accepts
            // only 1 and 2. The fabric bit can therefore show up in this field.
            t.PortType = static_cast<SD_UINT8>(dt.type & 0xff);
            t.LoopID = dt.loop_id;
            if (dt.target_type == 1 || dt.target_type == 2) t.TargetType = dt.target_type;
            // The port WWN from the answer is the key for the congestion queries, so the target
            // has to be read first.
            fill_target_congestion(*pdb.get(), handle, dt.wwpn, t);
            return SD_ERR_NONE;
        });
}

namespace {

// Taken with offsetof, so it includes any padding before the first entry. The two constants must
// keep describing DEVICEINFO, as all positions in the caller's buffer are computed from them.
constexpr std::size_t kDeviceInfoHeader = offsetof(DEVICEINFO, EntryList);
constexpr std::size_t kDeviceInfoEntry = sizeof(DEVICEINFOENTRY);

// Entries a caller's buffer of `size` bytes holds.
std::size_t entry_capacity(std::size_t size) {
    // The size test also guards the unsigned subtraction, which would wrap to a huge capacity for
    // a buffer shorter than the header. The division drops a partial entry: room for two and a
    // half entries counts as two.
    return size < sizeof(DEVICEINFO) ? 0 : (size - kDeviceInfoHeader) / kDeviceInfoEntry;
}

// Writes one driver entry into the caller's entry, leaving its reserved words.
void put_entry(std::span<std::uint8_t> caller, std::size_t index, const bk::EXT_DEVICEDATAENTRY& src) {
    // The position is computed in bytes and not through EntryList, since the number of entries
    // depends on the caller's buffer. The index must be below entry_capacity; nothing is checked
    // here.
    std::uint8_t* place = caller.data() + kDeviceInfoHeader + index * kDeviceInfoEntry;
    DEVICEINFOENTRY e;
    // Reads the caller's entry first so that fields not assigned below go back unchanged. Copying
    // through a local also avoids relying on the alignment of the caller's buffer.
    std::memcpy(&e, place, sizeof e);
    std::memcpy(e.NodeWWN, src.NodeWWN, 8);
    std::memcpy(e.PortWWN, src.PortWWN, 8);
    std::memcpy(e.PortID, src.PortID, 3);
    e.ControlFlags = src.ControlFlags;
    e.TargetAddress.BusNumber = src.Bus;
    e.TargetAddress.TargetID = src.Target;
    e.TargetAddress.LUN = src.Lun;
    e.DeviceFlags = src.DeviceFlags;
    e.LoopID = src.LoopID;
    e.BaseLunNumber = src.BaseLunNumber;
    // Here PortID holds just the three address bytes, so it is passed from its start, without the
    // offset of one that the discovery wrappers need.
    if ((src.ControlFlags & kFabricDevice) == 0) fill_in_alpa(e.PortID, src.LoopID);
    std::memcpy(place, &e, sizeof e);
}

}  // namespace

// Reads the whole port summary into a temporary, then copies as many entries as the caller's
// buffer holds. A buffer that is too short still gets the counts and the entries that fit,
// provided it has room for the header.
extern "C" SDStatusCode SDGetPortDatabase(int Device, SD_UINT16 /*TypeMode*/, DEVICEINFO* pDeviceInfo,
                                          SD_UINT32 DeviceInfoSize) {
    constexpr const char* fn = "SDGetPortDatabase";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            if (pDeviceInfo == nullptr) return SD_ERR_INVALID_PARAMETER;
            // Not even the two counts fit.
            if (DeviceInfoSize < kDeviceInfoHeader) return SD_ERR_BUFFER_TOO_SMALL;
            std::unique_ptr<bk::bk_get_port_summary_data> summary;
            try {
                // An allocation failure is turned into a status here, so this exception does not
                // leave a function with C linkage.
                summary = std::make_unique<bk::bk_get_port_summary_data>();
            } catch (const std::bad_alloc&) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): port summary malloc failed.");
                return SD_ERR_OUT_OF_MEMORY;
            }
            if (const auto st = bkfcapi_get_port_summary(pdb.get(), nullptr, summary.get()); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);

            const std::span<std::uint8_t> caller(reinterpret_cast<std::uint8_t*>(pDeviceInfo), DeviceInfoSize);
            // Set before any size decision, so a caller that gets SD_ERR_BUFFER_TOO_SMALL from the
            // end of this function can use it to size the next attempt.
            pDeviceInfo->TotalDevices = summary->TotalDevices;
            // The driver's own count is not used unchecked: it is limited by the largest entry
            // count and by the number of whole entries in the response buffer, which keeps the
            // loop below inside that buffer.
            const std::size_t driver_entries =
                std::min<std::size_t>({summary->ReturnListEntryCount, bk::kPortSummaryMaxEntries,
                                       bk::kPortSummaryBufferBytes / sizeof(bk::EXT_DEVICEDATAENTRY)});
            const std::size_t returned = std::min(driver_entries, entry_capacity(DeviceInfoSize));
            for (std::size_t i = 0; i < returned; ++i) {
                bk::EXT_DEVICEDATAENTRY src;
                // The entries lie in a plain byte buffer, so each is copied out before its fields
                // are used.
                std::memcpy(&src, summary->response_buffer + i * sizeof src, sizeof src);
                put_entry(caller, i, src);
            }
            // Counts the entries actually written, which can be fewer than the driver returned.
            pDeviceInfo->ReturnListEntryCount = static_cast<SD_UINT32>(returned);
            // Compares with the total and not with the driver's list. With 5 devices and room for
            // 3, the caller gets 3 valid entries, ReturnListEntryCount 3, TotalDevices 5 and this
            // error. With no devices both sides are 0 and the call succeeds, even if the buffer
            // holds only the header.
            if (returned < summary->TotalDevices) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too small.");
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            return SD_ERR_NONE;
        });
}
