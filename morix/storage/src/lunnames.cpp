// The persistent (udev) names of LUNs: the request list the command line
// fills, the list of names the driver returned, the reads the LUN reports
// use, and the commands that show, set and delete names. Names reach the
// driver only through the FC library's three name entries.
#include "morix/lunnames.h"

#include "coreutil_internal.h"
#include "field_text.h"
#include "targetviews_internal.h"
#include "udevnamecheck_internal.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "morix/adapterstatus.h"
#include "morix/api_services.h"
#include "morix/corelog.h"
#include "morix/devicetypes.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/lunviews.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "morix/xml_target.h"
#include "adapter_texts.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::format_message;

// GetUdevLunName turns this status into success, so a LUN that merely has no name is not reported
// as a failed read.
constexpr SDStatusCode kNoUdevEntry = 0x20000078u;
// Compared with the device type taken from byte 0 of the inquiry data, where SCSI uses 12 (0Ch)
// for a storage array controller. IsSupportedUDevLunType refuses such LUNs.
constexpr int kStorageArrayController = 12;
// Codes shared with other areas under their names there.
constexpr int kInvalidTarget = MORIX_SCM_TARGET_NOT_PRESENT;
constexpr int kInvalidLun = MORIX_PING_NO_LUN;
constexpr int kRequestNotFound = MORIX_UTIL_BAD_HEX;
// These numbers leave the module as command results, so the build stops if a shared header ever
// gives one of them another value.
static_assert(kInvalidTarget == 116 && kInvalidLun == 118 && kRequestNotFound == 135);

constexpr const char* kDriverUnsupported = "Feature is unsupported with current driver!";
constexpr const char* kIdsNotFound = "Unable to find specified target/lun ids!";
constexpr const char* kNoMemory = "Unable to allocate memory!";
constexpr const char* kNameLabel = "Persistent LUN Name";
constexpr const char* kColumns = "Target Info              Port Name               TID LID UDevLUNName";
// Menu mode pauses the per-port name list after every this many rows.
constexpr unsigned kRowsPerPause = 5;

// A command's one message: the report's status in XML mode (a message only
// with a failure), else printed.
void write_message(int result, const std::string& message) {
    // The report's status carries just 0 or 1. The precise code reaches the caller through the
    // command's return value, not through this message.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(result == 0 ? 0 : 1, result == 0 ? nullptr : message.c_str(), 0, 1, 1);
    else if (!message.empty())
        zefxPrint("%s\n", message.c_str());
}

// The result code and its text travel together, so a command can settle on one outcome along
// several paths and write it once at its end.
struct Outcome {
    int result = 0;
    std::string message;
};

// The platform check and the adapter port, which every command but the
// one-LUN display needs before it touches a list: 0 to go on.
int command_refusal(const SDMDevice* device) {
    // CheckUdevOSSupport has already written its own message, so its code is passed on silently.
    // Writing here as well would give an XML report a second status. The platform is tested before
    // the port, so an unsupported driver is what the user hears about even when the device is
    // null.
    if (const int check = CheckUdevOSSupport(); check != 0) return check;
    if (device != nullptr) return 0;
    write_message(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    return MORIX_TOOL_ADAPTER_NOT_FOUND;
}

// The refusal message for a name the command line's check refuses, without
// its line end (the command's message gets one). The exported commands
// check again: a name becomes part of the host's persistent device naming.
std::string name_refusal(const char* name) {
    // An empty return means the name was accepted, and callers test for just that. A refused name
    // therefore has to come back with some text.
    const int code = ValidateUdevLUNNames(name, morix::cli::kUdevNameMaxLength);
    if (code == 0) return {};
    std::string message = morix::cli::udev_name_refusal_message(code);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

// Three states are possible: both null when no target matched, a target without a LUN when the
// target lacks that LUN ID, and both set on a hit. Testing the LUN alone is enough to know that
// both are there.
struct Requested {
    SDMTarget* target = nullptr;
    SDMLun* lun = nullptr;
};

// The first target of the port with this TargetID (NVMe targets passed
// over when asked), then its first LUN with this LUN ID.
Requested find_requested(const SDMDevice& device, uint32_t targetId, uint32_t lunId, bool skipNvme) {
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        // This test comes before the ID comparison, so an NVMe target with the wanted ID does not
        // end the search. A later target with the same ID can still be found.
        if (skipNvme && IsNvmeTarget(target) != 0) continue;
        if (target->DiscTargetProperty.TargetID != targetId) continue;
        for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next)
            if (lun->LunID == lunId) return {target, lun};
        // The search ends with the first target of that ID even if the LUN is missing there; a
        // further target with the same ID is not tried.
        return {target, nullptr};
    }
    return {};
}

