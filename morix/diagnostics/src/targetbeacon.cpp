// The target list of target beaconing and of the per-target link-speed
// requests; the target beacon options; the beacon flags of the discovered
// targets and their displays; and the console beacon loop that sends each
// listed target an INQUIRY pass after pass, with its creator.
#include "morix/targetbeacon.h"

#include "beacon_report.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/adapterstatus.h"
#include "morix/devicetypes.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/osd.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "target_commands.h"
#include "targetmatch.h"
#include "targetrefresh.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "brenik/timeseam.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::inventory::same_wwn;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr char kLoop[] = "StartQueryTargetBeacon";

constexpr char kNoTargets[] = "No fabric attached devices on selected HBA %u!";
constexpr char kNoneSelected[] = "Unable to complete command. No device have been selected (HBA %u)!";
constexpr char kInquiryFailed[] = "SetTargetBeaconOn: Error retrieving SCSI inquiry data\n";
constexpr char kBeaconActive[] = "On - Active  ";
constexpr char kBeaconOff[] = "Off  ";

// ---- The target list ----------------------------------------------------------

// The link that holds the first entry the test accepts, or the tail's
// (null) link when none does.
template <class Test>
BeaconTargetEntry** link_of_first(Test accepts) {
    // Walks pointers to links rather than nodes, starting at the global head, so the head and the
    // inner entries are treated alike. The link returned can be read to get the entry, overwritten
    // to unlink it, or, when nothing matched, filled to append. Searches, deletion and appending
    // all rest on this.
    BeaconTargetEntry** link = &g_BeaconTargetList;
    while (*link != nullptr && !accepts(**link)) link = &(*link)->Next;
    return link;
}

// Goes by port name alone. With duplicates, the entry added first is the one found, because new
// entries go to the tail.
BeaconTargetEntry** link_with_name(const uint8_t* port_name) {
    return link_of_first([&](const BeaconTargetEntry& e) { return same_wwn(e.TargetPortName, port_name); });
}

// Reading the tail's null link gives null, so an unknown name and a null name have the same
// answer. The null test comes first because the comparison reads through the pointer.
BeaconTargetEntry* first_with_name(const uint8_t* port_name) {
    return port_name == nullptr ? nullptr : *link_with_name(port_name);
}

// Node name, port name and port ID must all agree, so entries for the same target made through
// different adapters can be told apart.
bool made_by(const BeaconTargetEntry& entry, const SDMDevice& adapter) {
    return same_wwn(entry.AdapterNodeName, adapter.DeviceNodeProperty.WWN) &&
           same_wwn(entry.AdapterPortName, adapter.DevicePortProperty.WWN) &&
           morix::inventory::same_port_id(entry.AdapterPortId, adapter.DevicePortProperty.PortID);
}

// Sets the text and the number together. Both adding and updating an entry go through here, which
// keeps ValueText and Value describing the same input. A null text is stored as an empty one,
// since a string_view must not be built from a null pointer.
void set_value(BeaconTargetEntry& entry, const char* text) {
    copy_terminated(text == nullptr ? std::string_view{} : std::string_view{text}, entry.ValueText,
                    sizeof entry.ValueText);
    entry.Value = hexToDec(text);
}

// ---- The options --------------------------------------------------------------

// What each row accepts, by row; LogFile takes any value.
struct ValueRule {
    // Both bounds are inclusive: the polling row accepts 5 and 30 and refuses 4 and 31.
    uint32_t lowest;
    uint32_t highest;
    // Null for a row whose range spans every uint32_t, because no value can be refused there.
    const char* refusal;
};
// The order must match the rows of UserTargetBeaconTable: the row number found by name is used as
// the index here. A row moved in one table must move in the other, and in the two row constants
// below.
constexpr std::array<ValueRule, TARGET_BEACON_ROWS> kValueRules{{
    {0, 256, "Invalid input. Set interations to 0 for infinite run or from 1 to 256 for count-based! "},
    {5, 30, "Error: Valid polling rate interval is from 5 to 30 (seconds)!"},
    {0, UINT32_MAX, nullptr},
}};
constexpr int kFlashCountRow = 0;
constexpr int kLogFileRow = 2;

