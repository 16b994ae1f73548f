// Status translation, adapter names, the SNIA attribute records and the
// library lifecycle shared by the SNIA vendor entry and the OEM API.
#include "bk_csup.h"

#include "bk_event.h"
#include "bk_flash.h"
#include "bk_nvram.h"
#include "bk_speed_codes.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace bk::snia {
namespace {

// Both tables below use this row. In `kScsiStatusTable` the `driver` member holds a SCSI status
// byte instead of a driver status.
struct StatusRow {
    std::uint32_t driver;
    HBA_STATUS hba;
};

// Driver status → HBA status; 15 (SCSI status) is decided by the SCSI
// status byte, every status not listed is an error.
constexpr std::array<StatusRow, 15> kStatusTable{{
    {0, kOk},
    {3, kOk},
    {5, kOk},
    {7, kOk},
    {8, kOk},
    {2, kBusy},
    {4, kBusy},
    {23, kBusy},
    {6, kBadArgument},
    {9, kIllegalIndex},
    {12, kNotSupported},
    {20, kNotSupported},
    {16, kMoreData},
    {21, kTargetBusy},
    {22, kUnavailable},
}};

// SCSI status byte → HBA status for driver status 15.
constexpr std::array<StatusRow, 4> kScsiStatusTable{
    {{0x00, kOk}, {0x02, kCheckCondition}, {0x08, kBusy}, {0x18, kBusy}}};

// Has no row in `kStatusTable`, so it must be tested before that table is searched.
constexpr std::uint32_t kScsiStatusDriver = 15;
constexpr std::uint32_t kMaxFrameSize = 2048;

// Indexed by PCI function number through `function_region`; the alternate table has the same
// layout for the other copy.
constexpr std::array<std::uint32_t, 4> kPrimaryVpdRegions{0x14, 0x16, 0xD4, 0xD6};
constexpr std::array<std::uint32_t, 4> kAlternateVpdRegions{0x10C, 0x10E, 0x110, 0x112};

// Both the size of the image buffer and the upper limit of a flash read.
constexpr std::size_t kVpdImageBytes = 512;
constexpr std::size_t kVpdTextBytes = 256;  // 255 characters and the zero
// Counts the first read too, so there are at most 10 waits of 20 seconds: a device that stays busy
// can hold the caller for 200 seconds.
constexpr int kVpdReadAttempts = 11;
constexpr auto kVpdRetryWait = std::chrono::seconds(20);
constexpr const char* kNodeFn = "bkfccapi_copy_hbanode_attributes";

template <std::size_t N>
void put_text(char (&dst)[N], std::string_view text) {
    // Text that is too long is cut to leave room for the zero. Bytes after the zero are not
    // cleared, so a caller that wants a clean field must clear it first.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Returns a view into the driver record without copying, so the record must outlive the view. The
// view need not be followed by a zero.
template <std::size_t N>
std::string_view driver_text(const char (&src)[N]) {
    return {src, bk::text_length(src)};
}

std::string format_with(std::string_view pattern_head, std::string_view value, std::string_view pattern_tail = {}) {
    std::string s;
    s.reserve(pattern_head.size() + value.size() + pattern_tail.size());
    s.append(pattern_head).append(value).append(pattern_tail);
    return s;
}

// Runs a read while it answers busy: at most kVpdReadAttempts attempts,
// kVpdRetryWait apart.
template <class Read>
std::uint64_t retry_busy(Read&& read) {
    std::uint64_t st = read();
    // Any answer other than busy, success or error, ends the loop at once. After the last attempt
    // the busy status itself is returned.
    for (int attempt = 1; attempt < kVpdReadAttempts && st == kDrvBusy; ++attempt) {
        brenik::timeseam::sleep_for(kVpdRetryWait);
        st = read();
    }
    return st;
}

// Functions beyond the table fall back to the first region: with the primary table, function 2
// gives 0xD4 and function 5 gives 0x14.
std::uint32_t function_region(std::uint16_t func, std::span<const std::uint32_t, 4> regions) {
    return func < regions.size() ? regions[func] : regions[0];
}

// The flash region holding the VPD, or nullopt (traced) when it cannot be
// decided.
std::optional<std::uint32_t> vpd_region(bk_priv_db* pdb, bk::VpdImage source, std::uint16_t func) {
    switch (source) {
    case bk::VpdImage::even_odd:
    // Only the lowest bit of the function counts, so functions 0 and 2 share 0x14 while 1 and 3
    // share 0x16.
    case bk::VpdImage::even_odd_ident: return (func & 1) != 0 ? 0x16u : 0x14u;
    case bk::VpdImage::by_function: return function_region(func, kPrimaryVpdRegions);
    case bk::VpdImage::active_copy: {
        // The adapter has two VPD copies here, and the active one must be asked for first. If that
        // query fails, no region is guessed.
        bk_active_regions active{};
        if (const std::uint32_t st = bkfcapi_get_active_regions(pdb, &active); st != 0) {
            bk_trace_handle(kDbgError, kNodeFn, pdb->apihandle, "): failed to get active regions. ret=", st, 16);
            return std::nullopt;
        }
        // Function 1 reads region 0x16 when the active copy is 1, and 0x10E for any other value.
        return active.ActiveVpdNvram == 1 ? function_region(func, kPrimaryVpdRegions)
                                          : function_region(func, kAlternateVpdRegions);
    }
    // A driver-supplied image has no flash region. `read_vpd_image` handles that source before it
    // calls this function.
    case bk::VpdImage::driver: break;
    }
    return std::nullopt;
}

// The VPD image (at least kVpdImageBytes, zero-padded), or empty.
std::vector<std::uint8_t> read_vpd_image(bk_priv_db* pdb, bk::VpdImage source, std::uint16_t func) {
    std::vector<std::uint8_t> image;
    if (source == bk::VpdImage::driver) {
        image.assign(kVpdImageBytes, 0);
        // The size is set again inside the lambda because the driver call takes it by pointer and
        // may change it between attempts.
        const std::uint64_t st = retry_busy([&] {
            std::uint32_t size = kVpdImageBytes;
            return std::uint64_t{bkfcapi_get_vpd(pdb, image.data(), &size)};
        });
        if (st != 0) {
            bk_trace_handle(kDbgError, kNodeFn, pdb->apihandle,
                            "): vmkMgmt failed. stat=", static_cast<std::uint32_t>(st), 16);
            // An empty vector is the failure signal for `read_vpd_texts`, so a partly filled
            // buffer must not be left behind.
            image.clear();
        }
        return image;
    }
    const auto region = vpd_region(pdb, source, func);
    if (!region) return image;
    std::uint64_t start = 0, size = 0;
    // A region of size zero is treated like one that is not mapped, which avoids a read of no
    // bytes that would look like an empty but valid image.
    if (bkfcapi_map_region(pdb, *region, &start, &size) != 0 || size == 0) {
        bk_trace_handle(kDbgError, kNodeFn, pdb->apihandle, "): No such Region=", *region, 16);
        return image;
    }
    // The walk looks at the first kVpdImageBytes only.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kVpdImageBytes));
    // The buffer is full size even for a smaller region: a 256-byte region fills the first half
    // and the rest stays zero.
    image.assign(kVpdImageBytes, 0);
    const std::uint64_t st = retry_busy([&] { return bkfcapi_read_flash(pdb, image.data(), want, start); });
    if (st != 0) {
        bk_trace_handle(kDbgError, kNodeFn, pdb->apihandle, "): vmkMgmt failed. stat=", static_cast<std::uint32_t>(st),
                        16);
        image.clear();
    }
    return image;
}

std::string vpd_text(std::span<const std::uint8_t> image, std::span<const std::uint8_t> tag) {
    std::array<std::uint8_t, kVpdTextBytes> out{};
    // The lookup is given one byte less than the array, so the last byte stays zero. A field that
    // is not found gives an empty string.
    if (bk::vpd_field(image, tag, std::span(out).first(kVpdTextBytes - 1)) != 0) return {};
    const auto* p = reinterpret_cast<const char*>(out.data());
    return {p, strnlen(p, kVpdTextBytes - 1)};
}

}  // namespace

std::string adapter_name(const bk_priv_db& pdb, std::uint32_t index) {
    if (pdb.hw_info == nullptr) return {};
    const std::string_view model = driver_text(pdb.hw_info->model);
    char text[kAdapterNameBytes];
    // The precision is needed because the model view may lack a terminating zero; it limits both
    // the length used and the bytes read. `snprintf` cuts the result to the buffer and terminates
    // it.
    std::snprintf(text, sizeof text, "brenik-%.*s-%u", static_cast<int>(std::min(model.size(), kAdapterNameModelChars)),
                  model.data(), index);
    return text;
}

void write_adapter_name(const bk_priv_db& pdb, std::uint32_t index, std::span<char> out) {
    // Without this test the size minus one below would wrap around.
    if (out.empty()) return;
    // An adapter without a hardware record has an empty name, which ends up as a lone terminating
    // zero in `out`.
    const std::string name = adapter_name(pdb, index);
    const std::size_t n = std::min(name.size(), out.size() - 1);
    std::memcpy(out.data(), name.data(), n);
    out[n] = '\0';
}

// All three parts must be present, the semaphore, the shared memory descriptor and the mapping,
// before open or close may go on to use the list.
bool shared_data_set_up() { return api_dbupdate_sem_id != -1 && api_shm_fildes >= 0 && api_shared_data != nullptr; }

HBA_STATUS free_library() {
    // Held across both the count and the unload, so no adapter can be opened under this lock
    // between the two.
    std::unique_lock lock(bkfcapi_list_lock());
    // The port list is shared with the SD and OEM entries of this process:
    // their handles stay valid until the last of them closes.
    if (bkfcapi_get_open_adapter_count() != 0) {
        bk_trace(kDbgInfo, "bkfcapi_unload_lib", ": adapters still open, list kept.");
        // Open adapters are not an error for the caller: the list stays and the answer is still
        // success.
        return kOk;
    }
    return bkfcapi_unload_lib() != 0 ? kError : kOk;
}

// Returns 0 for every failure, so 0 never stands for an open adapter; the reason is only in the
// trace.
HBA_HANDLE open_adapter(const char* func, const char* name) {
    if (name == nullptr) return 0;
    // One lock covers the lookup, the instance number and the open, so the entry found by name
    // cannot be changed by another holder of the lock before it is opened.
    std::unique_lock lock(bkfcapi_list_lock());
    if (api_use_database == 0) {
        bk_trace(kDbgError, func, ": not using shared database. Exiting.");
        return 0;
    }
    if (!shared_data_set_up()) {
        bk_trace(kDbgError, func, ": error in shared database setup. Exiting.");
        return 0;
    }
    bk_priv_db* pdb = bkfcapi_get_pdb_from_adaptername(name);
    if (pdb == nullptr) {
        bk_trace(kDbgError, func, ": pdb not found.");
        return 0;
    }
    std::uint32_t instance = 0;
    if (bkfcapi_get_instance_from_pdb(pdb, &instance) != 0) {
        bk_trace(kDbgError, func, ": instance num not found.");
        return 0;
    }
    std::uint32_t handle = 0;
    if (const int st = bkfcapi_open_adapter(pdb, instance, &handle); st != 0) {
        // No handle exists yet at this point, so the trace shows the instance number plus one in
        // its place.
        bk_trace_handle(kDbgError, func, instance + 1, "): open error=", static_cast<std::uint32_t>(st), 10);
        return 0;
    }
    return handle;
}

// Failures are traced but not returned. The handle is resolved under the list lock, the same lock
// that opening takes.
void close_adapter(const char* func, HBA_HANDLE handle) {
    std::unique_lock lock(bkfcapi_list_lock());
    bk_priv_db* pdb = bkfcapi_get_pdb_from_user_handle(handle);
    if (pdb == nullptr) {
        bk_trace_handle(kDbgError, func, handle, "): get pdb failed.");
        return;
    }
    if (api_use_database == 0) {
        bk_trace_handle(kDbgError, func, handle, "): error not using shared database. Exiting.");
        return;
    }
    if (!shared_data_set_up()) {
        bk_trace_handle(kDbgError, func, handle, "): error in shared database setup. Exiting.");
        return;
    }
    if (bkfcapi_close_adapter(pdb) != 0) bk_trace_handle(kDbgError, func, handle, "): close adapter error.");
}

// Returns empty texts instead of an error whenever the VPD cannot be read, so the caller can
// always fill its record.
VpdTexts read_vpd_texts(bk_priv_db* pdb) {
    VpdTexts texts;
    if (pdb == nullptr || pdb->hw_info == nullptr) return texts;
    const std::uint16_t device = pdb->hw_info->device_id;
    const std::uint16_t func = pdb->hw_info->pci_func_num;
    const bk::VpdImage source = bk::vpd_image(device);
    // For a flash source the identifier is wanted unless the layout is `even_odd`. A driver source
    // keeps the default from `VpdTexts`.
    if (source != bk::VpdImage::driver) texts.use_identifier = source != bk::VpdImage::even_odd;
    std::vector<std::uint8_t> image;
    try {
        image = read_vpd_image(pdb, source, func);
    } catch (const std::bad_alloc&) {
        // The exception stops here. `image` is still empty, so running out of memory continues on
        // the same path as a failed read.
        bk_trace_handle(kDbgError, kNodeFn, pdb->apihandle,
                        source == bk::VpdImage::driver ? "): mem alloc failed before get vpd."
                                                       : "): mem alloc failed before read flash.");
    }
    if (image.empty()) {
        // Cleared because `copy_hbanode_attributes` would otherwise replace the model description
        // with an empty identifier.
        texts.use_identifier = false;
        return texts;
    }
    constexpr std::array<std::uint8_t, 2> kEc{'E', 'C'};
    constexpr std::array<std::uint8_t, 2> kMn{'M', 'N'};
    constexpr std::array<std::uint8_t, 1> kIdString{0x82};
    // The keyword depends on the source: `MN` in an image supplied by the driver, `EC` in one read
    // from flash.
    texts.hardware_version = vpd_text(image, source == bk::VpdImage::driver ? std::span<const std::uint8_t>(kMn)
                                                                            : std::span<const std::uint8_t>(kEc));
    if (texts.use_identifier) {
        texts.identifier = vpd_text(image, kIdString);
        // An image without an identifier keeps the formatted description.
        if (texts.identifier.empty()) texts.use_identifier = false;
    }
    return texts;
}

void read_flash_versions(bk_priv_db& pdb, bk::bk_hba_node& node) {
    if (pdb.hw_info == nullptr) return;
    if (!bk::reads_flash_versions(pdb.hw_info->device_id)) return;
    // A virtual port reads through its parent when it has one; any other port reads through
    // itself.
    bk_priv_db* flash_port = pdb.interface_type == bk::kInterfaceVirtual && pdb.parent != nullptr ? pdb.parent : &pdb;
    bkfcapi_read_flash_versions(flash_port, &node);
}

void copy_hbanode_attributes(bk_priv_db* pdb, const bk::bk_hba_node& node, HBA_ADAPTERATTRIBUTES& a) {
    // Copies as many bytes as the destination has, so the source field must be at least that long.
    // The assertion below guards the same condition for the model.
    std::memcpy(a.Manufacturer, node.manufacturer, sizeof a.Manufacturer);
    if (pdb->hw_info != nullptr)
        put_text(a.SerialNumber, driver_text(pdb->hw_info->serial_num));
    else
        put_text(a.SerialNumber, {});
    static_assert(sizeof node.model == 128 && sizeof a.Model >= 128);
    std::memcpy(a.Model, node.model, sizeof node.model);
    const std::string_view model = driver_text(node.model);
    // A first version of the description, which stands unless the VPD supplies an identifier at
    // the end of this function.
    put_text(a.ModelDescription, format_with("Brenik ", model));
    std::memcpy(a.NodeWWN.wwn, pdb->wwnn, 8);
    put_text(a.NodeSymbolicName, format_with({}, model, " HBA Driver"));
    // The whole field is cleared because `put_text` below writes only the text and its zero.
    std::memset(a.HardwareVersion, 0, sizeof a.HardwareVersion);
    put_text(a.DriverVersion, format_with("v.", driver_text(node.driver_version)));
    put_text(a.OptionROMVersion, format_with("v.", driver_text(node.running_bootcode_version)));
    put_text(a.FirmwareVersion, format_with("v.", driver_text(node.running_fw_version)));
    a.VendorSpecificID = 0;
    a.NumberOfPorts = 1;
    constexpr char kDriverName[] = "bknativefc";
    // `sizeof` includes the terminating zero, so 11 bytes are copied for the 10 characters.
    std::memcpy(a.DriverName, kDriverName, sizeof kDriverName);

    // Left until the record is otherwise complete. This read can wait on a busy device, and when
    // it fails the fields set above remain valid.
    const VpdTexts vpd = read_vpd_texts(pdb);
    put_text(a.HardwareVersion, vpd.hardware_version);
    if (vpd.use_identifier) put_text(a.ModelDescription, vpd.identifier);
}

HBA_PORTSPEED supported_speed(std::uint32_t s, bool old_codes) {
    // Without `old_codes` the mask passes through unchanged.
    if (!old_codes) return s;
    if ((s & 0x64) == 0x64) return 0xE0;
    if ((s & 0x32) == 0x32) return 0x70;
    if (s == 0x10) return 0x04;
    if ((s & 0x16) == 0x16) return 0x38;
    // The tests run from high to low and the first match decides: 0x0C has both 0x08 and 0x04 set
    // and returns 0x1A, not 0x0B.
    if ((s & 0x08) != 0) return 0x1A;
    if ((s & 0x04) != 0) return 0x0B;
    if ((s & 0x02) != 0) return 0x03;
    return s & 0x01;
}

HBA_PORTSPEED port_speed(std::uint32_t code) { return bk::snia_speed_bit(code); }

HBA_PORTSTATE port_state(std::uint16_t driver_state) {
    switch (driver_state) {
    case 0: return HBA_PORTSTATE_ONLINE;
    case 1: return HBA_PORTSTATE_OFFLINE;
    case 2: return HBA_PORTSTATE_LINKDOWN;
    default: return HBA_PORTSTATE_UNKNOWN;
    }
}

}  // namespace bk::snia

