// The QoS settings of virtual ports: the record and list setters, lock and
// enable, setting a type and value through the lists, checking the lists
// against one vPort, and applying a request to a vPort's adapter entry.
#include "qos_state_host.h"

#include "record_list.h"
#include "seams.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using namespace qostest;

// SetvPortQoS answers with this value when a request asks for nothing, and also when its device is
// null or matches no adapter entry. A status of 0 means the request was carried out, even if it
// left the state as it was.
constexpr std::uint32_t kNothingChanged = 0xFFFFFFFFu;

QoSvPortList* list_of(std::uint8_t port) { return GetPhysicalPortList(physical_wwpn(port).data()); }
// The list's record and the adapter entry from vport_entry are separate objects and may hold
// different numbers. After a port turns to priority, a record can still say 40 while the entry
// says 1, so the tests state which of the two they check.
QoSvPortEntry* record_of(std::uint8_t port, std::uint8_t slot) { return GetVirtualPort(vport_wwpn(port, slot).data()); }

// Reads the adapter entries, not the list records, and returns the values in the order of the
// slots given. Every slot must have been added with add_port before, because the entry pointer is
// used without a check.
std::vector<std::uint16_t> adapter_values(std::uint8_t port, std::initializer_list<std::uint8_t> slots) {
    std::vector<std::uint16_t> values;
    for (const std::uint8_t slot : slots) values.push_back(vport_entry(port, slot)->QoSVal);
    return values;
}
std::vector<std::uint16_t> adapter_types(std::uint8_t port, std::initializer_list<std::uint8_t> slots) {
    std::vector<std::uint16_t> types;
    for (const std::uint8_t slot : slots) types.push_back(vport_entry(port, slot)->QoSType);
    return types;
}

class QoSSettings : public QoSStateHost {
protected:
    // An allocation failure armed by a test is reset first, so that the cleanup below and the next
    // test do not run into it. The tool's device list is emptied and set up again before the base
    // class takes down the rest.
    void TearDown() override {
        morix::seams::fail_nth_allocation(0);
        RemoveAllDevicesFromMyDeviceList();
        InitMyDeviceList();
        QoSStateHost::TearDown();
    }

    // The tool's device list holds the entries' devices.
    static void list_devices(std::initializer_list<const AdapterListEntry*> entries) {
        SDMDeviceList& devices = *GetMyDeviceList();
        for (const AdapterListEntry* entry : entries) {
            auto* device = static_cast<SDMDevice*>(CoreZMalloc(sizeof(SDMDevice)));
            // A fatal assertion only returns from this function, which is why it must be void; the
            // calling test runs on with a shorter device list.
            ASSERT_NE(device, nullptr);
            *device = device_of(*entry);
            morix::inventory::append(devices, device);
        }
    }

    // Replaces the whole alias file, so that the next call finds the settings an earlier run would
    // have left.
    void stored(const std::string& lines) { write(alias_, lines); }
    // Builds the key from the names of port 1, so it fits no other port. The number comes from the
    // entry's vPortId and not from the slot: slot 0 with id 1 and the ending ".lock.enable" gives
    // "...vp1.lock.enable". The ending brings its own leading dot.
    std::string key_of(std::uint8_t slot, const char* ending) const {
        const AdapterListEntry* vport = vport_entry(1, slot);
        return "adapter.wwnn.20-01-00-1E-6B-51-00-00.wwpn.21-01-00-1E-6B-51-00-00.vp" + std::to_string(vport->vPortId) +
               ending;
    }
};

