// The failover driver's five target-binding switches: the user's table of
// requested values, the query of an adapter's current values into the
// result chain, the change chain built from the table and its commit, and
// the commands that show, load and commit the settings. The driver keeps
// the values on its options line; the device inventory's feature list reads
// and writes them.
#include "morix/driverparameters.h"

#include "coreutil_internal.h"
#include "feature_list.h"
#include "field_text.h"
#include "targetviews_internal.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/hba_features.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_binding.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::FeatureListBuffer;
using morix::inventory::format_message;
using morix::storage::kNotApplicable;
using morix::storage::show_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
// Lies outside the values kAllowedValues permits, so it can mean both "no request for this row"
// and, from RetrieveSpecificUserFeatureConfigData, "no such name".
constexpr int kNotGiven = -1;

// ---- The switch table ---------------------------------------------------------

enum Row : std::size_t { kPersistentOnly, kPersistentPlusNew, kBindWwpn, kBindPortId, kNewOnly, kRowCount };

// One switch of the user's table: its short and long names, the driver's
// feature id and the requested value.
struct UserFeatureEntry {
    // Room for two letters and the terminator; LongName likewise holds at most 40 characters and
    // its terminator.
    char Alias[3];
    char LongName[41];
    std::uint32_t FeatureId;
    // kNotGiven until a value is stored; fill_change then sends the driver's own current value
    // back instead of a requested one.
    std::int32_t Value;
};

// The user's requested values, in row order.
std::array<UserFeatureEntry, kRowCount> User_Feature_Entry = {{
    {"PO", "PersistentOnly", HBA_FEATURE_PERSISTENT_ONLY, kNotGiven},
    {"PN", "PersistentPlusNew", HBA_FEATURE_PERSISTENT_NEW, kNotGiven},
    {"BW", "BindWWPN", HBA_FEATURE_BIND_WWPN, kNotGiven},
    {"BP", "BindPortID", HBA_FEATURE_BIND_PID, kNotGiven},
    {"NO", "NewOnly", HBA_FEATURE_NEW_ONLY, kNotGiven},
}};

// 1 when the new-only switch was named on the command line.
std::int32_t g_SetFromCmdLine = 0;

// What storing a value in a row does to the rows it excludes. The three
// presentation rows are one driver option: one of them set to 1 clears the
// other two. The two binding rows are another: the partner always takes the
// opposite value.
struct ExclusionRule {
    Row row;
    bool only_when_set;  // applies only when the stored value is 1
    // Only the first partner_count slots count. The binding rows name one partner, so their second
    // slot is zero-initialised, which reads as kPersistentOnly; a walk over the whole array would
    // change that row by mistake.
    std::array<Row, 2> partners;
    std::size_t partner_count;
};
constexpr std::array<ExclusionRule, kRowCount> kExclusionRules = {{
    {kPersistentOnly, true, {kPersistentPlusNew, kNewOnly}, 2},
    {kPersistentPlusNew, true, {kPersistentOnly, kNewOnly}, 2},
    {kBindWwpn, false, {kBindPortId}, 1},
    {kBindPortId, false, {kBindWwpn}, 1},
    {kNewOnly, true, {kPersistentPlusNew, kPersistentOnly}, 2},
}};
// store_value finds a rule by indexing with the row number and does not compare the rule's own
// row, so a reordered table would apply the wrong exclusions. This check runs at compile time and
// stops the build instead.
constexpr bool rules_in_row_order() {
    for (std::size_t i = 0; i < kExclusionRules.size(); ++i)
        if (kExclusionRules[i].row != i) return false;
    return true;
}
static_assert(rules_in_row_order());

// The values a row accepts: the new-only switch takes 2 for "set".
constexpr std::array<std::array<int, 2>, kRowCount> kAllowedValues = {{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}}};

std::string_view long_name_of(const UserFeatureEntry& row) {
    return {row.LongName, strnlen(row.LongName, sizeof row.LongName)};
}

// The row whose long name, else alias, equals `name` in any case; -1 for
// none.
int row_named(const char* name) {
    // Two full passes, so a long name in a later row wins over an alias in an earlier one.
    for (std::size_t i = 0; i < User_Feature_Entry.size(); ++i)
        if (striscmp(name, User_Feature_Entry[i].LongName) == 0) return static_cast<int>(i);
    for (std::size_t i = 0; i < User_Feature_Entry.size(); ++i)
        if (striscmp(name, User_Feature_Entry[i].Alias) == 0) return static_cast<int>(i);
    return -1;
}