HBA_STATUS bkfcapi_translate_to_capi_status(std::uint32_t ext_stat, std::uint32_t ext_dstat) {
    using namespace bk::snia;
    if (ext_stat == kScsiStatusDriver) {
        // Only the low byte of the detail is the SCSI status, so 0x0102 is looked up as 0x02 and
        // gives a check condition.
        const std::uint32_t scsi = ext_dstat & 0xFF;
        for (const StatusRow& row : kScsiStatusTable)
            if (row.driver == scsi) return row.hba;
        return kError;
    }
    for (const StatusRow& row : kStatusTable)
        if (row.driver == ext_stat) return row.hba;
    // Falls through to an error, so a driver status added later is reported as a failure until it
    // gets a row.
    return kError;
}

HBA_STATUS bk::snia::hba_driver_failed(const char* func, HBA_HANDLE handle, const char* text, std::uint64_t status,
                                       std::uint32_t detail) {
    bk_trace_handle(bk::kDbgError, func, handle, text, status, 16);
    // Translation uses the low 32 bits, while the trace above shows the full 64-bit status.
    return bkfcapi_translate_to_capi_status(static_cast<std::uint32_t>(status), detail);
}

void bkfccapi_copy_hbanode_attributes(bk_priv_db* pdb, const bk::bk_hba_node* node, HBA_ADAPTERATTRIBUTES* attrs) {
    if (pdb == nullptr || node == nullptr || attrs == nullptr) return;
    bk::snia::copy_hbanode_attributes(pdb, *node, *attrs);
}