TEST_F(QoSSettings, RecordSetters) {
    struct Case {
        const char* what;
        std::uint32_t (*set)(QoSvPortEntry*, std::uint32_t);
        std::uint16_t type;  // the record's QoS type before
        std::uint32_t argument;
        std::uint32_t status;
        // The member compared with the expected number afterwards; null selects QoSVal instead.
        std::uint16_t QoSvPortEntry::*field;
        int after;
    };
    // Gives SetPriority, which takes a signed level, the unsigned signature of the table. The
    // argument 0xFFFFFFFF arrives as -1. The lambda captures nothing, so it converts to the plain
    // function pointer in Case.
    const auto priority = [](QoSvPortEntry* r, std::uint32_t level) {
        return SetPriority(r, static_cast<std::int32_t>(level));
    };
    // Only the levels 1, 3 and 5 are accepted. A refused level gives 375 and keeps the 7 set
    // beforehand, while a valid level for a bandwidth record gives 374. Type 0x10001 would turn
    // into 1 if it were cut to 16 bits, so the setter has to check the full number before storing
    // it.
    const Case cases[] = {
        {"level 1", priority, 0, 1, 0, nullptr, 1},
        {"level 3", priority, 0, 3, 0, nullptr, 3},
        {"level 5", priority, 0, 5, 0, nullptr, 5},
        {"level 2", priority, 0, 2, 375, nullptr, 7},
        {"level 0", priority, 0, 0, 375, nullptr, 7},
        {"level -1", priority, 0, 0xFFFFFFFFu, 375, nullptr, 7},
        {"level 6", priority, 0, 6, 375, nullptr, 7},
        {"level of a bandwidth record", priority, 1, 3, 374, nullptr, 7},
        {"type 1", SetQosType, 0, 1, 0, &QoSvPortEntry::QoSType, 1},
        {"type 0", SetQosType, 1, 0, 0, &QoSvPortEntry::QoSType, 0},
        {"type 2", SetQosType, 0, 2, 374, &QoSvPortEntry::QoSType, 0},
        {"type 0x7FFF", SetQosType, 0, 0x7FFF, 374, &QoSvPortEntry::QoSType, 0},
        {"type 0x10001", SetQosType, 0, 0x10001, 374, &QoSvPortEntry::QoSType, 0},
        {"percent", SetBwType, 1, 1, 0, &QoSvPortEntry::QoSBwType, 1},
        {"rate", SetBwType, 1, 2, 0, &QoSvPortEntry::QoSBwType, 2},
        {"bandwidth type 0", SetBwType, 1, 0, 374, &QoSvPortEntry::QoSBwType, 0},
        {"bandwidth type 3", SetBwType, 1, 3, 374, &QoSvPortEntry::QoSBwType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a zeroed record, so the 0 expected after a refused type or
        // bandwidth type means that nothing was stored.
        QoSvPortEntry record{};
        record.QoSType = c.type;
        record.QoSVal = 7;
        EXPECT_EQ(c.set(&record, c.argument), c.status);
        EXPECT_EQ(c.field != nullptr ? record.*c.field : record.QoSVal, c.after);
        // The record is checked before the argument: a null record gives 10 even where the
        // argument alone would give 374 or 375.
        EXPECT_EQ(c.set(nullptr, c.argument), 10u);
    }
}

TEST_F(QoSSettings, ListSetters) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 1, .type = 0, .value = 5},
                         {.slot = 1, .id = 2, .type = 0, .value = 3},
                         {.slot = 2, .id = 3, .type = 0, .value = 40}},
              .type = 0});
    const Wwn physical_name = physical_wwpn(1);
    const std::uint8_t* physical = physical_name.data();
    // Looks the records up again on each call, so that every check sees the lists as they are at
    // that moment.
    const auto record_types = [] {
        std::vector<std::uint16_t> types;
        for (const std::uint8_t slot : {0, 1, 2}) types.push_back(record_of(1, slot)->QoSType);
        return types;
    };
    const auto record_values = [] {
        std::vector<std::int16_t> values;
        for (const std::uint8_t slot : {0, 1, 2}) values.push_back(record_of(1, slot)->QoSVal);
        return values;
    };
    // The lists are built on the way.
    EXPECT_EQ(SetAdapterListQoSType(physical, QOS_TYPE_BANDWIDTH), 0u);
    // Fetched only after the first setter call, since that call builds the lists. The same pointer
    // is used to the end of the test, so later setters must change this list in place.
    QoSvPortList* list = list_of(1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->QoSType, QOS_TYPE_BANDWIDTH);
    EXPECT_EQ(list->QoSVal, 0);
    EXPECT_EQ(list->MaxPercentageBW, 100);
    EXPECT_EQ(record_types(), (std::vector<std::uint16_t>{1, 1, 1}));
    EXPECT_EQ(record_values(), (std::vector<std::int16_t>{5, 3, 40})) << "values are not converted";

    // Changing the type also resets the list's own value: 1 for priority, 0 for bandwidth. The
    // values of the records are left for others to convert.
    EXPECT_EQ(SetListQoSType(list, QOS_TYPE_PRIORITY), 0u);
    EXPECT_EQ(list->QoSType, QOS_TYPE_PRIORITY);
    EXPECT_EQ(list->QoSVal, 1);
    EXPECT_EQ(record_types(), (std::vector<std::uint16_t>{0, 0, 0}));
    // A refused type stops before any record is touched, so all three keep the type set last.
    EXPECT_EQ(SetListQoSType(list, 2), 374u);
    EXPECT_EQ(record_types(), (std::vector<std::uint16_t>{0, 0, 0}));
    // Being non-null is not enough: a list that is not among the built ones is refused with 10,
    // just like a null pointer.
    QoSvPortList unlisted{};
    EXPECT_EQ(SetListQoSType(&unlisted, QOS_TYPE_BANDWIDTH), 10u);
    EXPECT_EQ(SetListQoSType(nullptr, QOS_TYPE_BANDWIDTH), 10u);

    // The list is of the priority type at this point, and the bandwidth type is still accepted and
    // handed down to each record.
    EXPECT_EQ(SetAdapterListQoSBwType(physical, QOS_BW_TYPE_RATE), 0u);
    EXPECT_EQ(list->QoSBwType, QOS_BW_TYPE_RATE);
    for (const std::uint8_t slot : {0, 1, 2}) EXPECT_EQ(record_of(1, slot)->QoSBwType, QOS_BW_TYPE_RATE);
    EXPECT_EQ(SetListBwType(list, 3), 374u);
    EXPECT_EQ(SetListBwType(&unlisted, QOS_BW_TYPE_PERCENT), 10u);
    EXPECT_EQ(list->QoSBwType, QOS_BW_TYPE_RATE);

    EXPECT_EQ(SetAdapterListQoSType(nullptr, QOS_TYPE_BANDWIDTH), 10u);
    EXPECT_EQ(SetAdapterListQoSBwType(nullptr, QOS_BW_TYPE_RATE), 10u);
    const Wwn vport_name = vport_wwpn(1, 0);
    // A vPort's name belongs to no list. The call changes nothing and still returns 0, so a caller
    // cannot tell from the status whether a list was found.
    EXPECT_EQ(SetAdapterListQoSType(vport_name.data(), QOS_TYPE_BANDWIDTH), 0u) << "no list of that name";
    EXPECT_EQ(list->QoSType, QOS_TYPE_PRIORITY);

    // Locked shares above the budget: the list and its records still change.
    record_of(1, 0)->QoSVal = 60;
    record_of(1, 1)->QoSVal = 50;
    record_of(1, 0)->QoSSettingLock = 1;
    record_of(1, 1)->QoSSettingLock = 1;
    // The locked shares add up to 60 + 50 = 110, above the limit of 100, hence 378. The types are
    // switched all the same, so this status must not be read as if nothing had happened.
    EXPECT_EQ(SetListQoSType(list, QOS_TYPE_BANDWIDTH), 378u);
    EXPECT_EQ(record_types(), (std::vector<std::uint16_t>{1, 1, 1}));
}