// Stores one value and settles the rows it excludes. PersistentOnly = 1 sets PersistentPlusNew and
// NewOnly to 0, while PersistentOnly = 0 leaves both as they were. BindWWPN = 0 sets BindPortID to
// 1, and BindWWPN = 1 sets it to 0. The value is not checked here; callers check it with
// ValidateFeatureValue.
void store_value(Row row, int value) {
    UserFeatureEntry& entry = User_Feature_Entry[row];
    const int before = entry.Value;
    entry.Value = value;
    TUVOLogMessage(kDebug, "AddUserFeatureConfig: %s (%s): %d -> %d", entry.LongName, entry.Alias, before, value);
    const ExclusionRule& rule = kExclusionRules[row];
    if (rule.only_when_set && value != 1) return;
    // Partners are written directly and not through store_value: the two binding rows name each
    // other, so a nested call would never end. A partner written here no longer holds kNotGiven,
    // so fill_change treats it as a requested value.
    for (const Row partner : std::span(rule.partners).first(rule.partner_count)) {
        UserFeatureEntry& other = User_Feature_Entry[partner];
        const int was = other.Value;
        other.Value = value == 1 ? 0 : 1;
        TUVOLogMessage(kDebug, "AddUserFeatureConfig: %s (%s): %d -> %d", other.LongName, other.Alias, was,
                       other.Value);
    }
}

// ---- The settings display -----------------------------------------------------

// One line of the settings display: the label, then the feature's state.
struct DisplayLine {
    std::uint32_t feature_id;
    std::string_view label;
    // The line is left out, not shown as not applicable, when the adapter does not run the
    // failover driver.
    bool failover_only;
};
struct DisplayGroup {
    std::string_view title;
    // Number of dashes above and below the title. It equals the title's length, 35 and 32 for the
    // two groups, so it must change along with the title.
    std::size_t rule_width;
    std::span<const DisplayLine> lines;
};
constexpr DisplayLine kPersistentLines[] = {
    {HBA_FEATURE_PERSISTENT_NEW, "Present targets that are persistently bound plus any new target(s)   : ", false},
    {HBA_FEATURE_PERSISTENT_ONLY, "Present targets that are persistently bound Only                     : ", false},
    {HBA_FEATURE_NEW_ONLY, "Present target with driver default                                   : ", true},
};
constexpr DisplayLine kBindingLines[] = {
    {HBA_FEATURE_BIND_WWPN, "Bind by World Wide Port Name      : ", false},
    {HBA_FEATURE_BIND_PID, "Bind by Port ID                   : ", false},
};
constexpr DisplayGroup kDisplayGroups[] = {
    {"Driver Settings - Group: Persistent", 35, kPersistentLines},
    {"Driver Settings - Group: Binding", 32, kBindingLines},
};

// ---- Texts ----------------------------------------------------------------------

constexpr const char* kQueryOk = "GetFeatures: OK";
constexpr const char* kAdapterNotFound = "GetFeatures: Adapter not found.";
constexpr const char* kQueryFailed = "Unable to read driver paramters (Error 0x%x)";
constexpr const char* kQueryNoMemory = "Unable to allocate memory for reading driver parameters!";
// Carries its own line end because it goes into the status record's message; kCommitDone has none,
// since print_text adds it.
constexpr const char* kUpdateDone = "The feature update operation completed, reboot needed.\n";
constexpr const char* kCommitDone =
    "Driver Settings - The commit operation completed. Please reboot the system for the changes to take effect.";

// ---- Helpers ------------------------------------------------------------------

bool runs_failover_driver(const SDMDevice* device) { return isCurrDriverType(device, "-fo") != 0; }

// Gives raw memory from the core allocator and runs no constructor, so it suits plain C records
// only. The result is null when the allocation fails, and each caller has to test for that.
template <class Record>
Record* new_record() {
    return static_cast<Record*>(CoreZMalloc(sizeof(Record)));
}

// The field's size is deduced from the array type, so a call with a plain pointer does not compile
// and the size cannot be passed wrongly.
template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
    morix::inventory::copy_terminated(text, field, N);
}

// Touches only the status and its text. Records already in the chain stay, so a failing path that
// may have filled some must call clear_result first.
void set_query_status(GetFeatureResultList& head, std::uint32_t status, std::string_view text) {
    head.Status = status;
    put_text(head.StatusText, text);
}