// A row answers to its full name or its alias, so "FlashCount" and "FC" reach the same one.
bool names_row(const UserTargetBeaconEntry& row, const char* name) {
    return striscmp(row.Name, name) == 0 || striscmp(row.Alias, name) == 0;
}

// The leading decimal number of a value text, 0 when it has none.
int leading_number(const char* text) {
    // strtol stops at the first character that is no digit, so "12abc" gives 12 and "N/A" gives 0.
    // Where long is wider than int, the clamp keeps a large number at INT_MAX instead of letting
    // the cast change it.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The view points into the global table, so a later AddUserDataForTargetBeacon changes the
// characters under it. Read it before storing new options, or copy it. The row is not checked
// here.
std::string_view row_value(int row) { return field_text(UserTargetBeaconTable[row].Value); }

bool one_of(std::string_view text, std::initializer_list<const char*> words) {
    // The view need not end in a null byte, which the C string comparison needs, hence the copy.
    const std::string word(text);
    return std::ranges::any_of(words, [&](const char* w) { return striscmp(word.c_str(), w) == 0; });
}

// ---- Beacon flags and INQUIRYs ------------------------------------------------

// Value texts that ask a target's beacon on.
bool asks_for_beacon(std::string_view text) { return one_of(text, {"0", "1", "On", "Preset"}); }

// The discovered targets of the port, no more than its count says.
template <class Each>
void for_each_target(const SDMDevice& device, Each each) {
    // Two limits end the walk, the null link and the recorded count, so a list longer than its
    // count is cut off and a shorter one ends early. The next link is read after the callback
    // returns, so a callback must not free or unlink its target.
    uint32_t position = 0;
    for (SDMTarget* target = device.DeviceTargetList.Head;
         target != nullptr && position < device.DeviceTargetList.Count; target = target->Next, ++position)
        each(*target);
}

// Passes the status through unchanged, so a caller can wrap an INQUIRY call and still test its
// result.
SDStatusCode logged_inquiry(SDStatusCode status) {
    if (status != SD_ERR_NONE) TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s", kInquiryFailed);
    return status;
}

// A standard INQUIRY to LUN 0 of the target with this port name.
SDStatusCode inquiry_by_port_name(const SDMDevice& device, const uint8_t* port_name) {
    // Addressing by port name needs only the list entry, not a discovered target record. That is
    // why the loop can send from the list alone. The name must supply as many bytes as PortWWN
    // holds.
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(address.AddressUsing.PortWWN, port_name, sizeof address.AddressUsing.PortWWN);
    morix::inventory::InquiryData data{};
    morix::inventory::SenseBuffer sense{};
    return logged_inquiry(SDSendScsiInquiryCmdFC(device.DeviceHandle, &address, data.data(),
                                                 static_cast<SD_UINT32>(data.size()), sense.data(),
                                                 static_cast<SD_UINT32>(sense.size())));
}

// A target the diagnostics may address: found on the port and answering.
bool usable(const SDMTarget& target) { return (target.TargetAgentFlags & 0x2) != 0 && (target.TargetFlags & 0x1) != 0; }

// The counter moves first and the text follows from it, so the next print shows the other
// character. Both are globals, shared by the console loop and SetTargetBeaconOn.
void advance_indicator() {
    ++LEDCounter;
    UpdateBeaconLED(BeaconStatusIndicator);
}

// Joins the list with the discovered targets. A target with a list entry gets its beacon flag from
// the entry's text, and the entry gets the node name and port ID found by discovery. Targets
// without an entry keep their flag. The loop's FlashCount option is also set here, so this has to
// run before the loop for the entry's text to decide the number of passes.
uint32_t update_flags(SDMDevice* device) {
    if (device == nullptr)
        return morix::diag::report_beacon_result(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (GetDiscTargetCount(device) == 0)
        return morix::diag::report_beacon_result(MORIX_TOOL_NO_TARGETS,
                                                 format_message(kNoTargets, device->DeviceNumber));
    bool selected = false;
    for_each_target(*device, [&](SDMTarget& target) {
        // The search stops at the first match, so with duplicate entries only the earliest sets
        // the flag and receives the discovered names. The debug line shows each entry compared,
        // the matching one included.
        BeaconTargetEntry* const entry = *link_of_first([&](const BeaconTargetEntry& e) {
            TUVOLogMessage(kDebug, "UpdateTargetBeaconControlFlag: Entry %d (%s)", e.Index,
                           morix::colon_wwn(e.TargetPortName).data());
            return same_wwn(e.TargetPortName, target.DiscTargetProperty.PortWWN);
        });
        // Leaves only this target's callback; the walk goes on with the next target.
        if (entry == nullptr) return;
        selected = true;
        target.TargetBeaconState = asks_for_beacon(field_text(entry->ValueText)) ? 1 : 0;
        std::memcpy(entry->TargetNodeName, target.DiscTargetProperty.NodeWWN, sizeof entry->TargetNodeName);
        std::memcpy(entry->TargetPortId, target.DiscTargetProperty.PortID, sizeof entry->TargetPortId);
        const std::string count(field_text(entry->ValueText));
        // Runs once per matched target and overwrites the same row, so with several listed targets
        // the text belonging to the last one in discovery order is what pass_count() reads.
        AddUserDataForTargetBeacon("FlashCount", count.c_str());
        AddUserDataForTargetBeacon("SetRate", "1");
    });
    // Reached with discovered targets present but none of them on the list. That is a different
    // outcome from a port without targets, which was reported above.
    if (!selected)
        return morix::diag::report_beacon_result(MORIX_BEACON_NO_TARGET_SELECTED,
                                                 format_message(kNoneSelected, device->DeviceNumber));
    return morix::diag::report_beacon_result(0, {});
}

uint32_t display_targets(SDMDevice* device) {
    if (device == nullptr)
        return morix::diag::report_beacon_result(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (GetDiscTargetCount(device) == 0)
        return morix::diag::report_beacon_result(MORIX_TOOL_ADAPTER_NOT_FOUND,
                                                 format_message(kNoTargets, device->DeviceNumber), false);
    // Each record takes its own entry of the driver's table: the table does
    // not line up with the list by position.
    morix::inventory::refresh_targets_by_identity(*device);
    int result = 0;
    for_each_target(*device,
                    [&](const SDMTarget& target) { result = QueryTargetBeaconStatus(device->DeviceHandle, &target); });
    if (bXmlOutPut != 0) XML_EmitStatusMessage(result == 0 ? 0 : 1, nullptr, 0, 1, 1);
    return static_cast<uint32_t>(result);
}

// ---- The beacon loop ----------------------------------------------------------

constexpr int kPassesForOn = 12;
// For FlashCount texts pass_count() does not recognise, such as "5".
constexpr int kPassesOtherwise = 6;
constexpr int kDefaultRate = 1;
constexpr uint32_t kEndPauseSeconds = 3;

// Closes the file when the pointer is dropped. The normal end of the loop releases the pointer and
// calls fclose itself, because a deleter cannot hand back a failed close.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<FILE, FileClose>;

// The loop creates (or empties) the file the LogFile option names and
// closes it when it ends; it writes nothing into it.
LogFile open_log_file() {
    // Only the first word of the option is considered. Without a usable name the result is a null
    // file, which the loop accepts, as it does a file that could not be opened.
    const std::optional<std::string> name = morix::csv_log_file_name(morix::first_word(row_value(kLogFileRow)));
    if (!name) return nullptr;
    LogFile file(std::fopen(name->c_str(), "w+"));
    if (!file) zefxPrint("Unable to open log file (%s)!\n", name->c_str());
    return file;
}

// Passes the FlashCount option asks for; 0: until Enter.
int pass_count() {
    // Reads the text, not its number: "0" and "1" both give 0, the endless loop; "On" and "Preset"
    // give 12 passes; anything else gives 6.
    const std::string_view count = row_value(kFlashCountRow);
    if (one_of(count, {"0", "1"})) return 0;
    return one_of(count, {"On", "Preset"}) ? kPassesForOn : kPassesOtherwise;
}

// The wait after a pass: the statistics options' SetRate.
int pass_rate() {
    char value[USER_HBA_STAT_VALUE_SIZE];
    // A negative answer means no rate could be had, and the default of 1 takes its place. A rate
    // of 0 is kept and means no wait, since wait_rate() sleeps only for positive values.
    const int rate = GetStatisticsUserConfig("SR", value);
    return rate < 0 ? kDefaultRate : rate;
}

using morix::diag::KeyKind;

void wait_rate(int rate) {
    if (rate > 0) OSSSleep(static_cast<uint32_t>(rate));
}

// Holds what one run needs: the adapter, the output form chosen at the start, the key poll and the
// counts. run() prints the head, picks counted() or endless(), and both drive one_pass(). Cleaning
// up is left to query_target_beacon(), which also owns the log file. The adapter is held by
// reference and must outlive the object.
class BeaconLoop {
public:
    explicit BeaconLoop(SDMDevice& device) : device_(device), xml_(bXmlOutPut != 0) {}

    // Steps of the loop up to its report; the log file stays open for the end.
    int run(LogFile& log);

private:
    KeyKind one_pass();
    void counted(int count, int rate);
    void endless(int rate);
    // Counts the pass and flips the indicator together. It comes after one_pass() has printed, so
    // the first pass shows the indicator as it stood before the loop.
    void advance() {
        ++passes_;
        advance_indicator();
    }

    SDMDevice& device_;
    // Read once, so the opening and closing parts of the report take the same form even if the
    // global changes during the run.
    const bool xml_;
    // Enter ends the loop; a waiting key is read and the rest of the input dropped.
    const morix::diag::AbortKeyPoll enter_ = morix::diag::AbortKeyPoll::line_feed();
    int passes_ = 0;
    // Overwritten by each pass, so an INQUIRY failure in an earlier pass is forgotten once a later
    // one succeeds.
    uint32_t status_ = 0;  // the last pass's INQUIRY status
};

// The order is send, show, then look for a key, so even a key pressed beforehand lets one full
// pass through. The poll's answer decides in the callers whether to wait, go straight on or stop.
KeyKind BeaconLoop::one_pass() {
    status_ = FlashTargetLED(&device_);
    PrintTargetBeaconActiveResult(status_);
    return enter_.poll(kLoop).kind;
}

// Enter makes the pass the last; a pass without a key waits the rate, but
// the first one.
void BeaconLoop::counted(int count, int rate) {
    for (int pass = 1; pass <= count; ++pass) {
        const KeyKind key = one_pass();
        // A key other than Enter skips the wait but does not end the loop. With 12 passes and no
        // key, 11 waits take place.
        if (key == KeyKind::none && pass > 1) wait_rate(rate);
        // Comes before the abort test, so the pass in which Enter was read is counted: Enter in
        // pass 3 leaves passes_ at 3.
        advance();
        if (key == KeyKind::abort) return;
    }
}

// Until Enter, which ends the loop at once; every pass without a key waits.
void BeaconLoop::endless(int rate) {
    g_bFlashBeaconDone = 0;
    for (;;) {
        const KeyKind key = one_pass();
        // Returns before advance(), so the interrupted pass is not counted: Enter in the third
        // pass leaves passes_ at 2, unlike in counted().
        if (key == KeyKind::abort) {
            g_bFlashBeaconDone = 1;
            return;
        }
        if (key == KeyKind::none) wait_rate(rate);
        advance();
    }
}

// Exceptions are not caught here; the caller's boundary does that and then cleans up. The result
// is the status of the last pass.
int BeaconLoop::run(LogFile& log) {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    if (xml_) {
        XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(&device_, 1, 0);
    } else {
        PrintHBAHeader(&device_);
        PrintTargetBeaconHeader();
        PrintTargetBeaconResult(&device_);
    }
    const int count = pass_count();
    const int rate = pass_rate();
    // Stored through the caller's reference, so the open file survives this function and the
    // caller can close it and check the outcome, even when the loop is left by an exception.
    log = open_log_file();
    if (count == 0)
        endless(rate);
    else
        counted(count, rate);
    const int result = static_cast<int>(status_);
    if (xml_) {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(result == 0 ? 0 : 1, nullptr, 0, 0, 1);
    }
    // Nanoseconds become seconds, printed without decimals: 2600000000 ns is 2.6 and shows as 3.
    // The time covers the headers and waits but not the closing pause, which comes later in the
    // caller.
    const double seconds = static_cast<double>(brenik::timeseam::now_ns() - start_ns) / 1e9;
    TUVOLogMessage(kDebug, "%s: Finished %d iterations in %.0f second(s)...", kLoop, passes_, seconds);
    return result;
}

// Frames the loop with everything that has to happen once: save the terminal, run, clear the
// beacon state, close the log, pause and restore the terminal. It also cleans up for a null
// adapter, so the list is gone after any call and must be filled again before the next one.
int query_target_beacon(SDMDevice* device) {
    if (get_terminfo() != 0) TUVOLogMessage(MESSAGE_TYPE_WARNING, "%s: Unable to get terminal attribute!", kLoop);
    // Declared outside the boundary call so that it is still open when the cleanup below closes
    // it.
    LogFile log;
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device == nullptr)
        morix::diag::report_beacon_result(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    else
        result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return BeaconLoop(*device).run(log); });
    // Whatever way the loop ended: the flags and the list are cleared, the
    // file closed and the terminal put back.
    zefxPrint("\n");
    // Must come before the list is freed: the flags to clear are found by matching the discovered
    // targets against the list's port names.
    StartResetTargetBeacon(device);
    FreeBeaconTargetList();
    // release() hands the file over before fclose, so the deleter does not close it a second time.
    // A failed close replaces the loop's own result.
    if (log && std::fclose(log.release()) != 0) result = MORIX_BEACON_LOG_CLOSE_FAILED;
    OSSSleep(kEndPauseSeconds);
    if (restore_terminfo() != 0)
        TUVOLogMessage(MESSAGE_TYPE_WARNING, "%s: Unable to restore terminal attribute!", kLoop);
    morix::diag::restore_console_mode();
    g_bFlashBeaconDone = 0;
    return result;
}

// Gives the loop the signature a thread needs. The argument must be an SDMDevice pointer or null,
// and the adapter must stay valid as long as the loop runs. The loop's result is dropped.
void* beacon_worker(void* argument) {
    StartQueryTargetBeacon(static_cast<SDMDevice*>(argument));
    return nullptr;
}

// The loop saves and restores the terminal itself; its creator's start
// lines go to the debug print, which does not show them.
const morix::diag::CreatorRow kBeaconCreator{
    .name = "CreateThreadForTargetBeacon",
    .worker = beacon_worker,
    .returns = morix::diag::CreatorReturn::zero,
    .terminal = false,
    .prefixed = false,
    .start_lines_to_debug_print = true,
};

// The count must not be negative: the cast to size_t would turn it into an enormous length.
void print_dashes(int count) { zefxPrint("%s\n", std::string(static_cast<std::size_t>(count), '-').c_str()); }

}  // namespace