// The ids 14, 15 and 16 lie on both sides of the limit: 14 is the highest id here that can be
// enabled. For 15 and 16 enabling gives 379 and the combined calls give 381.
TEST_F(QoSSettings, LockAndEnableByVPortId) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 14, .value = 10, .enable = 0},
                         {.slot = 1, .id = 15, .value = 10, .enable = 0},
                         {.slot = 2, .id = 16, .value = 10, .enable = 0}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    QoSvPortList* list = list_of(1);
    const struct {
        std::uint8_t slot;
        std::uint32_t lock_and_enable;
        std::uint32_t enable;
        std::uint32_t locked;  // after LockAndEnableVirtualPort
        std::uint32_t enabled;
    } cases[] = {{0, 0, 0, 1, 1}, {1, 381, 379, 1, 0}, {2, 381, 379, 1, 0}};
    for (const auto& c : cases) {
        QoSvPortEntry* record = record_of(1, c.slot);
        SCOPED_TRACE(record->vPortId);
        EXPECT_EQ(LockAndEnableVirtualPort(record, list), c.lock_and_enable);
        // For ids above 14 the readers answer locked and not enabled, whatever the record's fields
        // say.
        EXPECT_EQ(IsVirtualPortLocked(record), c.locked);
        EXPECT_EQ(IsVirtualPortEnabled(record), c.enabled);
        EXPECT_EQ(UnlockAndEnableVirtualPort(record, list), c.lock_and_enable);
        // Disabling has no id limit. It also clears the enable field first, so the next call
        // really has to enable the record and cannot stop early because it is enabled already.
        EXPECT_EQ(DisableVirtualPort(record, list), 0u);
        EXPECT_EQ(EnableVirtualPort(record, list), c.enable);
        // Lock and unlock know no id limit; the readers still do.
        EXPECT_EQ(LockVirtualPort(record, list), 0u);
        EXPECT_EQ(record->QoSSettingLock, 1);
        // The field is set by hand to show that the reader looks at the id as well: for id 15 it
        // still answers 0 although the field is 1.
        record->QoSSettingEnable = 1;
        EXPECT_EQ(IsVirtualPortEnabled(record), c.enabled);
        EXPECT_EQ(UnlockVirtualPort(record, list), 0u);
        EXPECT_EQ(IsVirtualPortLocked(record), c.slot == 0 ? 0u : 1u);
    }
    // The single steps refuse a record or list that is null or not among the built ones with 10,
    // while the combined calls answer a null record with 381. The readers treat a null record like
    // an id above the limit: locked and not enabled.
    QoSvPortEntry unlisted{};
    QoSvPortList unlisted_list{};
    QoSvPortEntry* record = record_of(1, 0);
    EXPECT_EQ(LockVirtualPort(&unlisted, list), 10u);
    EXPECT_EQ(UnlockVirtualPort(record, &unlisted_list), 10u);
    EXPECT_EQ(EnableVirtualPort(record, nullptr), 10u);
    EXPECT_EQ(DisableVirtualPort(nullptr, list), 10u);
    EXPECT_EQ(LockAndEnableVirtualPort(nullptr, list), 381u);
    EXPECT_EQ(UnlockAndEnableVirtualPort(nullptr, list), 381u);
    EXPECT_EQ(IsVirtualPortLocked(nullptr), 1u);
    EXPECT_EQ(IsVirtualPortEnabled(nullptr), 0u);
}