// A query starts from an empty result: nothing of an earlier query (maybe
// of another adapter) stays behind the head or in its entry words.
void clear_result(GetFeatureResultList& head) {
    // The tail has to go before the head is overwritten, because the head's Next is the only way
    // to reach it. The head itself stays allocated, as g_ptrGetFeatureList still points to it.
    morix::free_chain(head.Next, &GetFeatureResultList::Next);
    head = GetFeatureResultList{};
}

// ---- The driver's feature list --------------------------------------------------

void copy_entry(GetFeatureResultList& element, const HbaFeatureEntry& entry) {
    element.Version = entry.version;
    element.Size = entry.size;
    element.FeatureId = entry.feature;
    element.Type = entry.type;
    element.Minimum = entry.minimum;
    element.Maximum = entry.maximum;
    element.DefaultValue = entry.default_value;
    element.CurrentValue = entry.current;
    element.Flags = entry.attributes;
    element.Reserved = entry.reserved;
    // Bounded by both fields, so neither is overrun. No terminator is written: a shorter name
    // relies on the element's bytes being zero already, and a name that fills the field ends
    // without one.
    const std::size_t length = std::min(strnlen(entry.name, sizeof entry.name), sizeof element.Name);
    std::memcpy(element.Name, entry.name, length);
}

// The head takes the first record and one new element each of the others,
// in the driver's order; false when an element cannot be allocated.
bool fill_result(GetFeatureResultList& head, const FeatureListBuffer& buffer) {
    GetFeatureResultList* tail = &head;
    // With no records at all the loop is skipped and the query still succeeds, leaving a cleared
    // head with no feature in it.
    const std::uint32_t count = buffer.filled();
    for (std::uint32_t i = 0; i < count; ++i) {
        GetFeatureResultList* element = i == 0 ? &head : new_record<GetFeatureResultList>();
        // The elements linked so far stay in the chain; take_answer frees them.
        if (element == nullptr) return false;
        copy_entry(*element, buffer.entry(i));
        // The first record lives in the head itself; linking it as well would make the chain point
        // to itself and walks over it would not end.
        if (element != &head) {
            tail->Next = element;
            tail = element;
        }
        TUVOLogMessage(kDebug, "GetFeatures: Added entry %d: Feature=0x%x Value=%d", static_cast<int>(i),
                       element->FeatureId, static_cast<int>(element->CurrentValue));
    }
    return true;
}

void driver_query_failed(GetFeatureResultList& head, SDStatusCode status) {
    TUVOLogMessage(kError, "GetFeatures: SDGetHbaSupportedFeatureList failed with 0x%x (%s)", status,
                   SDGetErrorString(status));
    set_query_status(head, MORIX_FEATURE_DRIVER_FAILED, format_message(kQueryFailed, status));
}

// Turns the driver's answer into the result chain and its status. It is the shared last step of
// the one-record query and the full query.
void take_answer(GetFeatureResultList& head, const FeatureListBuffer& buffer) {
    if (fill_result(head, buffer)) {
        set_query_status(head, 0, kQueryOk);
        return;
    }
    // Clearing comes before the status is set, because it resets the whole head, status included.
    // Without it a half-built chain would stand behind an out-of-memory status.
    clear_result(head);
    set_query_status(head, MORIX_TOOL_OUT_OF_MEMORY, kQueryNoMemory);
}

// The driver asked for room for `needed` records. No driver has more
// features than its table has slots; a larger (or a pointless) count is a
// failed query, not an allocation of whatever it names.
void read_full_list(const SDMDevice& device, GetFeatureResultList& head, std::uint32_t needed) {
    // One record was already offered by query_adapter, so a request for one or none cannot help. A
    // count equal to HBA_FEATURE_TABLE_SLOTS is still accepted.
    if (needed <= 1 || needed > HBA_FEATURE_TABLE_SLOTS) {
        TUVOLogMessage(kError, "GetFeatures: the driver asked for room for %u features", needed);
        driver_query_failed(head, SD_ERR_BUFFER_TOO_SMALL);
        return;
    }
    FeatureListBuffer buffer(needed);
    if (!buffer.allocated()) {
        set_query_status(head, MORIX_TOOL_OUT_OF_MEMORY, kQueryNoMemory);
        return;
    }
    // Asked once more and not in a loop: if the driver now finds even this room too small, that
    // counts as a failed query.
    const SDStatusCode status = SDGetHbaSupportedFeatureList(device.DeviceHandle, buffer.list());
    if (status != SD_ERR_NONE) {
        driver_query_failed(head, status);
        return;
    }
    take_answer(head, buffer);
}