extern "C" {

// The one list that every function here works on. No lock is taken in these functions, so callers
// must not change the list while the loop walks it.
BeaconTargetEntry* g_BeaconTargetList = nullptr;

// The row order is fixed by kValueRules and the row constants above. The values set here last
// until AddUserDataForTargetBeacon replaces them, and ending the loop does not bring them back.
UserTargetBeaconEntry UserTargetBeaconTable[TARGET_BEACON_ROWS] = {
    {"FlashCount", "FC", "1"},
    {"SetRate", "SR", "1"},
    {"LogFile", "LF", "N/A"},
};

// A backspace, the visible character and the terminator. The backspace makes each print overwrite
// the character before it, so the mark blinks in place.
char BeaconStatusIndicator[3] = {'\b', ' ', '\0'};
int32_t LEDCounter = 0;
int32_t g_bFlashBeaconDone = 0;

void FreeBeaconTargetList(void) {
    morix::free_chain(g_BeaconTargetList, &BeaconTargetEntry::Next, [](const BeaconTargetEntry& entry) {
        TUVOLogMessage(kDebug, "FreeBeaconTargetList: Freeing entry %d...", entry.Index);
    });
}

// Adds at the tail, so INQUIRYs go out in the order of adding. Duplicates are not looked for: the
// same target added twice is sent two INQUIRYs per pass, while searches by name find the older
// entry. Either pointer may be null, and its fields are then left as allocated.
uint32_t AddTargetToBeaconTargetList(const SDMDevice* adapter, const uint8_t* target, const char* text, uint16_t index,
                                     uint32_t byPortId) {
    morix::CoreBlock<BeaconTargetEntry> entry(static_cast<BeaconTargetEntry*>(CoreZMalloc(sizeof(BeaconTargetEntry))));
    if (!entry) return MORIX_TOOL_OUT_OF_MEMORY;
    entry->Index = index;
    if (adapter != nullptr) {
        std::memcpy(entry->AdapterPortName, adapter->DevicePortProperty.WWN, sizeof entry->AdapterPortName);
        std::memcpy(entry->AdapterNodeName, adapter->DeviceNodeProperty.WWN, sizeof entry->AdapterNodeName);
        std::memcpy(entry->AdapterPortId, adapter->DevicePortProperty.PortID, sizeof entry->AdapterPortId);
    }
    if (target != nullptr) {
        // The flag decides how the bytes are read and how many: a whole port name for 0, otherwise
        // the shorter port ID. Passing a port ID with a flag of 0 would read past its end.
        if (byPortId == 0)
            std::memcpy(entry->TargetPortName, target, sizeof entry->TargetPortName);
        else
            std::memcpy(entry->TargetPortId, target, sizeof entry->TargetPortId);
    }
    set_value(*entry, text);
    entry->ByPortId = byPortId;
    *link_of_first([](const BeaconTargetEntry&) { return false; }) = entry.release();  // the tail
    return 0;
}

BeaconTargetEntry* FindTargetInBeaconList(const SDMDevice* /*adapter*/, const uint8_t* portName) {
    return first_with_name(portName);
}

BeaconTargetEntry* FindDeviceInFlashDeviceBeaconList(const uint8_t* portName) {
    BeaconTargetEntry* const entry = first_with_name(portName);
    if (entry != nullptr)
        TUVOLogMessage(kDebug, "FindDeviceInFlashDeviceBeaconList: Target %s link speed 0x%x (%s)",
                       morix::colon_wwn(entry->TargetPortName).data(), entry->Value,
                       std::string(field_text(entry->ValueText)).c_str());
    return entry;
}

// Changes only the first matching entry. With an adapter given, the entry must also have been made
// by it; a null adapter accepts any maker. An unknown target is ignored without a message.
void UpdateEntryInBeaconTargetList(const SDMDevice* adapter, const uint8_t* portName, const char* text) {
    if (portName == nullptr) return;
    BeaconTargetEntry* const entry = *link_of_first([&](const BeaconTargetEntry& e) {
        return same_wwn(e.TargetPortName, portName) && (adapter == nullptr || made_by(e, *adapter));
    });
    if (entry != nullptr) set_value(*entry, text);
}

void DeleteBeaconEntryInBeaconTargetList(const uint8_t* portName) {
    if (portName == nullptr) return;
    BeaconTargetEntry** const link = link_with_name(portName);
    if (*link == nullptr) {
        TUVOLogMessage(kDebug, "DeleteBeaconEntryInBeaconTargetList: Target %s not found!",
                       morix::colon_wwn(portName).data());
        return;
    }
    // The entry is kept aside because the link is overwritten before the memory is freed. Writing
    // through the link also moves the global head when the first entry goes.
    BeaconTargetEntry* const entry = *link;
    *link = entry->Next;
    CoreFree(entry);
}

uint32_t CountTargetInBeaconList(void) {
    uint32_t count = 0;
    for (const BeaconTargetEntry* e = g_BeaconTargetList; e != nullptr; e = e->Next) ++count;
    return count;
}

// The result is a row number, meant as the index for ValidateTargetBeaconParamValue; -1 means
// unknown, and that function refuses it.
int ValidateTargetBeaconParamName(const char* name) {
    if (name == nullptr) return -1;
    for (int row = 0; row < TARGET_BEACON_ROWS; ++row)
        if (names_row(UserTargetBeaconTable[row], name)) return row;
    return -1;
}

// Checks the row before using it as an index, so -1 from a failed name lookup can be passed on.
// The message buffer is written only on a refusal that has a text, so callers should set it
// beforehand. For row 1, 30 passes and 31 yields the polling text.
int ValidateTargetBeaconParamValue(int row, uint32_t value, char* message, size_t size) {
    if (row < 0 || row >= TARGET_BEACON_ROWS) return MORIX_BEACON_INVALID_OPTION_VALUE;
    const ValueRule& rule = kValueRules[static_cast<std::size_t>(row)];
    if (value >= rule.lowest && value <= rule.highest) return 0;
    if (message != nullptr && size > 0 && rule.refusal != nullptr) std::snprintf(message, size, "%s", rule.refusal);
    return MORIX_BEACON_INVALID_OPTION_VALUE;
}

// Stores without a range check; callers wanting one use ValidateTargetBeaconParamValue first.
// Unknown names change nothing, and a value too long for the field is bounded by the field's size.
void AddUserDataForTargetBeacon(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    for (UserTargetBeaconEntry& row : UserTargetBeaconTable)
        if (names_row(row, name)) copy_terminated(value, row.Value, sizeof row.Value);
}

// The buffer must hold TARGET_BEACON_VALUE_SIZE bytes. The text is the full answer and the return
// value only its leading number: "N/A" returns 0, just as "0" does, so the text is needed to tell
// them apart.
int GetTargetBeaconUserConfig(const char* name, char* out) {
    if (name == nullptr || out == nullptr) return -1;
    const int row = ValidateTargetBeaconParamName(name);
    if (row < 0) return -1;
    copy_terminated(row_value(row), out, TARGET_BEACON_VALUE_SIZE);
    return leading_number(out);
}

void PrintUserDataForTargetBeacon(void) {
    print_dashes(35);
    zefxPrint("HBA Statistics Current Configuration\n");
    print_dashes(35);
    for (const UserTargetBeaconEntry& row : UserTargetBeaconTable) {
        const std::string_view value = field_text(row.Value);
        zefxPrint("%s (%s): %.*s\n", row.Name, row.Alias, static_cast<int>(value.size()), value.data());
    }
}

// One pass of the loop: an INQUIRY to each list entry until one fails, after which the later
// entries are left out of this pass. An empty list sends nothing and counts as success.
uint32_t FlashTargetLED(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    SDStatusCode status = SD_ERR_NONE;
    for (const BeaconTargetEntry* e = g_BeaconTargetList; e != nullptr && status == SD_ERR_NONE; e = e->Next)
        status = inquiry_by_port_name(*device, e->TargetPortName);
    return status;
}

// Goes by the flags on the discovered targets and sends to each one's TargetReadyLun, whereas
// FlashTargetLED goes by the list and LUN 0. The flags therefore have to be set by
// UpdateTargetBeaconControlFlag first.
uint32_t SetTargetBeaconOn(SDMDevice* device) {
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "GetStatData: Unable to locate specified adapter!\n");
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;  // stays when no INQUIRY is sent
    bool failed = false;
    for_each_target(*device, [&](const SDMTarget& target) {
        // The walk itself cannot be stopped from the callback, so after a failure the remaining
        // targets are skipped here and the failing status is the one returned.
        if (failed || target.TargetBeaconState != 1) return;
        morix::inventory::InquiryData data{};
        morix::inventory::SenseBuffer sense{};
        status =
            logged_inquiry(morix::inventory::standard_inquiry(*device, target, target.TargetReadyLun, data, sense));
        failed = status != SD_ERR_NONE;
        advance_indicator();
    });
    return status;
}