// Enabling a record can rewrite its value: what does not fit the type or the budget is replaced,
// and the status is still 0. A caller that needs the final value has to read it from the record.
TEST_F(QoSSettings, EnablingARecord) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 1, .type = 0, .value = 3, .enable = 0},
                         {.slot = 1, .id = 2, .type = 0, .value = 40, .enable = 0},
                         {.slot = 2, .id = 3, .type = 0, .value = 40, .enable = 1}},
              .type = 0});
    // Slot 0 is locked and enabled with 60, which leaves 40 of the 100. The unlocked 30 of slot 2
    // fits, but the locked 50 of slot 1 would make 60 + 50 = 110 and is set to 0.
    add_port({.number = 2,
              .vports = {{.slot = 0, .id = 1, .type = 1, .value = 60, .lock = 1, .enable = 1},
                         {.slot = 1, .id = 2, .type = 1, .value = 50, .lock = 1, .enable = 0},
                         {.slot = 2, .id = 3, .type = 1, .value = 30, .lock = 0, .enable = 0}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    const struct {
        const char* what;
        std::uint8_t port;
        std::uint8_t slot;
        std::uint32_t status;
        std::int16_t value;
    } cases[] = {
        {"level 3 stays", 1, 0, 0, 3},
        {"level 40 becomes low", 1, 1, 0, 1},
        {"already enabled: nothing changes", 1, 2, 0, 40},
        {"a share within the budget stays", 2, 2, 0, 30},
        {"a locked share over the budget becomes 0", 2, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QoSvPortEntry* record = record_of(c.port, c.slot);
        EXPECT_EQ(EnableVirtualPort(record, list_of(c.port)), c.status);
        EXPECT_EQ(record->QoSSettingEnable, 1);
        EXPECT_EQ(record->QoSVal, c.value);
    }
    QoSvPortEntry* odd = record_of(1, 0);
    odd->QoSType = 2;
    // The record must be disabled first: one that is already enabled is left alone, as the case
    // above with level 40 shows, and the odd type would go unnoticed.
    odd->QoSSettingEnable = 0;
    EXPECT_EQ(EnableVirtualPort(odd, list_of(1)), 374u);
}

// The type belongs to the port as a whole, so a priority level for one vPort also turns the list,
// the sibling vPorts and the physical port's entry to priority.
TEST_F(QoSSettings, APriorityLevelForOneVPortTurnsThePortToPriority) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 1, .value = 40}, {.slot = 1, .id = 2, .value = 40}, {.slot = 2, .id = 3, .value = 20}}});
    const Wwn name = vport_wwpn(1, 0);
    const std::uint8_t* wwpn = name.data();
    std::uint32_t raised = 0;
    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, QOS_TYPE_PRIORITY, 2, &raised), 375u);
    EXPECT_EQ(list_of(1)->QoSType, QOS_TYPE_BANDWIDTH) << "a refused level changes nothing";
    // Type -1 means that no type is asked for: the call succeeds, ignores the level 5 and changes
    // no entry. Type 3 is an error.
    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, -1, 5, &raised), 0u);
    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, 3, 5, &raised), 374u);
    // Slot 9 was never added, so its name is found nowhere and the call returns 10.
    const Wwn unknown = vport_wwpn(1, 9);
    EXPECT_EQ(ValidateQoSTypeAndValue(unknown.data(), QOS_TYPE_PRIORITY, 5, &raised), 10u);
    EXPECT_EQ(adapter_types(1, {0, 1, 2}), (std::vector<std::uint16_t>{1, 1, 1}));

    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, QOS_TYPE_PRIORITY, 5, &raised), 0u);
    EXPECT_EQ(raised, 0u);
    EXPECT_EQ(list_of(1)->QoSType, QOS_TYPE_PRIORITY);
    EXPECT_EQ(record_of(1, 0)->QoSVal, 5);
    EXPECT_EQ(record_of(1, 1)->QoSVal, 40) << "the lists keep the former numbers";
    EXPECT_EQ(adapter_types(1, {0, 1, 2}), (std::vector<std::uint16_t>{0, 0, 0}));
    // The named vPort gets the level 5. The siblings' shares of 40 and 20 are no levels and become
    // 1, the low level, but only in the adapter entries; the list record checked above still holds
    // 40.
    EXPECT_EQ(adapter_values(1, {0, 1, 2}), (std::vector<std::uint16_t>{5, 1, 1}));
    EXPECT_EQ(physical_entry(1)->QoSType, QOS_TYPE_PRIORITY);
    EXPECT_EQ(physical_entry(1)->QoSVal, 1);
}