void query_adapter(const SDMDevice& device, GetFeatureResultList& head) {
    // Offers room for a single record first. A driver with more features answers
    // SD_ERR_BUFFER_TOO_SMALL and leaves the number it needs in the list's count, which
    // read_full_list takes for the second query. A driver with one feature is done after the
    // first.
    FeatureListBuffer one(1);
    if (!one.allocated()) {
        set_query_status(head, MORIX_TOOL_OUT_OF_MEMORY, kQueryNoMemory);
        return;
    }
    const SDStatusCode status = SDGetHbaSupportedFeatureList(device.DeviceHandle, one.list());
    if (status == SD_ERR_NONE)
        take_answer(head, one);
    else if (status == SD_ERR_BUFFER_TOO_SMALL)
        read_full_list(device, head, one.list()->count);
    else
        driver_query_failed(head, status);
}

// ---- The change chain -----------------------------------------------------------

// The change of one row: the requested value, or the driver's current value
// and reserved word when the row has none. Returns the row's failure, or 0.
int fill_change(SetFeatureResultList& change, Row row, GetFeatureResultList** result, bool failover) {
    const UserFeatureEntry& entry = User_Feature_Entry[row];
    // Name and id are filled in before any check, so even a failed row leaves an element that
    // shows which feature it stands for.
    put_text(change.Name, long_name_of(entry));
    change.FeatureId = entry.FeatureId;
    if (entry.Value != kNotGiven) {
        change.Value = entry.Value;
        change.Operation = 0;
        // The flag matters because NewOnly can hold a value nobody asked for: storing
        // PersistentOnly = 1 sets it to 0. Without the flag, that side effect would make the
        // request fail on an adapter without the failover driver. Only a switch named on the
        // command line is refused there.
        if (row == kNewOnly && !failover && GetDriverSettingState() != 0) {
            TUVOLogMessage(kError, "UpdateFeatureFromUser: Unsupported parameter 0x%x", entry.FeatureId);
            return MORIX_FEATURE_NOT_FAILOVER;
        }
        return 0;
    }
    // Reached only for a row without a request. The driver's list must then hold the feature,
    // since there is no other value to send; a failed query ends here as well, because its head
    // holds no features.
    const GetFeatureResultList* current = FindFeatureInFeatureGetList(result, entry.FeatureId);
    if (current == nullptr) {
        TUVOLogMessage(kError, "UpdateFeatureFromUser: the driver does not report feature 0x%x", entry.FeatureId);
        return MORIX_FEATURE_DRIVER_FAILED;
    }
    change.FeatureId = current->FeatureId;
    change.Value = static_cast<std::int32_t>(current->CurrentValue);
    // The driver's reserved word goes back to it as the operation word, whereas a requested value
    // is sent with 0.
    change.Operation = current->Reserved;
    return 0;
}

std::size_t chain_length(const SetFeatureResultList* chain) {
    std::size_t n = 0;
    for (; chain != nullptr; chain = chain->Next) ++n;
    return n;
}

// The driver's change list of the chain: a count word, then one 16-byte
// setting per element in chain order.
class SettingListBuffer {
public:
    // Copies the chain into one block sized for the count taken first, so the chain must not
    // change meanwhile. Five changes need the offset of the settings plus 5 * 16 = 80 bytes. An
    // empty chain gives a list with count 0. If the allocation fails the constructor just returns,
    // so allocated() must be asked before list() is used.
    explicit SettingListBuffer(const SetFeatureResultList* chain)
        : count_(chain_length(chain)),
          bytes_(static_cast<std::byte*>(
              CoreZMalloc(offsetof(HbaFeatureSettingList, settings) + count_ * sizeof(HbaFeatureSetting)))) {
        if (bytes_ == nullptr) return;
        list()->count = static_cast<std::uint32_t>(count_);
        std::size_t i = 0;
        for (const SetFeatureResultList* change = chain; change != nullptr; change = change->Next, ++i) {
            // The value was made signed in fill_change and turns unsigned again here with its bits
            // unchanged: 0xFFFFFFFF became -1 and is sent as 0xFFFFFFFF.
            const HbaFeatureSetting setting{change->FeatureId, static_cast<std::uint32_t>(change->Value),
                                            change->Operation, 0};
            std::memcpy(bytes_.get() + offsetof(HbaFeatureSettingList, settings) + i * sizeof setting, &setting,
                        sizeof setting);
        }
    }
    bool allocated() const { return bytes_ != nullptr; }
    const HbaFeatureSettingList* list() const { return reinterpret_cast<const HbaFeatureSettingList*>(bytes_.get()); }

private:
    HbaFeatureSettingList* list() { return reinterpret_cast<HbaFeatureSettingList*>(bytes_.get()); }

