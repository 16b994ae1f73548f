// Changing single DCBX settings of one port in region 0x41: the requested
// settings are checked into a record, the MPI table's template is walked
// over the region's image with the field walker and the DCBX keyword table,
// and only the requested fields of the chosen port's section are written.
#include "dcbxchange_internal.h"

#include "fieldwalker.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/mpiparamtable.h"
#include "mpiutils_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/templatefolders.h"
#include "utils_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kMpiChip = 15;
// Subtracting these from a type word leaves only the field's key, which is what the comparisons in
// the walk and in kTargets expect.
constexpr std::uint32_t kKindBits = mt::kTypeUnknown | mt::kTypeChar | mt::kTypeNum;
// Whole bytes of a field beyond this count as this many.
constexpr std::int32_t kMaxFieldBytes = 32;

// One row of the command line's table: its long name, the values it
// accepts and the record field it fills.
struct Setting {
    const char* name;
    // Both bounds are accepted values, and no row starts below 0, so a value that passes converts
    // to unsigned unchanged.
    std::int32_t low;
    std::int32_t high;
    std::uint32_t MORIX_DataCenterBridgingParams::*field;
};

// A row's position is its identity: it numbers the bit in DcbxChange::given and is what
// Target::row refers to. Inserting or reordering rows means renumbering kTargets as well.
constexpr std::array<Setting, USER_MPI_PARAM_ENTRY_COUNT> kSettings = {{
    {"PortAccessNo", 0, 1, &MORIX_DataCenterBridgingParams::PortAccessNo},
    {"DCBXEnable", 0, 1, &MORIX_DataCenterBridgingParams::DCBXEnable},
    {"SANPriorityCoS", 0, 7, &MORIX_DataCenterBridgingParams::SANPriorityCoS},
    {"FCPriorityCoS", 0, 7, &MORIX_DataCenterBridgingParams::FCPriorityCoS},
    {"PortPauseType", 0, 2, &MORIX_DataCenterBridgingParams::PortPauseType},
    {"PriorityTxtMode", 0, 1, &MORIX_DataCenterBridgingParams::PriorityTxtMode},
    {"SANBandwidthPerc", 0, 100, &MORIX_DataCenterBridgingParams::SANBandwidthPerc},
    {"SANUnusedBwToLAN", 0, 1, &MORIX_DataCenterBridgingParams::SANUnusedBwToLAN},
    {"LANUnusedBwToSAN", 0, 1, &MORIX_DataCenterBridgingParams::LANUnusedBwToSAN},
    {"Willing", 0, 1, &MORIX_DataCenterBridgingParams::Willing},
}};

// SANPriorityCoS stands in row 2, so its request is bit 2, value 4.
constexpr std::uint32_t given_bit(std::size_t row) { return 1u << row; }

// The template field a setting goes to, the row that requests it and the
// value written (the CoS tag field takes a one-bit mask).
struct Target {
    // The type word without its kind bits.
    std::uint32_t key;
    // Index into kSettings, used both to fetch the value from the record and to test whether it
    // was requested.
    std::size_t row;
};
// PortAccessNo has no entry because it selects the section to change and is compared with the
// image rather than written to it.
constexpr Target kTargets[] = {
    {MPI_TYPE_PORT_DCBX_ENABLE, 1},  {MPI_TYPE_SAN_PRIORITY_COS, 2},  {MPI_TYPE_PORT_PAUSE_TYPE, 4},
    {MPI_TYPE_PRIORITY_TXT_MODE, 5}, {MPI_TYPE_SAN_BW_PERCENTAGE, 6}, {MPI_TYPE_SAN_UNUSED_BW_LAN, 7},
    {MPI_TYPE_LAN_UNUSED_BW_SAN, 8},
};

// Null means the field is not a setting that can be changed here; the walk then steps over it and
// leaves the image's bits alone.
const Target* target_of(std::uint32_t key) {
    for (const Target& t : kTargets)
        if (t.key == key) return &t;
    return nullptr;
}

std::uint32_t value_for(const Target& target, const MORIX_DataCenterBridgingParams& record) {
    const std::uint32_t value = record.*kSettings[target.row].field;
    // Priority 3 becomes 1 << 3 = 8. The mask with 7 keeps the shift below 8 for records that did
    // not pass the range check, such as those handed in through the C entries.
    return target.key == MPI_TYPE_SAN_PRIORITY_COS ? 1u << (value & 7u) : value;
}