// Clears the flag only on targets that are on the list, so it needs the list intact. It changes
// memory only and sends nothing to the targets.
int StartResetTargetBeacon(SDMDevice* device) {
    if (device == nullptr) return 0;
    for_each_target(*device, [](SDMTarget& target) {
        for (const BeaconTargetEntry* e = g_BeaconTargetList; e != nullptr; e = e->Next) {
            if (!same_wwn(e->TargetPortName, target.DiscTargetProperty.PortWWN)) continue;
            TUVOLogMessage(kDebug, "StartResetTargetBeacon: Turn off beacon on target WWPN %s",
                           morix::colon_wwn(e->TargetPortName).data());
            if (target.TargetBeaconState == 1) {
                target.TargetBeaconState = 0;
                return;
            }
        }
    });
    return 0;
}

// The work behind this call builds strings and may throw, so it runs inside the boundary that
// guards the C interface.
uint32_t UpdateTargetBeaconControlFlag(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return update_flags(device); });
}

// Returns 1 for on, 0 for off or a null target, and 2 when the target is not usable. In XML mode
// nothing is printed and the return value is the only answer.
int QueryTargetBeaconStatus(int /*handle*/, const SDMTarget* target) {
    if (target == nullptr) return 0;
    const bool console = bXmlOutPut == 0;
    const auto node = morix::colon_wwn(target->DiscTargetProperty.NodeWWN);
    if (!usable(*target)) {
        if (console) zefxPrint("Error: Device (%s) status is unknown!\n", node.data());
        return 2;
    }
    const bool on = target->TargetBeaconState == 1;
    if (console) {
        char type[32] = {};
        GetDeviceTypeStr(target, type, sizeof type);
        zefxPrint("Product Type                   : %s\n", type);
        zefxPrint("Target (%s): Beacon %s\n", node.data(), on ? kBeaconActive : kBeaconOff);
    }
    return on ? 1 : 0;
}