// The shares start at 40 + 40 + 20 = 100, so nothing is free. Raising the last one to 30 takes 10
// from the other two, which the call reports by setting its last argument to 1.
TEST_F(QoSSettings, APercentageForOneVPort) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 1, .value = 40}, {.slot = 1, .id = 2, .value = 40}, {.slot = 2, .id = 3, .value = 20}}});
    const Wwn name = vport_wwpn(1, 2);
    const std::uint8_t* wwpn = name.data();
    std::uint32_t raised = 0;
    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, QOS_TYPE_BANDWIDTH, 30, &raised), 0u);
    EXPECT_EQ(raised, 1u) << "the others gave bandwidth";
    const std::vector<std::uint16_t> values = adapter_values(1, {0, 1, 2});
    EXPECT_EQ(values[2], 30);
    // Only the sum is checked, since the way the missing 10 is split between the two others is not
    // fixed here.
    EXPECT_LE(values[0] + values[1] + values[2], 100);
    EXPECT_EQ(vport_entry(1, 2)->QoSBandwidthType, QOS_BW_TYPE_PERCENT);

    raised = 0;
    // Going down from 30 to 10 needs nothing from the other vPorts, so the flag stays 0.
    EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, QOS_TYPE_BANDWIDTH, 10, &raised), 0u);
    EXPECT_EQ(raised, 0u);
    EXPECT_EQ(vport_entry(1, 2)->QoSVal, 10);

    // Refused shares, also one that a 16-bit share would wrap into 50.
    const struct {
        // 65586 - 65536 and -65486 + 65536 are both 50, so these two would look like valid shares
        // after a cut to 16 bits. The range must be checked on the 32-bit number: too large gives
        // 378, negative gives 376.
        std::int32_t value;
        std::uint32_t status;
    } refused[] = {{150, 378}, {65586, 378}, {-5, 376}, {-65486, 376}};
    const std::vector<std::uint16_t> before = adapter_values(1, {0, 1, 2});
    for (const auto& r : refused) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(ValidateQoSTypeAndValue(wwpn, QOS_TYPE_BANDWIDTH, r.value, nullptr), r.status);
        // A refused share must leave the adapter entries and the list record alike as they were,
        // with no bandwidth taken from the siblings.
        EXPECT_EQ(adapter_values(1, {0, 1, 2}), before);
        EXPECT_EQ(record_of(1, 2)->QoSVal, 10);
    }
}