// Writes `count` bytes of an adapter id at the byte counter: its low byte
// first, its high byte in every further one. False when they pass the image.
bool put_id(std::uint8_t* image, std::uint32_t size, std::uint32_t& counter, std::uint16_t id, std::uint32_t count) {
    // The sum is made in 64 bits so that a large counter cannot wrap around and pass the test.
    if (static_cast<std::uint64_t>(counter) + count > size) return false;
    // Id 0x1234 gives 34 12 for two bytes and 34 12 12 12 for four.
    for (std::uint32_t i = 0; i < count; ++i)
        image[counter + i] = static_cast<std::uint8_t>(i == 0 ? id & 0xFFu : id >> 8);
    counter += count;
    return true;
}

// "mpi_update.dat" in the working directory: a link planted at that name is
// removed first so that the writer puts a file of its own there instead of
// writing through the link. Its failure is only logged.
void write_update_file(const std::uint8_t* image, std::uint32_t size, const char* path, const mt::SubsystemIds& ids) {
    // lstat describes the link itself, where stat would follow it and never report S_ISLNK. A
    // regular file or a missing one goes straight to the writer.
    struct stat existing {};
    if (::lstat(DCBX_UPDATE_FILE, &existing) == 0 && S_ISLNK(existing.st_mode) && ::unlink(DCBX_UPDATE_FILE) != 0)
        TUVOLogMessage(kDebug, "UpdateMpiConfigTableParamsOfHBA: the link %s cannot be removed", DCBX_UPDATE_FILE);
    const std::uint32_t st = WriteMpiBufferToFile(image, size, path, DCBX_UPDATE_FILE, ids.device, ids.vendor);
    if (st != 0) TUVOLogMessage(kDebug, "UpdateMpiConfigTableParamsOfHBA: %s not written (%u)", DCBX_UPDATE_FILE, st);
}

}  // namespace

namespace morix::tables {

// Turns the command line's rows into record values plus a bit for each one given. It stops at the
// first value out of range, so rows taken before it are already in `change` when the error is
// returned. Without a device nothing is taken and the answer is still 0.
std::uint32_t take_user_dcbx_params(SDMDevice* device, DcbxChange& change, std::uint32_t accessPort) {
    if (device == nullptr) return 0;
    // Set before the rows are read, so a PortAccessNo row on the command line overrides the
    // caller's port.
    change.record.PortAccessNo = accessPort;
    for (const UserMpiParamEntry& row : User_MpiParam_Entry) {
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            const Setting& s = kSettings[i];
            if (striscmp(row.Name, s.name) != 0) continue;
            // An unset row, Willing included, leaves the image's setting.
            if (row.Value == USER_MPI_PARAM_NOT_SET) break;
            if (row.Value < s.low || row.Value > s.high) {
                report_failure(format_message("Invalid FCoE parameter settings (%s=%d) (HBA %u - %s)!", row.Name,
                                              row.Value, device->DeviceNumber, model_of(*device).c_str()));
                return DCBX_OUT_OF_RANGE;
            }
            change.record.*s.field = static_cast<std::uint32_t>(row.Value);
            // The walk writes a setting only when its bit is set; the value in the record alone
            // has no effect.
            change.given |= given_bit(i);
            break;
        }
    }
    return 0;
}