    // Must stay declared before bytes_: members are initialised in declaration order, and the size
    // of the block is computed from count_.
    std::size_t count_;
    morix::CoreBlock<std::byte> bytes_;
};

// Sends the request's chain to the driver in one call and records how it went. The adapter is
// looked up before the chain is tested, so an unknown adapter is reported even when there is
// nothing to update. SetFeatures has reset the outcome, so a failure leaves the message empty.
void commit_changes(SetFeatureStatus& outcome, const FeatureRequest& request) {
    const SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(request.Instance);
    if (device == nullptr) {
        TUVOLogMessage(kError, "SetFeatures: Adapter not found.");
        outcome.Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        return;
    }
    if (request.FeatureList == nullptr) {
        TUVOLogMessage(kDebug, "SetFeautures: No entries to update\n");
        outcome.Status = MORIX_FEATURE_NOTHING_TO_UPDATE;
        return;
    }
    const SettingListBuffer settings(request.FeatureList);
    if (!settings.allocated()) {
        TUVOLogMessage(kError, "SetFeatures: Unable to allocate memory!");
        outcome.Status = MORIX_TOOL_OUT_OF_MEMORY;
        return;
    }
    const SDStatusCode status = SDSetHbaFeatureList(device->DeviceHandle, settings.list());
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(kError, "SetFeatures: SDSetHbaFeatureList failed with 0x%x (%s)", status,
                       SDGetErrorString(status));
        outcome.Status = MORIX_FEATURE_DRIVER_FAILED;
        return;
    }
    outcome.Status = 0;
    put_text(outcome.Message, kUpdateDone);
}

// ---- Displays -------------------------------------------------------------------

void print_text(std::string_view text) { zefxPrint("%.*s\n", static_cast<int>(text.size()), text.data()); }

std::string dashes(std::size_t n) { return std::string(n, '-'); }

// Only a current value of 1 reads as "Enable"; any other number is "Disable". A feature missing
// from the list gives kNotApplicable, which keeps it apart from one that is switched off.
const char* state_text(GetFeatureResultList** result, std::uint32_t feature_id) {
    const GetFeatureResultList* element = FindFeatureInFeatureGetList(result, feature_id);
    if (element == nullptr) return kNotApplicable;
    return element->CurrentValue == 1 ? "Enable" : "Disable";
}

std::string_view name_of(const SetFeatureResultList& change) {
    return {change.Name, strnlen(change.Name, sizeof change.Name)};
}

// Names are printed with an explicit length, so one that fills its field without a terminator is
// not read past its end. A null chain prints nothing.
void print_short_chain(const SetFeatureResultList* chain) {
    for (; chain != nullptr; chain = chain->Next) {
        const std::string_view name = name_of(*chain);
        zefxPrint("Feature: %d (%.*s) Current: %d\n", static_cast<int>(chain->FeatureId), static_cast<int>(name.size()),
                  name.data(), static_cast<int>(chain->Value));
    }
}

// The format must take an unsigned number and then a string, in that order: the device number and
// the raw model.
std::string adapter_text(const SDMDevice& device, const char* format) {
    return format_message(format, device.DeviceNumber, morix::inventory::raw_model(device).c_str());
}

}  // namespace