namespace {
// The driver's two flags land in different bytes: 0x03 sets `bits[0]` to 0x02 and `bits[1]` to
// 0x01. All other bits end up zero.
void set_fc4_types(HBA_FC4TYPES& types, std::uint8_t driver_bits) {
    std::memset(types.bits, 0, sizeof types.bits);
    if ((driver_bits & 0x01) != 0) types.bits[1] = 0x01;
    if ((driver_bits & 0x02) != 0) types.bits[0] = 0x02;
}
}  // namespace

void bkfccapi_copy_hbaport_attributes(const bk_priv_db* pdb, const bk::bk_hba_port* p, HBA_PORTATTRIBUTES* a) {
    if (pdb == nullptr || p == nullptr || a == nullptr) return;
    std::memcpy(a->NodeWWN.wwn, pdb->wwnn, 8);
    std::memcpy(a->PortWWN.wwn, p->wwpn, 8);
    a->PortFcId = bk::snia::fc_id(p->port_id);
    // Only type 1 is reported as an N_Port; every other driver value becomes an NL_Port.
    a->PortType = p->port_type == 1 ? HBA_PORTTYPE_NPORT : HBA_PORTTYPE_NLPORT;
    a->PortState = bk::snia::port_state(p->port_state);
    a->PortSupportedClassofService = 0;
    set_fc4_types(a->PortSupportedFc4Types, p->port_supported_fc4_types);
    set_fc4_types(a->PortActiveFc4Types, p->port_active_fc4_types);
    a->PortSymbolicName[0] = '\0';
    // Built from the number the driver reports, so 2 becomes `vmhba2`.
    std::snprintf(a->OSDeviceName, sizeof a->OSDeviceName, "vmhba%d", static_cast<int>(p->os_device_name));
    a->PortSupportedSpeed = bk::snia::supported_speed(p->port_supported_speed, bkfcapi_is_new_speed_defs(pdb) != 0);
    a->PortSpeed = bk::snia::port_speed(p->port_speed);
    a->PortMaxFrameSize = bk::snia::kMaxFrameSize;
    std::memset(a->FabricName.wwn, 0, 8);
    a->NumberofDiscoveredPorts = p->disc_port_cnt;
}