// Two positions run side by side. `cursor` follows the field widths in bytes and bits and locates
// the port number and the settings; `counter` follows the bytes of the template's values and
// locates text and ids. The image is edited in place as lines are read, so after any failure it
// may be half changed and must not be written to flash.
std::uint32_t walk_dcbx_change(SDMDevice* device, const char* templatePath, std::uint8_t* image,
                               std::uint32_t imageSize, const DcbxChange& change) {
    constexpr const char* fn = "UpdateDataCenterBridgingParamsFromCNA";
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const SubsystemIds ids = nvram_ids(*device);
    File file(templatePath != nullptr ? std::fopen(templatePath, "r") : nullptr);
    if (!file) {
        TUVOLogMessage(kDebug, "%s: Template file not found!", fn);
        return kFileNotOpened;
    }
    if (const std::uint32_t st = check_not_empty(file.get()); st != 0)
        return refuse(st == kFileCorrupted ? MORIX_TOOL_OUT_OF_MEMORY : st, fn, templatePath, 0,
                      st == kFileCorrupted ? "template is empty" : "read error", RefusalLog::debug);
    // The checksums cover the first 4352 bytes whatever the template says.
    if (image == nullptr || imageSize < DCBX_MPI_IMAGE_MIN)
        return refuse(DCBX_INVALID, fn, templatePath, 0, "image shorter than the table", RefusalLog::debug);

    const MORIX_DataCenterBridgingParams& record = change.record;
    // Both positions must move for a consumed field even when nothing is written, or later fields
    // land at wrong offsets.
    Cursor cursor{0, 0};
    std::uint32_t counter = 0;
    // Bits of a byte not yet complete, handed from one number line to the next.
    std::uint8_t carry = 0;
    std::uint32_t carry_bits = 0;
    // Stays as the last port number field set it, so all fields up to the next port number belong
    // to that port.
    bool in_section = false;
    bool section_seen = false;
    // Once one id of a kind differs from the adapter's, later ids of that kind are written too,
    // even those whose template value matches.
    bool vendor_rewrite = false;
    bool device_rewrite = false;
    bool signature_seen = false;
    std::vector<std::uint8_t> value(kMaxCharField);
    std::array<char, kMaxCharField> text{};

    std::string read;
    std::vector<char> line;
    for (unsigned number = 1;; ++number) {
        const LineRead got = read_line(file.get(), read);
        if (got == LineRead::end) break;
        if (got != LineRead::line) return refuse_unread_line(got, fn, templatePath, number, RefusalLog::debug);
        line.assign(read.begin(), read.end());
        // The parser removes indentation in place, so it needs a writable, terminated copy of the
        // line.
        line.push_back('\0');
        const int index = parseDataTypeForDataCenterBridgingParams(line.data());
        // Read right after the parse, since the type word is per-thread state that the next parsed
        // line replaces.
        const std::uint32_t type = getMpiDataType();
        if (static_cast<std::uint32_t>(index) == MPI_ERROR_CODE || type == MPI_TYPE_ERROR)
            return refuse(DCBX_INVALID, fn, templatePath, number, "line cannot be typed", RefusalLog::debug);
        // Lines without a known keyword move neither position.
        if ((type & kTypeUnknown) != 0) continue;

        // FindDataRange leaves its outputs alone for an empty or comment line; starting from 0
        // makes such a line zero wide instead of repeating the previous width.
        std::int32_t bytes = 0;
        std::int32_t bits = 0;
        // A bad range is not a failure in itself: the walk ends here, and the signature and
        // section checks after the loop decide the status.
        if (FindDataRange(line.data(), &bytes, &bits) != 0) {
            TUVOLogMessage(kDebug, "%s: line %u ends the walk (range)", fn, number);
            break;
        }
        if (bytes > kMaxFieldBytes) bytes = kMaxFieldBytes;
        // This one check covers the later read_field, write_field and advance. It says nothing
        // about `counter`, which text and id writes check for themselves.
        if (field_end(cursor, bytes, bits) > static_cast<std::int64_t>(imageSize))
            return refuse(DCBX_INVALID, fn, templatePath, number, "field lies past the image", RefusalLog::debug);

        if ((type & kTypeChar) != 0) {
            int size = getMpiDataCharSize(line.data(), index);
            // A size that cannot be used counts as an empty text: nothing is copied and `counter`
            // stays.
            if (size < 0 || size == 0x7FFFFFFF) size = 0;
            const auto count = static_cast<std::uint32_t>(size);
            if (count > text.size() || static_cast<std::uint64_t>(counter) + count > imageSize)
                return refuse(DCBX_INVALID, fn, templatePath, number, "text field does not fit", RefusalLog::debug);
            // Clears the previous line's text so none of it can fill up a shorter one.
            text.fill('\0');
            getMpiDataChar(line.data(), size, text.data());
            std::memcpy(image + counter, text.data(), count);
            counter += count;
        } else if ((type & kTypeNum) != 0) {
            const int width = getMpiAreaDataNumSize(line.data(), index);
            // With -1 there is no value to convert; `counter` stays, but the cursor still advances
            // by the field's width.
            if (width != -1) {
                std::uint32_t n = getMpiDataNumBufSize(line.data(), width, carry, carry_bits);
                if (n == MPI_ERROR_CODE || n > value.size())
                    return refuse(DCBX_INVALID, fn, templatePath, number, "value cannot be converted",
                                  RefusalLog::debug);
                getMpiDataNum(value.data());
                carry_bits = getMpiDataNumBufUsed();
                // Leftover bits mean the last byte is incomplete: it is kept for the next number
                // and not counted. With n = 3 and 4 bits used, value[2] becomes the carry and
                // `counter` moves by 2.
                if (carry_bits > 0 && n > 0) {
                    carry = value[n - 1];
                    --n;
                }
                const std::uint32_t key = type & ~kKindBits;
                if (key == MPI_TYPE_VENDOR_ID || key == MPI_TYPE_DEVICE_ID) {
                    const bool vendor = key == MPI_TYPE_VENDOR_ID;
                    const std::uint16_t adapters = vendor ? ids.vendor : ids.device;
                    bool& rewrite = vendor ? vendor_rewrite : device_rewrite;
                    if (le16_of(value.data(), n) != adapters) rewrite = true;
                    // A template id equal to the adapter's writes nothing, so the image keeps its
                    // own bytes.
                    if (!rewrite) {
                        counter += n;
                    } else if (!put_id(image, imageSize, counter, adapters, n)) {
                        return refuse(DCBX_INVALID, fn, templatePath, number, "id lies past the image",
                                      RefusalLog::debug);
                    }
                } else if (key == MPI_TYPE_SIGNATURE_ID) {
                    // The signature tested is the template's value, not the one in the image.
                    if (isMPIImage(le32_of(value.data(), n)) == 0) {
                        TUVOLogMessage(kDebug, "%s: Incorrect file signature!", fn);
                        return DCBX_NO_SECTION;
                    }
                    signature_seen = true;
                    counter += n;
                } else if (key == MPI_TYPE_PORT_NO) {
                    // The port number comes from the image, so the flash content decides which
                    // section belongs to the port. A section of another port turns the flag off
                    // again.
                    in_section = read_field(image, cursor, bytes, bits) == record.PortAccessNo;
                    section_seen = section_seen || in_section;
                    counter += n;
                } else {
                    const Target* target = target_of(key);
                    if (in_section && target != nullptr && (change.given & given_bit(target->row)) != 0)
                        write_field(image, value_for(*target, record), cursor, bytes, bits);
                    counter += n;
                }
            }
        }
        advance(cursor, bytes, bits);
    }

    // Has to follow the last field write, because each block's words must add up to 0. It also
    // runs before the two checks below, so the image is changed even when they refuse.
    StoreMpiBlockChecksums(image);
    if (!signature_seen) {
        TUVOLogMessage(kDebug, "%s: Incorrect file signature!", fn);
        return DCBX_NO_SECTION;
    }
    if (!section_seen) {
        TUVOLogMessage(kDebug, "%s: no section of port %u", fn, record.PortAccessNo);
        return DCBX_NO_SECTION;
    }
    return 0;
}