TEST_F(QoSSettings, CheckingTheListsAgainstOneVPort) {
    EXPECT_EQ(ValidateAndAdjustQoSList(nullptr, QOS_TYPE_BANDWIDTH, 60), 0u) << "no lists";
    // Each port is measured against its own budget.
    add_port({.number = 1, .vports = {{.slot = 0, .id = 1, .value = 60}}});
    add_port({.number = 2, .vports = {{.slot = 0, .id = 1, .value = 60}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    // The two ports hold 60 + 60 = 120 together, which would be too much for one port but is fine
    // for two.
    EXPECT_EQ(ValidateAndAdjustQoSList(vport_entry(1, 0), QOS_TYPE_BANDWIDTH, 60), 0u);
    // Once lists exist, a null entry is an error with 10; before that the same call returned 0
    // because there was nothing to check.
    EXPECT_EQ(ValidateAndAdjustQoSList(nullptr, QOS_TYPE_BANDWIDTH, 60), 10u);

    // A second vPort at 60 % on one port breaks the budget and is applied
    // again, through its device.
    reset();
    add_port({.number = 1, .vports = {{.slot = 0, .id = 1, .value = 60}, {.slot = 1, .id = 2, .value = 60}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(ValidateAndAdjustQoSList(vport_entry(1, 0), QOS_TYPE_BANDWIDTH, 60), 283u) << "no device listed";
    // Applying a vPort again goes through its device in the tool's list, so both must be listed.
    // The call then gets past 283 but still returns 376, because the shares did break the budget.
    list_devices({vport_entry(1, 0), vport_entry(1, 1)});
    EXPECT_EQ(ValidateAndAdjustQoSList(vport_entry(1, 0), QOS_TYPE_BANDWIDTH, 60), 376u);

    // Forcing priority on one vPort: every other record is turned and
    // committed, its share becoming the low level.
    EXPECT_EQ(ValidateAndAdjustQoSList(vport_entry(1, 0), QOS_TYPE_PRIORITY, 3), 374u);
    EXPECT_EQ(record_of(1, 0)->QoSType, QOS_TYPE_PRIORITY);
    EXPECT_EQ(record_of(1, 1)->QoSType, QOS_TYPE_PRIORITY);
    EXPECT_EQ(adapter_types(1, {0, 1}), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(adapter_values(1, {0, 1}), (std::vector<std::uint16_t>{3, 1}));
}

// The arguments after the device are type, lock, enable and value, where -1 for lock or enable
// leaves that setting alone. Settings asked for go to the alias file as well as to the adapter
// entry.
TEST_F(QoSSettings, ApplyingARequestToAVPort) {
    add_port({.number = 1, .vports = {{.slot = 0, .id = 1, .value = 20}, {.slot = 1, .id = 2, .value = 30}}});
    AdapterListEntry* vport = vport_entry(1, 0);
    const SDMDevice device = device_of(*vport);

    // Lock and a new percentage on an unlocked, enabled vPort.
    EXPECT_EQ(SetvPortQoS(&device, QOS_TYPE_BANDWIDTH, 1, -1, 40), 0u);
    EXPECT_EQ(alias_text(), key_of(0, ".lock.enable") + "=true\n");
    EXPECT_EQ(vport->QoSType, QOS_TYPE_BANDWIDTH);
    EXPECT_EQ(vport->QoSVal, 40);
    EXPECT_EQ(vport->QoSSettingLock, 1);

    // Locked: no new value without unlocking.
    for (const std::int32_t lock : {-1, 1}) {
        SCOPED_TRACE(lock);
        EXPECT_EQ(SetvPortQoS(&device, QOS_TYPE_BANDWIDTH, lock, -1, 10), 291u);
        EXPECT_EQ(vport->QoSVal, 40);
        EXPECT_EQ(alias_text(), key_of(0, ".lock.enable") + "=true\n");
    }
    // Unlocking and a new value may come in one request, so the lock that counts is the requested
    // one and not the former one. The stored key is replaced, not added a second time.
    EXPECT_EQ(SetvPortQoS(&device, QOS_TYPE_BANDWIDTH, 0, -1, 10), 0u);
    EXPECT_EQ(alias_text(), key_of(0, ".lock.enable") + "=false\n");
    EXPECT_EQ(vport->QoSSettingLock, 0);
    EXPECT_EQ(vport->QoSVal, 10);

    const SDMDevice other = device_of(*vport_entry(1, 1));
    EXPECT_EQ(SetvPortQoS(&other, QOS_TYPE_UNCHANGED, -1, -1, 0), kNothingChanged);
    // A lock value of 0 on an unlocked vPort still counts as a request and returns 0, unlike the
    // call above that asks for nothing.
    EXPECT_EQ(SetvPortQoS(&other, QOS_TYPE_UNCHANGED, 0, -1, 0), 0u) << "the lock as it is";
    SDMDevice unlisted = other;
    // One changed byte in the port name is enough for the device to match no adapter entry.
    unlisted.DevicePortProperty.WWN[7] ^= 0xFF;
    EXPECT_EQ(SetvPortQoS(&unlisted, QOS_TYPE_BANDWIDTH, 1, 1, 10), kNothingChanged);
    EXPECT_EQ(SetvPortQoS(nullptr, QOS_TYPE_BANDWIDTH, 1, 1, 10), kNothingChanged);

    // Disabled, now and in a later run.
    EXPECT_EQ(SetvPortQoS(&other, QOS_TYPE_UNCHANGED, -1, 0, 0), 0u);
    EXPECT_EQ(vport_entry(1, 1)->QoSSettingEnable, 0);
    stored(key_of(1, ".qos.enable") + "=false\n");
    // With the entry enabled again by hand, a refusal can only come from the stored "false", as it
    // would in a new process.
    vport_entry(1, 1)->QoSSettingEnable = 1;
    const struct {
        std::uint32_t type;
        std::int32_t lock;
        std::int32_t enable;
        std::int32_t value;
    } requests[] = {{QOS_TYPE_UNCHANGED, -1, -1, 0}, {QOS_TYPE_BANDWIDTH, 1, 1, 50}, {QOS_TYPE_PRIORITY, -1, 1, 3}};
    // The stored state is looked at before the request: even the first one, which asks for
    // nothing, gets 379. A request to enable is refused too and does not rewrite the stored key.
    for (const auto& r : requests) {
        EXPECT_EQ(SetvPortQoS(&other, r.type, r.lock, r.enable, r.value), 379u);
        EXPECT_EQ(vport_entry(1, 1)->QoSVal, 30);
        EXPECT_EQ(alias_text(), key_of(1, ".qos.enable") + "=false\n");
    }
}

// A lock that could not be stored ends the request: the vPort is not
// reported updated, and its entry stays as it was.
TEST_F(QoSSettings, ALockNotStoredAppliesNothing) {
    add_port({.number = 1, .vports = {{.slot = 0, .id = 1, .value = 20}}});
    AdapterListEntry* vport = vport_entry(1, 0);
    const SDMDevice device = device_of(*vport);
    ASSERT_EQ(::unlink(alias_.c_str()), 0);
    // The share of 50 would fit the budget, so the failure comes from storing the lock. This
    // happens before the entry is touched, which is why value and lock keep their old numbers.
    EXPECT_EQ(SetvPortQoS(&device, QOS_TYPE_BANDWIDTH, 1, -1, 50), 371u);
    EXPECT_EQ(vport->QoSVal, 20);
    EXPECT_EQ(vport->QoSSettingLock, 0);
    EXPECT_EQ(SetvPortQoS(&device, QOS_TYPE_BANDWIDTH, -1, 0, 50), 370u);
    EXPECT_EQ(vport->QoSSettingEnable, 1);
    EXPECT_EQ(vport->QoSVal, 20);
}

TEST_F(QoSSettings, TheAdapterUpdateRequest) {
    add_port({.number = 1, .vports = {{.slot = 0, .id = 4, .value = 20}}});
    const SDMDevice device = device_of(*vport_entry(1, 0));
    EXPECT_EQ(UpdatevPortQoSTypeAndValue(&device, QOS_TYPE_BANDWIDTH, 20), 0u);
    EXPECT_EQ(UpdatevPortQoSTypeAndValue(nullptr, QOS_TYPE_BANDWIDTH, 20), 10u);
    // Makes the next allocation fail, which shows that the request needs memory and reports 115
    // without it.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(UpdatevPortQoSTypeAndValue(&device, QOS_TYPE_BANDWIDTH, 20), 115u);
    EXPECT_EQ(UpdateAdapterQoS(&device, nullptr), 0u);
}

}  // namespace