uint32_t DisplayTargetBeaconingSpecificHBA(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return display_targets(device); });
}

// Even counts show a blank and odd ones a star. The counter runs from 0 to 11: an advance to 12 is
// set back to 0 here, and as both are even the blinking keeps its rhythm. The wrap happens even
// without an indicator, which otherwise needs room for three characters.
void UpdateBeaconLED(char* indicator) {
    if (LEDCounter > 11) LEDCounter = 0;
    if (indicator == nullptr) return;
    indicator[0] = '\b';
    indicator[1] = LEDCounter % 2 == 0 ? ' ' : '*';
    indicator[2] = '\0';
}

void PrintTargetBeaconHeader(void) {
    zefxPrint("Target Beacon \n");
    print_dashes(50);
    zefxPrint("Press <Enter> to abort\n");
    print_dashes(50);
    zefxPrint("Device Port Name           Beacon Status\n");
    zefxPrint("------------------------   -------------\n");
}

void PrintTargetBeaconResult(const SDMDevice* /*device*/) {
    for (const BeaconTargetEntry* e = g_BeaconTargetList; e != nullptr; e = e->Next)
        zefxPrint("%s    %s\n", morix::colon_wwn(e->TargetPortName).data(), kBeaconActive);
}

void PrintTargetInBeaconList(const SDMDevice* device) {
    if (device == nullptr) return;
    for_each_target(*device, [](const SDMTarget& target) {
        if (target.TargetBeaconState == 1)
            zefxPrint("%s  %s\n", morix::colon_wwn(target.DiscTargetProperty.PortWWN).data(), kBeaconActive);
    });
}

// After a failed pass nothing is printed, so the indicator stands still while INQUIRYs fail.
void PrintTargetBeaconActiveResult(uint32_t status) {
    if (status == 0) zefxDiagnosticsPrint("%s", BeaconStatusIndicator);
}

int ResetTargetBeaconInfo(void* /*unused*/) { return 0; }

int StartQueryTargetBeacon(SDMDevice* device) { return query_target_beacon(device); }

int CreateThreadForTargetBeacon(void* argument) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kBeaconCreator, argument); });
}

}  // extern "C"