extern "C" {

// Owns the last query's chain. GetFeatures hands out the address of this pointer, so the next
// query or FreeGetFeatureResultList invalidates elements a caller still holds.
GetFeatureResultList* g_ptrGetFeatureList = nullptr;
// Owns the chain that UpdateFeatureFromUser builds; a request's FeatureList only borrows it.
SetFeatureResultList* g_ptrSetFeatureList = nullptr;
SetFeatureStatus* g_ptrSetFeatureStatus = nullptr;

void FreeGetFeatureResultList(void) { morix::free_chain(g_ptrGetFeatureList, &GetFeatureResultList::Next); }

void FreeSetFeatureResultList(void) { morix::free_chain(g_ptrSetFeatureList, &SetFeatureResultList::Next); }

// ---- The user's table -------------------------------------------------------------

void InitializeFeatureTable(void) {
    // Writes the rows directly: store_value would apply the exclusion rules, and kNotGiven in one
    // binding row would set the other to 1.
    for (UserFeatureEntry& row : User_Feature_Entry) row.Value = kNotGiven;
}

int ValidateFeatureName(const char* name) { return row_named(name); }

// Takes the index ValidateFeatureName returns, and its -1 for an unknown name fails here too. For
// NewOnly, index 4, a value of 2 passes and 1 does not; for the other rows it is the reverse.
int ValidateFeatureValue(int index, int value) {
    if (index < 0 || index >= static_cast<int>(kRowCount)) return -1;
    const auto& allowed = kAllowedValues[static_cast<std::size_t>(index)];
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? 0 : -1;
}

// An unknown name is ignored without a message, and the value is stored unchecked, so both should
// be validated beforehand.
void AddUserFeatureConfig(const char* name, int value) {
    const int row = row_named(name);
    if (row < 0) return;
    store_value(static_cast<Row>(row), value);
}

// The exclusion rules keep the table consistent; every state is accepted.
int CheckUserFeatureConfigData(void) { return 0; }

// fill_change reads this flag to tell a NewOnly value the user typed from one the exclusion rules
// stored. InitializeFeatureTable does not reset it.
int SetDriverSettingState(int flag) {
    g_SetFromCmdLine = flag;
    return g_SetFromCmdLine;
}

int GetDriverSettingState(void) { return g_SetFromCmdLine; }

// Returns -1 both for an unknown name and for a row without a request; ValidateFeatureName tells
// the two apart.
int RetrieveSpecificUserFeatureConfigData(const char* name) {
    const int row = row_named(name);
    return row < 0 ? kNotGiven : User_Feature_Entry[static_cast<std::size_t>(row)].Value;
}

void PrintUserFeatureConfigData(void) {
    TUVOLogMessage(kDebug, "PrintUserFeatureConfigData: Displaying User Feature Config Parameters ***");
    for (const UserFeatureEntry& row : User_Feature_Entry)
        TUVOLogMessage(kDebug, "PrintUserFeatureConfigData: %s (%s): %d", row.LongName, row.Alias, row.Value);
    TUVOLogMessage(kDebug, "PrintUserFeatureConfigData: End Displaying User Feature Config Parameters ***");
}

// ---- Query and commit -------------------------------------------------------------

GetFeatureResultList** GetFeatures(FeatureRequest* request) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        TUVOLogMessage(kDebug, "GetFeatures: Retrieving driver feature information...");
        // The head is allocated once and reused by later queries until FreeGetFeatureResultList.
        // If it cannot be allocated, the returned address holds a null pointer, which callers test
        // before they read the status.
        if (g_ptrGetFeatureList == nullptr) g_ptrGetFeatureList = new_record<GetFeatureResultList>();
        if (g_ptrGetFeatureList == nullptr) {
            TUVOLogMessage(kError, "GetFeatures: Unable to allocate memory for return status!");
            return;
        }
        GetFeatureResultList& head = *g_ptrGetFeatureList;
        clear_result(head);
        const SDMDevice* device =
            request != nullptr ? FindDeviceInDeviceListByDeviceNumber(request->Instance) : nullptr;
        // A null request ends here as well, with the same status as an unknown adapter number.
        if (device == nullptr) {
            set_query_status(head, MORIX_TOOL_ADAPTER_NOT_FOUND, kAdapterNotFound);
            return;
        }
        query_adapter(*device, head);
    });
    return &g_ptrGetFeatureList;
}

GetFeatureResultList* FindFeatureInFeatureGetList(GetFeatureResultList** result, uint32_t featureId) {
    if (result == nullptr) return nullptr;
    // The head is searched too, as it holds the first record. After a failed query the chain is
    // just that cleared head.
    for (GetFeatureResultList* element = *result; element != nullptr; element = element->Next)
        if (element->FeatureId == featureId) return element;
    return nullptr;
}

// Runs a complete query for one value and then frees the shared chain, so a result the caller got
// earlier from GetFeatures is gone afterwards. A null device, a failed query and a feature the
// driver does not report all give 0, the same as a feature whose value is 0.
uint32_t GetFeatureConfig(SDMDevice* device, uint32_t featureId) {
    if (device == nullptr) return 0;
    FeatureRequest request{device->DeviceNumber, nullptr};
    const GetFeatureResultList* feature = FindFeatureInFeatureGetList(GetFeatures(&request), featureId);
    // The value is copied out first because the next call frees the element it comes from.
    const uint32_t value = feature != nullptr ? feature->CurrentValue : 0;
    FreeGetFeatureResultList();
    return value;
}