// Adapter and chip are checked before flash is read, and the edit is made on a copy in memory, so
// any failure up to the walk leaves the region as it was.
std::uint32_t write_dcbx_change(SDMDevice* device, const DcbxChange& change) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!supported(*device)) return DCBX_NOT_SUPPORTED;
    if (CoreGetYDQType(device) != kMpiChip) return DCBX_CHIP_REFUSED;
    const SubsystemIds ids = nvram_ids(*device);
    std::vector<std::uint8_t> image;
    if (const std::uint32_t st = read_whole_region(*device, DCBX_MPI_REGION, image); st != 0) return st;
    char path[TEMPLATE_PATH_SIZE] = "";
    if (const std::uint32_t st = FindMpiTemplateDir(path, ids.device, ids.vendor, kMpiChip); st != 0) return st;
    if (const std::uint32_t st = walk_dcbx_change(device, path, image.data(), size_of(image), change); st != 0)
        return st;
    // Comes before the flash write, so the file shows the intended table even when the driver then
    // refuses it.
    write_update_file(image.data(), size_of(image), path, ids);
    const SDStatusCode answer = AppUpdateOptionRomEx2(device, image.data(), DCBX_MPI_REGION, size_of(image), 0);
    if (answer == 0) return 0;
    // The table is written and only the reset was refused, so this gets a status callers can tell
    // from a failure.
    if (answer == kResetRefused) return DCBX_REBOOT_REQUIRED;
    TUVOLogMessage(kDebug, "UpdateMpiConfigTableParamsOfHBA: writing region 0x41 of HBA %u answered 0x%x",
                   device->DeviceNumber, static_cast<unsigned>(answer));
    return static_cast<std::uint32_t>(answer);
}

}  // namespace morix::tables

