// LUN discovery over SCSI: whether a target and each of its LUNs answer
// TEST UNIT READY (decided by two tables of answers), the LUN list from
// REPORT LUNS, and one LUN record per answering LUN with its inquiry data,
// capacity, identity data and OS device name.
#include "morix/discovery.h"

#include "morix/corelog.h"
#include "coreutil_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "lun_discovery.h"
#include "target_commands.h"
#include "morix_boundary.h"

namespace morix::inventory {

// ---- shared with the target refresh ----

void log_sense_values(const SenseBuffer& sense) {
    const Sense s = sense_of(sense);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Sense key:  0x%x, asc:  0x%x, ascq:  0x%x", s.key, s.asc, s.ascq);
}

// Reserves one slot beyond the limit, because the list header sits in front of the entries. The
// limit is widened to size_t before the addition, so the sum is not computed in 32 bits. The size
// is 0 when the allocation failed.
ReportLunsBuffer::ReportLunsBuffer(std::uint32_t limit)
    : block(static_cast<std::uint8_t*>(CoreZMalloc((std::size_t{limit} + 1) * kLunEntrySize))),
      size(block != nullptr ? (std::size_t{limit} + 1) * kLunEntrySize : 0) {}

namespace {
constexpr int kScsiAttempts = 3;
}  // namespace

// Sends REPORT LUNS at most three times. A busy device or a unit attention costs one attempt and a
// one-second pause; any other status, success included, ends the loop. The last status is
// returned, so three busy answers give SD_ERR_DEVICE_BUSY.
SDStatusCode report_luns(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun,
                         std::span<std::uint8_t> buffer) {
    SDStatusCode status = SD_ERR_NONE;
    for (int attempt = 0; attempt < kScsiAttempts; ++attempt) {
        // Fresh for each attempt, so sense data left from the previous one cannot be taken for a
        // new unit attention.
        SenseBuffer sense{};
        DESTINATIONADDRESS address = port_name_destination(target, lun);
        status = SDSendScsiReportLunsCmdFC(device.DeviceHandle, &address, buffer.data(),
                                           static_cast<SD_UINT32>(buffer.size()), sense.data(),
                                           static_cast<SD_UINT32>(sense.size()));
        if (status != SD_ERR_DEVICE_BUSY && !is_unit_attention(status, sense)) break;
        pause_one_second();
    }
    return status;
}

// Clears all three buffers before issuing the form that large_ selects, so needs_large and store
// look only at data from the latest command.
SDStatusCode CapacityReader::send(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun) {
    sense_.fill(0);
    short_data_.fill(0);
    large_data_.fill(0);
    DESTINATIONADDRESS address = port_name_destination(target, lun);
    if (large_)
        return SDSendScsiReadCapacityLargeCmdFC(device.DeviceHandle, &address, large_data_.data(),
                                                static_cast<std::uint32_t>(large_data_.size()), sense_.data(),
                                                static_cast<std::uint32_t>(sense_.size()));
    return SDSendScsiReadCapacityCmdFC(device.DeviceHandle, &address, short_data_.data(),
                                       static_cast<SD_UINT32>(short_data_.size()), sense_.data(),
                                       static_cast<SD_UINT32>(sense_.size()));
}

// A READ CAPACITY(10) whose last block does not fit 32 bits.
bool CapacityReader::needs_large() const {
    // Only four 0xFF bytes ask for the long form. Since send zeroes the buffer, a command that
    // returned no data does not look like a large disk. Once large_ is set the answer is false,
    // which ends the loop in read.
    const auto last_block = std::span(short_data_).first(4);
    return !large_ && std::all_of(last_block.begin(), last_block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Only unit attentions use up attempts; the switch to the long command is free and can happen
// once. No method here clears large_, so a reader that has met one large LUN uses the long command
// at once for the LUNs after it.
SDStatusCode CapacityReader::read(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun) {
    SDStatusCode status = SD_ERR_NONE;
    for (int attempt = 0; attempt < kScsiAttempts;) {
        status = send(device, target, lun);
        if (is_unit_attention(status, sense_)) {
            pause_one_second();
            ++attempt;
            continue;
        }
        // The check condition is tested first: its data buffer says nothing about the size, so it
        // must not trigger the long form.
        if (is_check_condition(status) || !needs_large()) break;
        large_ = true;
    }
    return status;
}

// Decodes whichever buffer the last command filled; both are big-endian. The long answer has an
// 8-byte last block and the block length at offset 8, the short one 4 bytes and offset 4. Long
// bytes 00 00 00 01 00 00 00 00 give last block 0x100000000.
void CapacityReader::store(SDMLun& lun) const {
    if (large_) {
        lun.LunLastBlock =
            std::uint64_t{brenik::be::load32(large_data_.data())} << 32 | brenik::be::load32(large_data_.data() + 4);
        lun.LunBlockLength = brenik::be::load32(large_data_.data() + 8);
    } else {
        lun.LunLastBlock = brenik::be::load32(short_data_.data());
        lun.LunBlockLength = brenik::be::load32(short_data_.data() + 4);
    }
}

void set_capacity_not_read(SDMLun& lun) {
    lun.LunLastBlock = SDM_LUN_VALUE_UNSET;
    lun.LunBlockLength = SDM_LUN_VALUE_UNSET;
}

// Either sign is enough: the flag on the target or the type found by discovery.
bool has_nvme_luns(const SDMTarget& target) {
    return (target.TargetFlags & kTargetNvme) != 0 || target.DiscTargetProperty.TargetType == kDiscTypeNvme;
}

void mark_nvme_lun(SDMLun& lun, const SDMTarget& target) {
    lun.LunFlags |= kLunIsNvme;
    // Equal sizes keep the copy below from reading past the target's revision or leaving part of
    // the LUN's unset.
    static_assert(sizeof lun.NvmeLunRevision == sizeof target.NvmeTargetInfo.FWRevision);
    std::memcpy(lun.NvmeLunRevision, target.NvmeTargetInfo.FWRevision, sizeof lun.NvmeLunRevision);
}

}  // namespace morix::inventory

namespace {

using namespace morix::inventory;

// ---- readiness ----

constexpr int kAny = -1;
// Counted per LUN: the target check starts again from zero when it moves to the next LUN.
constexpr int kTestUnitReadyAttempts = 10;
// The last LUN the target check moves on to while access is denied.
constexpr std::uint16_t kLastProbedLun = 4095;

// The target check treats ReadyPassive like Ready; only the LUN check reports the difference.
// RetryThenNextLun appears only in the target table, because the LUN check has no other LUN to
// move to.
enum class Decision { Ready, ReadyPassive, RetryAfterPause, RetryAtOnce, RetryThenNextLun, NotReady };

// One answer to TEST UNIT READY and what it decides. Sense fields apply to a
// check condition; kAny matches every value.
struct ReadinessRow {
    SDStatusCode status;
    int key;
    int asc;
    int ascq;
    Decision decision;
    const char* info;  // info line logged when the row decides, or null
};

constexpr SDStatusCode kCheck = SD_ERR_SCSI_CHECK_CONDITION;

// Tested in this order; an answer no row matches is not ready.
constexpr ReadinessRow kTargetReadiness[] = {
    {SD_ERR_NONE, kAny, kAny, kAny, Decision::Ready, nullptr},
    {SD_ERR_SCSI_RESERVATION_CONFLICT, kAny, kAny, kAny, Decision::Ready,
     "CheckTargetReady: SCSI Reservation: Existence...Ok."},
    {SD_ERR_DEVICE_BUSY, kAny, kAny, kAny, Decision::RetryAfterPause, nullptr},
    {kCheck, 6, kAny, kAny, Decision::RetryAfterPause, nullptr},
    {kCheck, 2, 0x04, kAny, Decision::Ready, nullptr},
    {kCheck, 2, 0x20, kAny, Decision::RetryThenNextLun, nullptr},
    {kCheck, 2, 0x68, kAny, Decision::RetryThenNextLun, nullptr},
    {kCheck, 5, 0x04, kAny, Decision::Ready, nullptr},
    {kCheck, 5, 0x25, 0, Decision::Ready, nullptr},
    {kCheck, 5, 0x20, 0, Decision::Ready, nullptr},
    {kCheck, 0, 0, 0, Decision::Ready, "CheckTargetReady: SCSI check with invalid sense data (0x00): Ignoring..."},
    {kCheck, kAny, 0x3A, kAny, Decision::Ready, "CheckTargetReady: SCSI check Media Not Present: Ignoring..."},
    {kCheck, kAny, kAny, kAny, Decision::NotReady, nullptr},
};

// Stricter than the target table, where an answer that refuses the LUN can still prove that the
// target is there: key 5 with asc 0x25 is Ready there and falls to the last row here. Order
// matters: key 6 with asc 0x3A retries because its row comes before the 0x3A row, and the
// catch-all must stay last.
constexpr ReadinessRow kLunReadiness[] = {
    {SD_ERR_NONE, kAny, kAny, kAny, Decision::Ready, nullptr},
    {SD_ERR_SCSI_RESERVATION_CONFLICT, kAny, kAny, kAny, Decision::Ready, nullptr},
    {SD_ERR_DEVICE_BUSY, kAny, kAny, kAny, Decision::RetryAfterPause, nullptr},
    {kCheck, 6, kAny, kAny, Decision::RetryAtOnce, nullptr},
    {kCheck, 2, 0x04, kAny, Decision::ReadyPassive, nullptr},
    {kCheck, 5, 0x04, kAny, Decision::ReadyPassive, nullptr},
    {kCheck, kAny, 0x3A, kAny, Decision::Ready, nullptr},
    {kCheck, kAny, kAny, kAny, Decision::NotReady, nullptr},
};

struct TurAnswer {
    SDStatusCode status = SD_ERR_NONE;
    SenseBuffer sense{};
};

TurAnswer test_unit_ready(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun) {
    TurAnswer answer;
    // Six zero bytes are the whole TEST UNIT READY command, whose operation code is 0. It moves no
    // data, so both data buffers are null.
    std::array<std::uint8_t, 6> cdb{};
    DESTINATIONADDRESS address = port_name_destination(target, lun);
    answer.status =
        SDSendScsiPassThruFC(device.DeviceHandle, &address, cdb.data(), static_cast<SD_UINT32>(cdb.size()), nullptr, 0,
                             nullptr, 0, answer.sense.data(), static_cast<SD_UINT32>(answer.sense.size()));
    return answer;
}

// The sense byte is widened to int before the comparison, so it can never equal kAny, which is -1.
bool field_matches(int wanted, std::uint8_t value) { return wanted == kAny || wanted == value; }

bool row_matches(const ReadinessRow& row, const TurAnswer& answer) {
    if (row.status != answer.status) return false;
    // Without a check condition the sense bytes carry no meaning, so the status alone decides.
    if (!is_check_condition(answer.status)) return true;
    const Sense s = sense_of(answer.sense);
    return field_matches(row.key, s.key) && field_matches(row.asc, s.asc) && field_matches(row.ascq, s.ascq);
}

// The decision of the first matching row (its info line logged).
Decision decide(std::span<const ReadinessRow> table, const TurAnswer& answer) {
    for (const ReadinessRow& row : table) {
        if (!row_matches(row, answer)) continue;
        if (row.info != nullptr) CoreLogMessage(MESSAGE_TYPE_INFO, "%s", row.info);
        return row.decision;
    }
    // A status with no row, such as a failure to reach the device, is final and is not retried.
    return Decision::NotReady;
}

void log_target_not_ready(const TurAnswer& last) {
    if (is_check_condition(last.status)) {
        const Sense s = sense_of(last.sense);
        CoreLogMessage(MESSAGE_TYPE_INFO,
                       "CheckTargetReady: SCSI check (retries exhausted) - Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       s.key, s.asc, s.ascq);
    } else {
        CoreLogMessage(MESSAGE_TYPE_INFO, "CheckTargetReady: Target failed Test Unit Ready (0x%x) (%s)", last.status,
                       SDGetErrorString(last.status));
    }
}

void log_lun_refused(const TurAnswer& last, std::uint16_t lun) {
    const unsigned number = lun;
    if (is_check_condition(last.status)) {
        const Sense s = sense_of(last.sense);
        CoreLogMessage(MESSAGE_TYPE_INFO,
                       "CheckLunReady: SCSI check (retries exhausted) - Sense key:  0x%x, asc:  0x%x, ascq:  0x%x",
                       s.key, s.asc, s.ascq);
        CoreLogMessage(MESSAGE_TYPE_INFO,
                       "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, SCSI check-condition)...",
                       number);
    } else {
        CoreLogMessage(MESSAGE_TYPE_INFO, "CheckLunReady: Lun %u failed Test Unit Ready (0x%x) (%s)", number,
                       last.status, SDGetErrorString(last.status));
        CoreLogMessage(
            MESSAGE_TYPE_INFO,
            "CheckLunReady: will NOT add LUN %u to target (CheckLunReady failed, non-SCSI check-condition)...", number);
    }
}

// Looks for any LUN whose answer shows that the target is there, starting at LUN 0. Busy and unit
// attention answers retry the same LUN after a pause, while access denied retries without one and
// finally moves on. If every answer is a denial, LUNs 0 to 4095 get ten commands each, 40960 in
// all, before the result is -1.
int check_target_ready(const SDMDevice& device, const SDMTarget& target) {
    std::uint16_t lun = 0;
    TurAnswer last;
    for (int attempts = 0; attempts < kTestUnitReadyAttempts;) {
        last = test_unit_ready(device, target, lun);
        switch (decide(kTargetReadiness, last)) {
        case Decision::Ready:
        case Decision::ReadyPassive: return 0;
        case Decision::RetryAfterPause:
            ++attempts;
            pause_one_second();
            break;
        case Decision::RetryAtOnce: ++attempts; break;
        case Decision::RetryThenNextLun:
            // Access denied on this LUN: the next one may be ours.
            if (++attempts == kTestUnitReadyAttempts && lun < kLastProbedLun) {
                // The tenth attempt was a denial, so the next LUN gets ten attempts of its own.
                // Earlier busy answers count too: nine of them and one denial also move on.
                ++lun;
                attempts = 0;
            }
            break;
        // Ends the whole check, not just this LUN; no further LUN is tried.
        case Decision::NotReady: log_target_not_ready(last); return -1;
        }
    }
    // Reached when busy or unit attention answers used up the ten attempts, or when the last
    // probed LUN was denied as well.
    log_target_not_ready(last);
    return -1;
}

// Writes `passive` only when a passive answer is found, so the caller must preset it to 0.
// Exhausted retries and a final refusal leave through the same log and return -1.
int check_lun_ready(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun, std::uint32_t& passive) {
    TurAnswer last;
    for (int attempts = 0; attempts < kTestUnitReadyAttempts;) {
        last = test_unit_ready(device, target, lun);
        const Decision decision = decide(kLunReadiness, last);
        if (decision == Decision::Ready || decision == Decision::ReadyPassive) {
            if (decision == Decision::ReadyPassive) passive = 1;
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CheckLunReady: LUN %u passed CheckLunReady test...", unsigned{lun});
            return 0;
        }
        if (decision == Decision::NotReady) break;
        ++attempts;
        // A unit attention is repeated at once here, whereas the target check pauses for it; only
        // a busy device waits.
        if (decision == Decision::RetryAfterPause) pause_one_second();
    }
    log_lun_refused(last, lun);
    return -1;
}

// ---- the LUN list of one target ----

constexpr std::size_t kEntriesAt = 8;  // after the list length and 4 reserved bytes
constexpr std::uint16_t kFlatSpaceBit = 0x4000;
constexpr std::uint8_t kDirectAccessConnected = 0x00;

// Peripheral and flat-space addressing give the same number.
std::uint16_t lun_number(std::span<const std::uint8_t> entry) {
    // Entry bytes 40 05 make 0x4005, and clearing the flat-space bit leaves LUN 5, the same as
    // bytes 00 05. Only this bit is removed, and the rest of the entry is not read.
    return static_cast<std::uint16_t>((entry[0] << 8 | entry[1]) & ~kFlatSpaceBit);
}

// Capacity answers that still make a LUN record.
bool capacity_usable(SDStatusCode status) {
    // Overrun and underrun count as a good read. A reservation conflict or check condition still
    // yields a record, but one without a capacity. Any other status drops the LUN.
    return status == SD_ERR_NONE || status == SD_ERR_DATA_OVERRUN || status == SD_ERR_DATA_UNDERRUN ||
           status == SD_ERR_SCSI_RESERVATION_CONFLICT || status == SD_ERR_SCSI_CHECK_CONDITION;
}

// Ask this only after capacity_usable has passed, because it also says true for failures that
// function rejects.
bool capacity_read(SDStatusCode status) {
    return status != SD_ERR_SCSI_RESERVATION_CONFLICT && status != SD_ERR_SCSI_CHECK_CONDITION;
}

// One call of RetrieveLunsForTarget: the per-call flags, the running result
// and the target it fills.
class LunDiscovery {
public:
    LunDiscovery(SDMDevice& device, SDMTarget& target) : device_(device), target_(target) {}

    int run();

private:
    std::uint32_t lun_limit() const {
        const std::uint32_t limit = device_.DeviceDriverProperty.LunsPerTarget;
        return limit != 0 ? limit : kLunLimitWhenUnset;
    }
    bool read_list(const ReportLunsBuffer& buffer);
    void read_target_type();
    void examine(std::uint16_t lun);
    void add_disk(std::uint16_t lun, const InquiryData& inquiry, std::uint32_t passive);
    void add_other(std::uint16_t lun, const InquiryData& inquiry, std::uint32_t passive);
    // A new record numbered `lun`; null (the result -1, `failure` logged)
    // when memory is short.
    SDMLun* create_lun(std::uint16_t lun, const char* failure);
    void fill_identity(SDMLun& lun, const InquiryData& inquiry, std::uint32_t passive);
    void insert(SDMLun* lun);

    SDMDevice& device_;
    SDMTarget& target_;
    // One reader serves the whole run, so its switch to the long command carries over from LUN to
    // LUN.
    CapacityReader capacity_;
    // True until the first record gets its identity; the target's serial number is read only then.
    bool first_lun_ = true;
    // Starts at -1, so a run that records no LUN fails. Each recorded LUN overwrites it, so the
    // value returned comes from the last one that set it.
    int result_ = -1;
};

// Rebuilds the target's list in a fixed order: drop the old LUNs, read the list, settle the target
// and port type, then examine each listed LUN. A failure before the loop returns -1 and leaves the
// list emptied, not restored.
int LunDiscovery::run() {
    RemoveAllLunsFromLunList(&target_);
    target_.TargetReadyLun = 0;
    const std::uint32_t limit = lun_limit();
    const ReportLunsBuffer buffer(limit);
    if (!buffer.allocated()) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for Lun list");
        return -1;
    }
    if (!read_list(buffer)) return -1;
    read_target_type();
    target_.DiscTargetProperty.PortType =
        target_.DiscTargetProperty.TargetType == kDiscTypeNvme ? kPortTypeNvme : kPortTypeFcp;

    // Never past the buffer, whatever length the target reports.
    const std::span<const std::uint8_t> bytes = buffer.bytes();
    // The target reports the list length in bytes, without the header, so dividing by the entry
    // size gives the number of LUNs.
    const std::size_t listed = brenik::be::load32(bytes.data()) / kLunEntrySize;
    const std::size_t fits = (bytes.size() - kEntriesAt) / kLunEntrySize;
    // With entries of 8 bytes and a limit of 4, the buffer holds 40 bytes and fits is (40 - 8) / 8
    // = 4. A target that reports 80 bytes lists 10 LUNs, and the first 4 are examined.
    const std::size_t count = std::min({listed, fits, std::size_t{limit}});
    for (std::size_t i = 0; i < count; ++i) examine(lun_number(bytes.subspan(kEntriesAt + i * kLunEntrySize)));
    return result_;
}

bool LunDiscovery::read_list(const ReportLunsBuffer& buffer) {
    const SDStatusCode status = report_luns(device_, target_, 0, buffer.bytes());
    // SD_ERR_NOT_FROM_DEVICE is accepted like success, and the buffer is then parsed as usual. Any
    // other status ends the run before a LUN is examined.
    if (status == SD_ERR_NONE || status == SD_ERR_NOT_FROM_DEVICE) return true;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveLunsForTarget: Unable to send SCSI Report Luns Command (0x%x) (%s)",
                   status, SDGetErrorString(status));
    return false;
}

// Gives the target a first type from LUN 0. examine overwrites it for each LUN that answers its
// inquiry with a zero qualifier, so this value lasts only if none does.
void LunDiscovery::read_target_type() {
    InquiryData inquiry{};
    SenseBuffer sense{};
    const SDStatusCode status = standard_inquiry(device_, target_, 0, inquiry, sense);
    target_.TargetType =
        status == SD_ERR_NONE && qualifier_zero(inquiry[0]) ? device_type(inquiry[0]) : SDM_TARGET_TYPE_UNKNOWN;
}

// Takes one listed LUN through readiness, inquiry and the choice of record. A LUN that drops out
// at any step is skipped without changing the run's result, and the loop goes on with the next.
void LunDiscovery::examine(std::uint16_t lun) {
    std::uint32_t passive = 0;
    if (CheckLunReady(&device_, &target_, lun, &passive) != 0) return;
    // Set before the inquiry, so it names the last LUN that passed the readiness check even if
    // that LUN got no record.
    target_.TargetReadyLun = lun;
    InquiryData inquiry{};
    SenseBuffer sense{};
    const SDStatusCode status = standard_inquiry(device_, target_, lun, inquiry, sense);
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "RetrieveLunsForTarget: Lun (%d) - Unable to issue Inquiry Command (0x%x) (%s)", int{lun},
                       status, SDGetErrorString(status));
        if (is_check_condition(status)) log_sense_values(sense);
        return;
    }
    // With a nonzero qualifier no usable device is behind this LUN number, so it gets no record.
    if (!qualifier_zero(inquiry[0])) return;
    target_.TargetType = device_type(inquiry[0]);
    // The qualifier is already known to be zero, so this compares the device type: type 0 is a
    // disk and has its capacity read, the others do not.
    if (inquiry[0] == kDirectAccessConnected)
        add_disk(lun, inquiry, passive);
    else
        add_other(lun, inquiry, passive);
}