std::string unsupported_lun(uint32_t targetId, uint32_t lunId) {
    return format_message("Unable to set udev device name for LUN ID %d (TID=%d). Unsupported LUN type!",
                          static_cast<int>(lunId), static_cast<int>(targetId));
}

// GetUdevLunName hands the driver status back as an int. The casts restore the unsigned value, so
// the hex figure and the error text match the status the FC library returned.
std::string query_failed(uint32_t targetId, uint32_t lunId, int status) {
    return format_message("Unable to query persistent device name of LUN %d (TID=%d).\nError=0x%x (%s)!",
                          static_cast<int>(lunId), static_cast<int>(targetId), static_cast<unsigned>(status),
                          SDGetErrorString(static_cast<SD_UINT32>(status)));
}

std::string apply_failed(uint32_t targetId, uint32_t lunId, SDStatusCode status) {
    return format_message("Error applying persistent device name to LUN %d (TID=%d).\nError=0x%x (%s)!",
                          static_cast<int>(lunId), static_cast<int>(targetId), status, SDGetErrorString(status));
}

// SDSetLunUdevName with the name (the FC library takes a writable text).
Outcome apply_name(const SDMDevice& device, uint32_t targetId, uint32_t lunId, std::string name) {
    // The IDs narrow to 16 bits without loss, because the callers got them from 16-bit command
    // parameters. The name was taken by value, so the library writes at most to this function's
    // own copy and not to the caller's request.
    const SDStatusCode status =
        SDSetLunUdevName(device.DeviceHandle, 0, static_cast<SD_UINT16>(targetId), static_cast<SD_UINT16>(lunId),
                         reinterpret_cast<SD_INT8*>(name.data()));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetUDevPersistentLunName: SDSetLunUdevName() return 0x%x %s", status,
                   SDGetErrorString(status));
    if (status != SD_ERR_NONE) return {UDEV_NAME_APPLY_FAILED, apply_failed(targetId, lunId, status)};
    return {0, format_message("Persistent LUN name %s has been added to target %d LUN %d.", name.c_str(),
                              static_cast<int>(targetId), static_cast<int>(lunId))};
}

// A 253-byte driver text buffer from the engine's allocator.
morix::CoreBlock<char> name_buffer() {
    // The block is null when the allocation fails, so both users test it before they hand it to
    // the driver.
    return morix::CoreBlock<char>(static_cast<char*>(CoreZMalloc(UDEV_LUN_NAME_BUFFER_SIZE)));
}

// "<vendor without leading blanks> <product>" of the per-port list's rows.
std::string target_text(const SDMTarget& target) {
    // The fields are read through field_text, which bounds them, and just the vendor loses its
    // leading blanks. A vendor "  ABC" with product "Disk" gives "ABC Disk".
    std::string_view vendor = field_text(target.TargetVendorId);
    while (!vendor.empty() && vendor.front() == ' ') vendor.remove_prefix(1);
    std::string text(vendor);
    text += ' ';
    text += field_text(target.TargetProductId);
    return text;
}

// The text is right-aligned in 24 columns; a longer one is not cut and shifts the rest of its row.
// With a null name the row ends right after the LUN ID, without a trailing blank.
void print_target_row(const std::string& text, const SDMTarget& target, const SDMLun& lun, const char* name) {
    zefxPrint("%24s %s %3d %3d%s%s\n", text.c_str(), morix::colon_wwn(target.DiscTargetProperty.PortWWN).data(),
              static_cast<int>(target.DiscTargetProperty.TargetID), static_cast<int>(lun.LunID),
              name != nullptr ? " " : "", name != nullptr ? name : "");
}

}  // namespace