extern "C" {

uint32_t UpdateUserDataCenterBridgingParams(SDMDevice* device, MORIX_DataCenterBridgingParams* record,
                                            uint32_t accessPort) {
    if (device == nullptr || record == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        mt::DcbxChange change;
        change.record = *record;
        // The record is copied back whatever the status, so after a refusal it holds the port and
        // the rows accepted before the bad one.
        const std::uint32_t st = mt::take_user_dcbx_params(device, change, accessPort);
        *record = change.record;
        return st;
    });
}

uint32_t UpdateMpiConfigTableParamsOfHBA(SDMDevice* device, MORIX_DataCenterBridgingParams* record,
                                         uint32_t /*accessPort*/) {
    if (record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        mt::DcbxChange change;
        change.record = *record;
        // Every setting in kTargets is written from the record, so a field left at 0 is written as
        // 0, and a SANPriorityCoS of 0 as mask 1. The port is record->PortAccessNo.
        change.given = mt::kDcbxAllGiven;
        return mt::write_dcbx_change(device, change);
    });
}

// The same walk on an image the caller owns; flash is not touched.
uint32_t UpdateDataCenterBridgingParamsFromCNA(SDMDevice* device, const char* templatePath, uint8_t* image,
                                               uint32_t imageSize, const MORIX_DataCenterBridgingParams* record) {
    if (record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        mt::DcbxChange change;
        change.record = *record;
        change.given = mt::kDcbxAllGiven;
        return mt::walk_dcbx_change(device, templatePath, image, imageSize, change);
    });
}

// Only notes the port in the record; neither the device nor flash is used.
uint32_t UpdateMpiConfigTableParams(SDMDevice* /*device*/, MORIX_DataCenterBridgingParams* record,
                                    uint32_t accessPort) {
    if (record != nullptr) record->PortAccessNo = accessPort;
    return 0;
}

uint32_t SetCNADataCenterBridgingParameters(SDMDevice* device, uint32_t accessPort) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            mt::report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            mt::report_failure(format_message("Option is not available with virtual port HBA (%s)!",
                                              morix::colon_wwn(device->DevicePortProperty.WWN).data()));
            return DCBX_VIRTUAL_PORT;
        }
        const std::string model = mt::model_of(*device);
        const unsigned hba = device->DeviceNumber;
        if (isFCoECNA(device) == 0) {
            mt::report_failure(
                format_message("Selected HBA %u (%s) is not an FCoE converged adapter!", hba, model.c_str()));
            return DCBX_NOT_SUPPORTED;
        }
        // Unlike the entries that mark all settings as given, this one passes on only what the
        // rows supplied, so other settings keep their flash values.
        mt::DcbxChange change;
        if (mt::take_user_dcbx_params(device, change, accessPort) != 0) {
            mt::report_failure(format_message("Error validating data center bridging parameters (HBA instance %u - %s)",
                                              hba, model.c_str()));
            return DCBX_VALUE_REFUSED;
        }
        const std::uint32_t st = mt::write_dcbx_change(device, change);
        // The exact status goes to the debug log only; the caller sees every failed write as
        // DCBX_SAVE_FAILED.
        if (st != 0 && st != DCBX_REBOOT_REQUIRED) {
            TUVOLogMessage(kDebug, "SetCNADataCenterBridgingParameters: HBA %u table write returned %u", hba, st);
            mt::report_failure(format_message("Unable to save new settings on selected FCoE engine (HBA %u - %s)!", hba,
                                              model.c_str()));
            return DCBX_SAVE_FAILED;
        }
        // A write that needs a reboot to take effect is still a saved change.
        mt::report(false,
                   format_message("Parameter settings have been saved to the FCoE device (Instance %u - %s).", hba,
                                  model.c_str()),
                   st == DCBX_REBOOT_REQUIRED);
        // Either 0 or DCBX_REBOOT_REQUIRED, so a non-zero answer here does not always mean
        // failure.
        return st;
    });
}

}  // extern "C"