// Builds the change chain for SetFeatures, one element per table row in row order, from the user's
// values and a fresh query of the driver. A failing row does not stop the build; the last failure
// is the one returned. Callers must check for 0 before they commit, because the request receives
// the chain in either case.
int UpdateFeatureFromUser(SDMDevice* device, FeatureRequest* request) {
    if (device == nullptr || request == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const bool failover = runs_failover_driver(device);
    // A chain of an earlier build would be lost behind a reused head.
    FreeSetFeatureResultList();
    g_ptrSetFeatureList = new_record<SetFeatureResultList>();
    if (g_ptrSetFeatureList == nullptr) {
        TUVOLogMessage(kError, "Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Must be set before the query, which finds the adapter by this number.
    request->Instance = device->DeviceNumber;
    GetFeatureResultList** result = GetFeatures(request);

    int outcome = 0;
    SetFeatureResultList* change = g_ptrSetFeatureList;
    for (std::size_t row = 0; row < kRowCount; ++row) {
        if (const int failed = fill_change(*change, static_cast<Row>(row), result, failover); failed != 0)
            outcome = failed;
        // Leaves before another element is allocated, so the chain ends with the fifth row and has
        // no empty element behind it.
        if (row + 1 == kRowCount) break;
        change->Next = new_record<SetFeatureResultList>();
        if (change->Next == nullptr) {
            TUVOLogMessage(kError, "Unable to allocate memory!");
            outcome = MORIX_TOOL_OUT_OF_MEMORY;
            break;
        }
        change = change->Next;
    }
    // The request borrows the chain from g_ptrSetFeatureList; after FreeSetFeatureResultList this
    // pointer must not be used.
    request->FeatureList = g_ptrSetFeatureList;
    return outcome;
}

// Returns the one shared status record, so a later call overwrites what an earlier caller still
// points to. Null means the record itself could not be allocated; other failures are in its
// Status.
SetFeatureStatus* SetFeatures(FeatureRequest* request) {
    if (g_ptrSetFeatureStatus == nullptr) g_ptrSetFeatureStatus = new_record<SetFeatureStatus>();
    if (g_ptrSetFeatureStatus == nullptr) {
        TUVOLogMessage(kError, "SetFeatures: Unable to allocate memory for the status!");
        return nullptr;
    }
    SetFeatureStatus& outcome = *g_ptrSetFeatureStatus;
    outcome = SetFeatureStatus{};
    if (request == nullptr) {
        outcome.Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        return g_ptrSetFeatureStatus;
    }
    commit_changes(outcome, *request);
    return g_ptrSetFeatureStatus;
}

// ---- Commands ---------------------------------------------------------------------

int GetHBAFeatureList(SDMDevice* device) {
    // Returns 0 even when the adapter is missing or the query fails; those cases are told to the
    // user only by the message.
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return 0;
        }
        FeatureRequest request{device->DeviceNumber, nullptr};
        GetFeatureResultList** result = GetFeatures(&request);
        if (*result == nullptr)
            show_message(adapter_text(*device, "Unable to retrieve current driver feature settings of HBA %u (%s)!"));
        else if ((*result)->Status != 0)
            show_message(std::string(morix::inventory::field_text((*result)->StatusText)));
        else if (bXmlOutPut != 0)
            XML_EmitHBAFeatureList(device, result, 1, 1);
        else
            PrintHBAFeatureList(device, result);
        FreeGetFeatureResultList();
        return 0;
    });
}

int SetHBAFeatureList(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return 0;
        }
        // Tested before anything is built or sent, so a virtual port causes neither a query nor a
        // commit.
        if (isVirtualPortHBA(device) != 0) {
            show_message("Ignored virtual HBA (" +
                         std::string(morix::colon_wwn(device->DevicePortProperty.WWN).data()) + ")!");
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        FeatureRequest request{};
        // Fills in the request's adapter number and chain. Unless it returns 0, SetFeatures is not
        // called and the driver's settings stay as they are.
        int result = UpdateFeatureFromUser(device, &request);
        if (result != 0) {
            show_message(
                adapter_text(*device, "Unsupported driver feature settings on HBA %u (%s). Not a failover driver!"));
        } else if (const SetFeatureStatus* outcome = SetFeatures(&request);
                   outcome == nullptr || outcome->Status != 0) {
            // A failed commit is the command's failure too.
            result = outcome == nullptr ? MORIX_TOOL_OUT_OF_MEMORY : static_cast<int>(outcome->Status);
            show_message(
                format_message("Unable to modify driver feature settings of this HBA %u!", device->DeviceNumber));
        } else if (bXmlOutPut != 0) {
            XML_EmitStatusMessage(0, nullptr, 1, 1, 1);
        } else {
            print_text(kCommitDone);
        }
        // Reached after success and failure alike, once SetFeatures has finished reading the chain
        // the request borrows.
        FreeSetFeatureResultList();
        return result;
    });
}