void LunDiscovery::add_disk(std::uint16_t lun, const InquiryData& inquiry, std::uint32_t passive) {
    const SDStatusCode status = capacity_.read(device_, target_, lun);
    // Decided before a record is created, so a skipped LUN leaves nothing to free.
    if (!capacity_usable(status)) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveLunsForTarget: Skipping Lun (%d) - RC failed (0x%x) (%s)", int{lun},
                       status, SDGetErrorString(status));
        return;
    }
    SDMLun* record = create_lun(lun, "RetrieveLunsForTarget: Unable to allocate memory for Lun");
    if (record == nullptr) return;
    // The reader holds meaningful data only after a real read; after a conflict or check condition
    // its buffers must not be stored.
    if (capacity_read(status))
        capacity_.store(*record);
    else
        set_capacity_not_read(*record);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveLunsForTarget: Lun (%d) size %u MB", int{lun},
                   CoreCalcLunSize(record->LunLastBlock, record->LunBlockLength));
    fill_identity(*record, inquiry, passive);
    if (has_nvme_luns(target_)) {
        mark_nvme_lun(*record, target_);
        // Set for NVMe disks only; add_other leaves the index as CreateNewLun made it.
        record->LunIndex = record->LunID;
    }
    // Must come last, because insert may delete the record.
    insert(record);
}