extern "C" {

// Requests waiting for the next list command. CreateUDevTargetLunList allocates the items and
// FreeUdevTargetLunItemList gives them back. The show, set and delete commands consume the list,
// while the two per-port functions take what they need from their parameters.
UDevTargetLunItem* g_udevtargetlunlist = nullptr;
// Names split from driver texts, each with the target and LUN it was read for. The list outlives a
// set command on purpose of its duplicate check, and is emptied by FreeUdevNameList, which the
// one-LUN display calls before and after its own use.
UDevNameItem* g_udevnamelist = nullptr;

// Adds one request, or replaces the name of an existing one: a target and LUN pair occurs at most
// once in the list. A null name is stored as an empty text. New requests go to the end, so
// commands handle them in the order they were given.
int CreateUDevTargetLunList(uint16_t targetId, uint16_t lunId, const char* name) {
    const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
    // Points at the link to fill next: the list head at first, then the Next field of the last
    // item seen. Appending to an empty list thus needs no case of its own.
    UDevTargetLunItem** tail = &g_udevtargetlunlist;
    for (UDevTargetLunItem* item = g_udevtargetlunlist; item != nullptr; item = item->Next) {
        tail = &item->Next;
        if (item->TargetID != targetId || item->LunID != lunId) continue;
        // The whole field is cleared first, so nothing of a longer earlier name stays behind the
        // new one's end.
        std::memset(item->UdevName, 0, sizeof item->UdevName);
        copy_terminated(text, item->UdevName, sizeof item->UdevName);
        return 0;
    }
    auto* item = static_cast<UDevTargetLunItem*>(CoreZMalloc(sizeof(UDevTargetLunItem)));
    // Nothing has been linked yet, so a failed allocation leaves the list as it was.
    if (item == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    item->TargetID = targetId;
    item->LunID = lunId;
    copy_terminated(text, item->UdevName, sizeof item->UdevName);
    item->Next = nullptr;
    *tail = item;
    return 0;
}

// Resetting the head at the end lets the next command start from an empty list, and makes a second
// call do nothing.
void FreeUdevTargetLunItemList(void) {
    UDevTargetLunItem* item = g_udevtargetlunlist;
    while (item != nullptr) {
        // The link must be read before the item is freed.
        UDevTargetLunItem* next = item->Next;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeUdevTargetLunItemList: freeing target id %u", item->TargetID);
        CoreFree(item);
        item = next;
    }
    g_udevtargetlunlist = nullptr;
}

// Appends the names in a driver text to the global list and does not clear it first; a caller that
// wants just this LUN's names calls FreeUdevNameList beforehand. The result is 0 if at least one
// name was added. A null or empty text, or one made of separators alone, gives
// UDEV_NAME_NOT_FOUND.
int BuildUDevNameList(uint32_t targetId, uint32_t lunId, const char* text) {
    if (text == nullptr) return UDEV_NAME_NOT_FOUND;
    UDevNameItem** tail = &g_udevnamelist;
    while (*tail != nullptr) tail = &(*tail)->Next;
    // The driver's text fills at most its buffer, terminated or not.
    std::string_view rest(text, strnlen(text, UDEV_LUN_NAME_BUFFER_SIZE));
    bool added = false;
    while (!rest.empty()) {
        // Names are separated by a semicolon or a blank. For "db1; db2" the first pass finds the
        // end at 3, takes "db1" and drops 4 characters. The second finds a blank at 0 and yields
        // an empty piece, and the third finds no separator and takes "db2".
        const std::size_t end = rest.find_first_of("; ");
        const std::string_view name = rest.substr(0, end);
        // Without a separator the end is npos, and npos + 1 would wrap to 0: nothing would be
        // removed and the loop would never finish. The rest is therefore dropped whole.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Two separators in a row, or one at the start, yield an empty piece, which must not enter
        // the list as a name.
        if (name.empty()) continue;
        auto* item = static_cast<UDevNameItem*>(CoreZMalloc(sizeof(UDevNameItem)));
        // Names appended before the failure stay in the list and are freed with it later.
        if (item == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
        item->TargetID = targetId;
        item->LunID = lunId;
        // A longer name enters the list as its first 79 characters.
        copy_terminated(name, item->UdevName, sizeof item->UdevName);
        item->Next = nullptr;
        *tail = item;
        tail = &item->Next;
        added = true;
    }
    return added ? 0 : UDEV_NAME_NOT_FOUND;
}

// Any pointer obtained from GetUdevNameList is dead after this call.
void FreeUdevNameList(void) {
    UDevNameItem* item = g_udevnamelist;
    while (item != nullptr) {
        UDevNameItem* next = item->Next;
        CoreFree(item);
        item = next;
    }
    g_udevnamelist = nullptr;
}

// Numbers the names from 0 on each call, over the whole list whatever LUN they belong to. The
// precision in the format keeps the print within the view, which need not end in a terminator.
void PrintUdevNameList(void) {
    unsigned index = 0;
    for (const UDevNameItem* item = g_udevnamelist; item != nullptr; item = item->Next, ++index) {
        const std::string_view name = field_text(item->UdevName);
        zefxPrint("Persistent LUN Name %3u       : %.*s\n", index, static_cast<int>(name.size()), name.data());
    }
}

// Looks at names alone, not at the target or LUN they are stored with, so a name held by any LUN
// in the list counts. It knows no more than what BuildUDevNameList has added so far; it does not
// ask the driver.
int CheckDuplicateExistingUdevNames(const char* name) {
    if (name == nullptr) return UDEV_NAME_NULL;
    for (const UDevNameItem* item = g_udevnamelist; item != nullptr; item = item->Next) {
        // Copied into a string because striscmp takes terminated text, while the view carries its
        // length separately.
        const std::string stored(field_text(item->UdevName));
        if (striscmp(stored.c_str(), name) == 0) return UDEV_NAME_DUPLICATE;
    }
    return 0;
}

// The caller borrows the list, and gets null when it is empty. The items remain owned here and
// must not be freed one by one.
UDevNameItem* GetUdevNameList(void) { return g_udevnamelist; }

// The buffer must have room for UDEV_LUN_NAME_BUFFER_SIZE bytes, since its last byte is written
// whatever the read returned. Hand it over zeroed: a LUN without an entry also returns 0, and a
// buffer the driver left alone then reads as an empty text.
int GetUdevLunName(const SDMDevice* device, uint16_t targetId, uint16_t lunId, char* buffer) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (buffer == nullptr) return static_cast<int>(SD_ERR_INVALID_PARAMETER);
    const SDStatusCode status =
        SDGetLunUdevName(device->DeviceHandle, 0, targetId, lunId, reinterpret_cast<SD_INT8*>(buffer));
    // The text is read as a C string later: it ends inside the buffer
    // whatever the driver wrote.
    buffer[UDEV_LUN_NAME_BUFFER_SIZE - 1] = '\0';
    // Callers tell a missing name from a failed read by this: both successes return 0, and
    // BuildUDevNameList then reports an empty text as UDEV_NAME_NOT_FOUND.
    if (status == SD_ERR_NONE || status == kNoUdevEntry) return 0;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetUdevLunName: SDGetLunUdevName() failed with error 0x%x (%s)!", status,
                   SDGetErrorString(status));
    return static_cast<int>(status);
}

// Judges the LUN by its inquiry data alone and refuses a null one. It does not look at the target,
// so callers that must keep NVMe out test that separately.
int IsSupportedUDevLunType(const SDMLun* lun) {
    if (lun == nullptr) return 0;
    const int type = getDeviceType(lun->LunInquiryHeader[0]);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "IsSupportedUDevLunType: LUN %u device type %d", unsigned{lun->LunID}, type);
    return type != kStorageArrayController ? 1 : 0;
}