void bkfccapi_copy_discport_attributes(const bk_priv_db* pdb, const bk::bk_disc_port_op_data* d,
                                       HBA_PORTATTRIBUTES* a) {
    if (pdb == nullptr || d == nullptr || a == nullptr) return;
    std::memcpy(a->NodeWWN.wwn, d->wwnn, 8);
    std::memcpy(a->PortWWN.wwn, d->wwpn, 8);
    a->PortFcId = bk::snia::fc_id(d->id);
    // The discovered-port record supplies just the two names and the address here. The type and
    // state are reported as unknown, not derived from it.
    a->PortType = HBA_PORTTYPE_UNKNOWN;
    a->PortState = HBA_PORTSTATE_UNKNOWN;
    a->PortSupportedClassofService = 0;
    std::memset(a->PortSupportedFc4Types.bits, 0, sizeof a->PortSupportedFc4Types.bits);
    std::memset(a->PortActiveFc4Types.bits, 0, sizeof a->PortActiveFc4Types.bits);
    a->PortSymbolicName[0] = '\0';
    a->PortSupportedSpeed = 0;
    a->PortSpeed = 1;
    a->PortMaxFrameSize = bk::snia::kMaxFrameSize;
    a->NumberofDiscoveredPorts = 0;
    a->FabricName.wwn[0] = 0;
}