void LunDiscovery::add_other(std::uint16_t lun, const InquiryData& inquiry, std::uint32_t passive) {
    SDMLun* record = create_lun(lun, "RetrieveLunsForTarget: Unable to allocate memory for lun");
    if (record == nullptr) return;
    set_capacity_not_read(*record);
    fill_identity(*record, inquiry, passive);
    if (has_nvme_luns(target_)) mark_nvme_lun(*record, target_);
    insert(record);
}

// The returned record belongs to the caller until insert hands it to the list or deletes it.
SDMLun* LunDiscovery::create_lun(std::uint16_t lun, const char* failure) {
    SDMLun* record = CreateNewLun();
    if (record == nullptr) {
        result_ = -1;
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s", failure);
        return nullptr;
    }
    record->LunID = lun;
    return record;
}

// Fills everything but the capacity and the NVMe marks. It needs LunID to be set already, since
// the device name is looked up by it.
void LunDiscovery::fill_identity(SDMLun& lun, const InquiryData& inquiry, std::uint32_t passive) {
    store_inquiry(lun, inquiry);
    std::memset(lun.LunOSDeviceName, 0, sizeof lun.LunOSDeviceName);
    result_ = RetrieveWWULunNumberForLun(&device_, &target_, &lun);
    // This is the first LUN that got a record, which need not be LUN 0. The serial number's result
    // replaces the one just stored, so a failed WWN lookup on this LUN does not show.
    if (first_lun_) {
        result_ = RetrieveSerialNumberForTarget(&device_, &target_, &lun);
        first_lun_ = false;
    }
    // A failed lookup may have written part of a name, so the field is cleared again and reads as
    // empty.
    if (GetSingleTargetsOSMapping(&device_, &target_, lun.LunID, lun.LunOSDeviceName) != 0)
        std::memset(lun.LunOSDeviceName, 0, sizeof lun.LunOSDeviceName);
    lun.LunOSValue1 = SDM_LUN_VALUE_UNSET;
    lun.LunOSValue2 = SDM_LUN_VALUE_UNSET;
    lun.LunOSValue3 = SDM_LUN_VALUE_UNSET;
    // 1 when the LUN answered the readiness check as passive, otherwise 0.
    lun.LunPathType = passive;
}