// Reports the refusal itself, so a caller just passes on a result other than 0. The driver is
// tested before the kernel, and the first test that applies decides the message.
int CheckUdevOSSupport(void) {
    if (DetectLinuxIOCTLModuleDriver() != 0 || DetectLinuxVmWareDriver() != 0) {
        write_message(MORIX_TOOL_DRIVER_UNSUPPORTED, kDriverUnsupported);
        return MORIX_TOOL_DRIVER_UNSUPPORTED;
    }
    if (isLinux24Kernel() != 0) {
        write_message(UDEV_NAME_LINUX24_KERNEL, format_message("Option is unsupported with %s!", "2.4 kernel"));
        return UDEV_NAME_LINUX24_KERNEL;
    }
    return 0;
}

// Prints its messages straight to the console, not through write_message, so it belongs to text
// mode. A LUN without names is shown with an empty value after the label, and the result is then
// the one from BuildUDevNameList.
int DisplayPersistentNamesForSpecificLun(SDMDevice* device, SDMTarget* target, SDMLun* lun) {
    if (target == nullptr) {
        zefxPrint("Invalid target!\n");
        return kInvalidTarget;
    }
    if (lun == nullptr) {
        zefxPrint("Invalid LUN!\n");
        return kInvalidLun;
    }
    const uint16_t targetId = target->DiscTargetProperty.TargetID;
    // Both tests are needed: the first sees the LUN's inquiry type, the second the kind of target
    // it sits behind.
    if (IsSupportedUDevLunType(lun) == 0 || IsNvmeTarget(target) != 0) {
        zefxPrint("%s\n", unsupported_lun(targetId, lun->LunID).c_str());
        return UDEV_NAME_UNSUPPORTED_LUN;
    }
    const morix::CoreBlock<char> buffer = name_buffer();
    if (buffer == nullptr) {
        zefxPrint("%s\n", kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Shown before the driver is asked, so the user sees which LUN a failed read belongs to. The
    // short form leaves out size and type.
    DisplayLunInfo(lun, 1);
    const int status = GetUdevLunName(device, targetId, lun->LunID, buffer.get());
    if (status != 0) {
        zefxPrint("%s\n", query_failed(targetId, lun->LunID, status).c_str());
        return UDEV_NAME_READ_FAILED;
    }
    // Names another command left in the list belong to other LUNs: only
    // this LUN's are shown.
    FreeUdevNameList();
    const int built = BuildUDevNameList(targetId, lun->LunID, buffer.get());
    if (built == 0)
        PrintUdevNameList();
    else
        zefxPrint("%s\n", morix::display_line(kNameLabel, "").c_str());
    // Emptied again so that this LUN's names do not count as existing ones in a later set
    // command's duplicate check.
    FreeUdevNameList();
    return built;
}

// The LUNs to show come from the request list; the two ID parameters go to the debug log alone.
int DisplayUDevPersistentLunName(SDMDevice* device, uint16_t targetId, uint16_t lunId) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayUDevPersistentLunName: TID=%d LID=%d", targetId, lunId);
    if (const int refusal = command_refusal(device); refusal != 0) return refusal;
    if (bXmlOutPut != 0) {
        // Opened after the refusal check, because a refusal writes a status of its own. The
        // matching footers follow the loop, so the loop must not return early.
        XML_EmitMainHeader();
        XML_EmitHBAHeader(device);
    }
    int result = 0;
    for (const UDevTargetLunItem* request = g_udevtargetlunlist; request != nullptr; request = request->Next) {
        const Requested found = find_requested(*device, request->TargetID, request->LunID, true);
        if (found.lun == nullptr) {
            zefxPrint("Specified persistent device name does not exist with LUN %d (TID=%d)!\n",
                      static_cast<int>(request->LunID), static_cast<int>(request->TargetID));
            // A failure does not stop the loop, and a later success does not reset the result: if
            // the first request is missing and the second is shown, the command still returns
            // UDEV_NAME_NOT_FOUND.
            result = UDEV_NAME_NOT_FOUND;
        } else if (bXmlOutPut != 0) {
            XML_EmitTargetHeader(found.target);
            XML_EmitOnlyThisLunUdevInfo(device, found.target, found.lun);
            XML_EmitTargetFooter();
        } else {
            if (DisplayPersistentNamesForSpecificLun(device, found.target, found.lun) != 0)
                result = UDEV_NAME_READ_FAILED;
            zefxPrint("\n");
        }
    }
    if (bXmlOutPut != 0) {
        XML_EmitHBAFooter(device);
        XML_EmitMainFooter();
    }
    // The requests are used up, so the next command does not repeat them. This has to come after
    // the loop, which walks the same items.
    FreeUdevTargetLunItemList();
    return result;
}

int DisplayLinuxUDevLunNamePerHBA(SDMDevice* device) {
    if (const int refusal = command_refusal(device); refusal != 0) return refusal;
    if (bXmlOutPut != 0) {
        XML_EmitUdevLunInfo(device, nullptr, nullptr, 1, 1, 1);
        return 0;
    }
    PrintHBAHeader(device);
    zefxPrint("%s\n", kColumns);
    int result = 0;
    unsigned rows = 0;
    for (const SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
        // NVMe targets get no rows, in line with the other commands that refuse or pass over them.
        if (IsNvmeTarget(target) != 0) continue;
        const std::string text = target_text(*target);
        if (target->TargetLunList.Count == 0)
            zefxPrint("Current target (%s) has no LUN(s)!\n",
                      morix::colon_wwn(target->DiscTargetProperty.PortWWN).data());
        for (const SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next) {
            const morix::CoreBlock<char> buffer = name_buffer();
            if (buffer == nullptr) {
                zefxPrint("%s\n", kNoMemory);
                return MORIX_TOOL_OUT_OF_MEMORY;
            }
            // Asks the library directly instead of through GetUdevLunName, which would turn
            // kNoUdevEntry into 0. Here any status other than SD_ERR_NONE gives a row without a
            // name.
            const SDStatusCode status = SDGetLunUdevName(device->DeviceHandle, 0, target->DiscTargetProperty.TargetID,
                                                         lun->LunID, reinterpret_cast<SD_INT8*>(buffer.get()));
            // The driver may fill the buffer to its end, and the row prints it as a C string.
            buffer.get()[UDEV_LUN_NAME_BUFFER_SIZE - 1] = '\0';
            result = static_cast<int>(status);
            ++rows;
            if (status != SD_ERR_NONE) {
                print_target_row(text, *target, *lun, nullptr);
                continue;
            }
            print_target_row(text, *target, *lun, buffer.get());
            if (bMenu != 0 && rows % kRowsPerPause == 0 && rows + 1 != target->TargetLunList.Count) {
                zefxPrint("%s", morix::storage::kPrompt);
                ZEFX_GetEnterKeystroke();
            }
        }
    }
    return result;
}

// Sets one name from its parameters and leaves both global lists alone, so there is no duplicate
// check here. The tests are ordered: a bad name is reported first, then a missing LUN, then an
// unsupported type.
int SetLinuxLunUDevNamePerHBA(SDMDevice* device, uint16_t targetId, uint16_t lunId, const char* name) {
    if (const int refusal = command_refusal(device); refusal != 0) return refusal;
    Outcome outcome;
    const Requested found = find_requested(*device, targetId, lunId, false);
    if (const std::string refusal = name_refusal(name); !refusal.empty()) {
        outcome = {UDEV_NAME_APPLY_FAILED, refusal};
    } else if (found.lun == nullptr) {
        outcome = {UDEV_NAME_NOT_FOUND,
                   format_message("Specified persistent device name does not exist with LUN %d (TID=%d)!",
                                  static_cast<int>(lunId), static_cast<int>(targetId))};
    } else if (IsSupportedUDevLunType(found.lun) == 0) {
        outcome = {UDEV_NAME_UNSUPPORTED_LUN, unsupported_lun(targetId, lunId)};
    } else {
        outcome = apply_name(*device, targetId, lunId, name);
    }
    write_message(outcome.result, outcome.message);
    return outcome.result;
}

// Works through the requests in order and writes one message, that of the last outcome. A missing
// LUN, a failed read or a duplicate name lets the loop go on to the next request; an unsupported
// LUN, a refused name or a failed apply ends it.
int SetUDevPersistentLunName(SDMDevice* device) {
    if (const int refusal = command_refusal(device); refusal != 0) return refusal;
    Outcome outcome;
    // Starts as false so that an empty request list also ends in the not-found message.
    bool lastFound = false;
    for (const UDevTargetLunItem* request = g_udevtargetlunlist; request != nullptr; request = request->Next) {
        const uint32_t targetId = request->TargetID;
        const uint32_t lunId = request->LunID;
        const Requested found = find_requested(*device, targetId, lunId, false);
        lastFound = found.lun != nullptr;
        if (!lastFound) continue;
        if (IsSupportedUDevLunType(found.lun) == 0 || IsNvmeTarget(found.target) != 0) {
            outcome = {UDEV_NAME_UNSUPPORTED_LUN, unsupported_lun(targetId, lunId)};
            break;
        }
        const std::string name(field_text(request->UdevName));
        if (std::string refusal = name_refusal(name.c_str()); !refusal.empty()) {
            outcome = {UDEV_NAME_APPLY_FAILED, std::move(refusal)};
            break;
        }
        // Zeroed so that a LUN without an entry reads as an empty text, and fresh for each request
        // so that no names carry over from the previous LUN.
        std::array<char, UDEV_LUN_NAME_BUFFER_SIZE> names{};
        const int status = GetUdevLunName(device, static_cast<uint16_t>(targetId), static_cast<uint16_t>(lunId),
                                          names.data());
        if (status != 0) {
            outcome = {UDEV_NAME_READ_FAILED_SET, query_failed(targetId, lunId, status)};
            continue;
        }
        // Names read for earlier requests (and earlier runs) stay in the
        // list and count as existing.
        if (BuildUDevNameList(targetId, lunId, names.data()) == 0 &&
            CheckDuplicateExistingUdevNames(name.c_str()) != 0) {
            outcome = {UDEV_NAME_DUPLICATE, format_message("The LUN name %s already exist", name.c_str())};
            continue;
        }
        // The driver is changed only here, after type, name, read and duplicate checks have
        // passed. Names applied for earlier requests stay applied if this one fails.
        outcome = apply_name(*device, targetId, lunId, name);
        if (outcome.result != 0) break;
    }
    if (!lastFound) outcome = {kRequestNotFound, kIdsNotFound};
    write_message(outcome.result, outcome.message);
    FreeUdevTargetLunItemList();
    return outcome.result;
}

int DeleteUDevPersistentLunName(SDMDevice* device, const char* name) {
    if (const int refusal = command_refusal(device); refusal != 0) return refusal;
    // Not found is the starting assumption, so an empty list, a name that differs from the
    // request's, and an unknown target or LUN all end in this message without a branch of their
    // own.
    Outcome outcome{kRequestNotFound, kIdsNotFound};
    // Just the first request of the list is considered.
    const UDevTargetLunItem* request = g_udevtargetlunlist;
    if (const std::string refusal = name_refusal(name); !refusal.empty()) {
        outcome = {UDEV_NAME_DELETE_FAILED, refusal};
        // With the request cleared, the lookup and the delete below are both skipped and the
        // refusal stands.
        request = nullptr;
    }
    const SDMLun* lun = nullptr;
    // The name must equal the stored one exactly, letter case included. The view is built from the
    // name only when a request is left, that is, after the name check has accepted it.
    if (request != nullptr && field_text(request->UdevName) == std::string_view(name)) {
        const Requested found = find_requested(*device, request->TargetID, request->LunID, true);
        lun = found.lun;
    }
    if (lun != nullptr) {
        const uint32_t targetId = request->TargetID;
        const uint32_t lunId = request->LunID;
        if (IsSupportedUDevLunType(lun) == 0) {
            outcome = {UDEV_NAME_UNSUPPORTED_LUN, unsupported_lun(targetId, lunId)};
        } else {
            // The library takes a writable text, so it gets a copy and the caller's const name
            // stays untouched.
            std::string text(name);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteUDevPersistentLunName: TID=%d LID=%d UdevName=%s",
                           static_cast<int>(targetId), static_cast<int>(lunId), text.c_str());
            const SDStatusCode status =
                SDDeleteLunUdevName(device->DeviceHandle, 0, static_cast<SD_UINT16>(targetId),
                                    static_cast<SD_UINT16>(lunId), reinterpret_cast<SD_INT8*>(text.data()));
            if (status != SD_ERR_NONE)
                outcome = {UDEV_NAME_DELETE_FAILED, apply_failed(targetId, lunId, status)};
            else
                outcome = {0, format_message("Persistent LUN name %s of target %d LUN %d has been successfully deleted.",
                                             text.c_str(), static_cast<int>(targetId), static_cast<int>(lunId))};
        }
    }
    write_message(outcome.result, outcome.message);
    FreeUdevTargetLunItemList();
    return outcome.result;
}

}  // extern "C"