// Loads the user's table from the driver, with current values when useCurrentValues is not 0 and
// with defaults otherwise. Requests stored earlier are lost, so it has to run before the user's
// own values are added.
int PopulateUserFeaturesTable(SDMDevice* device, int useCurrentValues) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        FeatureRequest request{device->DeviceNumber, nullptr};
        GetFeatureResultList** result = GetFeatures(&request);
        // Reset before the query's status is looked at, so a failed query leaves no old requests
        // in the table.
        InitializeFeatureTable();
        if (*result == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
        if ((*result)->Status != 0) return static_cast<int>((*result)->Status);

        const bool failover = runs_failover_driver(device);
        int outcome = 0;
        // Values go in through store_value in the driver's order, so a later record can change a
        // row set by an earlier one. BindWWPN = 1 followed by BindPortID = 0 agree, and each store
        // confirms the other.
        for (const GetFeatureResultList* element = *result; element != nullptr; element = element->Next) {
            const auto row = std::find_if(User_Feature_Entry.begin(), User_Feature_Entry.end(),
                                          [&](const UserFeatureEntry& e) { return e.FeatureId == element->FeatureId; });
            // The driver may report features that are not among the five switches; they are passed
            // over.
            if (row == User_Feature_Entry.end()) continue;
            const Row index = static_cast<Row>(row - User_Feature_Entry.begin());
            // NewOnly takes the current value even when defaults were asked for. Without the
            // failover driver it is not loaded and the command returns
            // MORIX_FEATURE_INVALID_SETTINGS, but the loop goes on and the remaining rows are
            // still filled.
            if (index == kNewOnly) {
                if (failover)
                    store_value(index, static_cast<int>(element->CurrentValue));
                else
                    outcome = MORIX_FEATURE_INVALID_SETTINGS;
                continue;
            }
            store_value(index, static_cast<int>(useCurrentValues != 0 ? element->CurrentValue : element->DefaultValue));
        }
        return outcome;
    });
}

// Works on a chain the caller has already queried and neither changes nor frees it;
// GetHBAFeatureList frees it afterwards.
void PrintHBAFeatureList(SDMDevice* device, GetFeatureResultList** result) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        PrintHBAHeader(device);
        const bool failover = runs_failover_driver(device);
        for (const DisplayGroup& group : kDisplayGroups) {
            print_text(dashes(group.rule_width));
            print_text(group.title);
            print_text(dashes(group.rule_width));
            for (const DisplayLine& line : group.lines) {
                if (line.failover_only && !failover) continue;
                print_text(std::string(line.label) + state_text(result, line.feature_id));
            }
        }
    });
}

void PrintFeatureConfigTable(SDMDevice* device, FeatureRequest* request) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        PrintHBAHeader(device);
        print_text(dashes(21));
        print_text("Feature Configuration");
        print_text(dashes(21));
        const bool failover = runs_failover_driver(device);
        // A null request is treated like an empty chain: the heading and the closing line are
        // still printed, with nothing between them.
        for (const SetFeatureResultList* change = request != nullptr ? request->FeatureList : nullptr;
             change != nullptr; change = change->Next) {
            // UpdateFeatureFromUser puts a NewOnly element into the chain for every adapter, so it
            // has to be filtered out here when the failover driver is not running.
            if (change->FeatureId == HBA_FEATURE_NEW_ONLY && !failover) continue;
            zefxPrint("Feature:%d (0x%x)  Value: %d\n", static_cast<int>(change->FeatureId), change->FeatureId,
                      static_cast<int>(change->Value));
        }
        print_text(dashes(62));
    });
}

void PrintHBAFeatureSetList(SDMDevice* /*device*/, SetFeatureResultList* chain) { print_short_chain(chain); }

// The request is passed by value, but only its pointer is copied: the chain printed is the
// caller's own.
void PrintHBAFeatureSetRequestList(SDMDevice* /*device*/, FeatureRequest request) {
    print_short_chain(request.FeatureList);
}

}  // extern "C"