// ---------------------------------------------------------------------------
// FCP target mapping walk

namespace bk::snia {
namespace {

constexpr std::uint8_t kDevTypeFabric = 0x08;
constexpr std::uint8_t kLunEnabled = 0x80;
constexpr const char* kWalkFn = "bkfcapi_check_all_entries";

void fill_entry(const TGT_LUN_DATA_ENTRY& t, std::uint16_t lun, std::span<const std::uint8_t, 8> lun_bytes,
                HBA_FCPSCSIENTRY& e) {
    // Emptied explicitly because the walk has no device name to offer for a LUN.
    e.ScsiId.OSDeviceName[0] = '\0';
    e.ScsiId.ScsiBusNumber = t.BusNumber;
    e.ScsiId.ScsiTargetNumber = t.TargetId;
    e.ScsiId.ScsiOSLun = lun;
    std::memcpy(e.FcpId.NodeWWN.wwn, t.NodeName, 8);
    std::memcpy(e.FcpId.PortWWN.wwn, t.PortName, 8);
    // The address comes from the entry's port id for a fabric device, and also when the loop id is
    // above the valid range and so has no AL_PA.
    if ((t.DevType & kDevTypeFabric) != 0 || t.LoopId > bk::kMaxLoopId) {
        e.FcpId.FcId = fc_id(t.PortId);
    } else if ((e.FcpId.FcId & kFcIdMask) == 0) {
        // A loop device known by its loop id: its address is that loop id's
        // AL_PA, unless the entry already holds an address.
        e.FcpId.FcId = bk::alpa_of_loop_id(t.LoopId);
    }
    // The eight bytes are kept exactly as the target reported them, not rebuilt from the decoded
    // number.
    std::memcpy(&e.FcpId.FcpLun, lun_bytes.data(), 8);
}

}  // namespace

std::uint16_t fcp_lun_number(HBA_UINT64 fcp_lun) {
    std::uint8_t b[8];
    // Reads the bytes in the memory order in which `fill_entry` stored them, so the byte order of
    // the host does not matter.
    std::memcpy(b, &fcp_lun, 8);
    return (b[0] & 0x40) != 0 ? static_cast<std::uint16_t>(b[0] * 256 + b[1]) : b[1];
}

// Walks every target, asks each for its LUNs through `report_luns`, and counts or stores those the
// driver's list marks as enabled. With `count_only` set, `out` is never touched and may be empty,
// so a caller can size its buffer first. Otherwise `found` is the number of entries stored.
MappingResult map_targets(std::span<const std::uint8_t> list, const ReportLuns& report_luns,
                          std::span<HBA_FCPSCSIENTRY> out, bool count_only) {
    MappingResult r;
    if (list.size() < kTgtLunHeaderBytes) return r;
    std::uint16_t entry_count = 0;
    std::memcpy(&entry_count, list.data() + offsetof(TGT_LUN_DATA_LIST, EntryCount), sizeof entry_count);
    // The count in the header is not relied on alone: if it says 10 but the bytes hold 4 whole
    // entries, 4 are walked.
    const std::size_t fit = (list.size() - kTgtLunHeaderBytes) / sizeof(TGT_LUN_DATA_ENTRY);
    const std::size_t targets = std::min<std::size_t>(entry_count, fit);
    // Must hold the 8-byte header and 8 bytes for each of `kMaxLunsPerTarget` LUNs, since that
    // limit is what bounds the reads below.
    std::vector<std::uint8_t> response(kReportLunsBytes);
    // Kept on the heap because the entry contains a flag byte per LUN, and reused for each target.
    // Copying it out of the list also avoids unaligned access.
    auto target = std::make_unique<TGT_LUN_DATA_ENTRY>();
    for (std::size_t t = 0; t < targets; ++t) {
        std::memcpy(target.get(), list.data() + kTgtLunHeaderBytes + t * sizeof(TGT_LUN_DATA_ENTRY),
                    sizeof(TGT_LUN_DATA_ENTRY));
        // Clears the previous target's answer. If the call returns without filling the buffer, the
        // length reads as zero and no stale LUNs are reported.
        std::ranges::fill(response, std::uint8_t{0});
        const HBA_STATUS st = report_luns(*target, response);
        // These three statuses skip the target but not the walk, and `r.status` is not changed.
        // With any other status the response is still parsed.
        if (st == kError || st == kInvalidHandle || st == kIllegalWwn) {
            bk_trace(kDbgError, kWalkFn, ": RLC failed. stat=", st, 16);
            continue;
        }
        // The response starts with the length of the LUN list in bytes, big-endian, at 8 bytes per
        // LUN: a length of 24 means 3 LUNs.
        std::uint32_t count = bk::be32(response.data()) / 8;
        if (count > kMaxLunsPerTarget) {
            bk_trace(kDbgError, kWalkFn, ": RLC returned lun_cnt=", count, 10);
            count = kMaxLunsPerTarget;
        }
        // The driver's own count is a second upper limit: if the target reports 5 LUNs and
        // `LunCount` is 3, only the first 3 are looked at.
        if (count > target->LunCount) {
            bk_trace(kDbgError, kWalkFn, ": current RLC lun_cnt=", count, 10);
            count = target->LunCount;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // LUN entries begin after the 8-byte header, so entry 2 starts at byte 24.
            const std::span<const std::uint8_t, 8> bytes(response.data() + 8 + i * 8, 8);
            // The first two bytes form the number, high byte first: 0x01 0x02 gives 258. The range
            // check must come before `Data` is indexed with it.
            const std::uint32_t lun = bytes[0] * 256u + bytes[1];
            // The list flags LUN numbers 0 to 4095 only.
            if (lun >= kMaxLunsPerTarget) {
                bk_trace(kDbgError, kWalkFn, ": lun out of range=", lun, 16);
                continue;
            }
            if ((target->Data[lun] & kLunEnabled) == 0) {
                bk_trace(kDbgInfo, kWalkFn, ": not enabled lun=", lun, 10);
                continue;
            }
            // Checked only after a LUN has proved to be enabled, so a buffer that is exactly full
            // reports more data only if another valid entry exists.
            if (!count_only && r.found >= out.size()) {
                r.status = kMoreData;
                break;
            }
            if (!count_only) fill_entry(*target, static_cast<std::uint16_t>(lun), bytes, out[r.found]);
            ++r.found;
        }
    }
    return r;
}

}  // namespace bk::snia