// Ends this class's ownership of the record: the list takes it, or it is deleted here. Any nonzero
// answer is handled as a duplicate, and result_ keeps what fill_identity stored.
void LunDiscovery::insert(SDMLun* lun) {
    if (AddLunToLunList(&target_, lun) == 0) return;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveLunsForTarget: *Not* adding duplicate Lun (%d)", int{lun->LunID});
    DeleteLun(lun);
}

}  // namespace

extern "C" {

int CheckTargetReady(SDMDevice* device, SDMTarget* target) {
    // Tested before the lambda, which dereferences both pointers.
    if (device == nullptr || target == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int { return check_target_ready(*device, *target); });
}

int CheckLunReady(SDMDevice* device, SDMTarget* target, uint16_t lun, uint32_t* passivePath) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        std::uint32_t passive = 0;
        const int result =
            device != nullptr && target != nullptr ? check_lun_ready(*device, *target, lun, passive) : -1;
        // Written on failure too, so the caller reads 0 there and not an old value; a null pointer
        // means the caller does not want it.
        if (passivePath != nullptr) *passivePath = passive;
        return result;
    });
}

int RetrieveLunsForTarget(SDMDevice* device, SDMTarget* target) {
    if (device == nullptr || target == nullptr) return -1;
    // A new object for each call, so the first-LUN flag, the capacity form and the result never
    // carry over between targets.
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int { return LunDiscovery(*device, *target).run(); });
}

SDStatusCode SDSendScsiReadCapacityLargeCmdFC(int handle, DESTINATIONADDRESS* address, void* response,
                                              uint32_t responseSize, void* sense, uint32_t senseSize) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        // In the SCSI command set, operation code 0x9E with service action 0x10 is READ
        // CAPACITY(16). The remaining bytes stay zero except for the length stored next.
        std::array<std::uint8_t, 16> cdb{0x9E, 0x10};
        // The allocation length is big-endian in bytes 10 to 13: a response size of 32 is stored
        // as 00 00 00 20.
        brenik::be::store32(cdb.data() + 10, responseSize);
        return SDSendScsiPassThruFC(handle, address, cdb.data(), static_cast<SD_UINT32>(cdb.size()), nullptr, 0,
                                    response, responseSize, static_cast<SD_UINT8*>(sense), senseSize);
    });
}

}  // extern "C"
