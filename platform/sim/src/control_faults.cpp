// Test control of the simulated host: injected statuses and faults,
// scripted answers of remote ports, and the journal of calls.
#include "bksim/control.h"

#include "callback_table.h"
#include "faults.h"
#include "records.h"
#include "simulator.h"

#include <stdexcept>
#include <string>

namespace bksim {
namespace {

// Turns test requests into rules that change how the simulated driver answers, and gives access to
// the journal of its calls. The inject, override and script calls mainly add one rule to the
// Simulator's Faults object inside with_faults, passing `times` along with it. Region statuses,
// loopback scripts and the journal go to the Simulator directly. Arguments that are checked here
// are checked before with_faults, so a refused call adds no rule.
std::vector<std::uint8_t> little_endian(std::uint64_t value) {
    std::vector<std::uint8_t> bytes(8);
    // Low byte first and always eight bytes, whatever the width of the field: 0x1234 becomes 34 12
    // followed by six zero bytes.
    records::put_le(bytes, 0, 8, value);
    return bytes;
}

}  // namespace

// The rule is stored under the key the FC interface gives for the callback, not under the bare
// callback id as transport failures and overrides are.
void inject_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_status(host_no, fc_interface().status_key(callback_id), status, times); });
}

// The transport status and the count change places on the way to add_transport, so keep the order
// in mind when editing either call.
void inject_transport_failure(std::uint64_t host_no, std::uint64_t callback_id, int times,
                              std::int32_t transport_status) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_transport(host_no, callback_id, transport_status, times); });
}

// The value goes in as eight little-endian bytes with the flag true, which tells it apart from the
// raw bytes of override_bytes, passed with false.
void override_field(std::uint64_t host_no, std::uint64_t callback_id, std::string field, std::uint64_t value,
                    int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_override(host_no, callback_id, std::move(field), little_endian(value), true, times); });
}

void override_bytes(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                    std::vector<std::uint8_t> bytes, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_override(host_no, callback_id, std::move(field), std::move(bytes), false, times); });
}

void fail_interface_open(std::string_view interface_name, int times, std::int32_t status) {
    Simulator::instance().with_faults([&](Faults& f) { f.add_open_failure(interface_name, status, times); });
}

void on_call(std::uint64_t host_no, std::uint64_t callback_id, int n, std::function<void()> action) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_call_action(host_no, callback_id, n, std::move(action)); });
}

// Clears the FC faults, then the NIC side, then the iSCSI faults, in three separate calls into the
// Simulator, so the whole is not one atomic step.
void clear_injections() {
    Simulator::instance().with_faults([](Faults& f) { f.clear(); });
    // The NIC host keeps its port test scripts, flash-load actions and counters apart from its
    // faults, so each has to be cleared by its own call.
    Simulator::instance().with_nic([](NicHost& nic) {
        nic.faults().clear();
        nic.clear_test_scripts();
        nic.clear_flash_load_actions();
        nic.clear_counters();
    });
    Simulator::instance().with_iscsi_calls([](IscsiHost& iscsi) { iscsi.clear_faults(); });
}

// Differs from inject_status only in taking the key from the CNA interface; the rule lands in the
// same Faults object.
void inject_cna_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_status(host_no, cna_interface().status_key(callback_id), status, times); });
}

void inject_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                          std::uint32_t status, int times) {
    Simulator::instance().inject_region_status(serial, region, callback_id, status, times);
}

// kNoPage marks the rule as not bound to an INQUIRY page; script_scsi_inquiry is the way to script
// a single page.
void script_scsi(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, std::uint8_t opcode, ScsiReply reply,
                 int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_scsi_script(host_no, target_wwpn, lun, opcode, kNoPage, std::move(reply), times); });
}

void script_scsi_inquiry(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, int page, ScsiReply reply,
                         int times) {
    // A page code is one byte, so 0x80 passes and 0x100 is refused; kStandardInquiry, the one
    // value allowed outside that range, asks for the standard data.
    if (page < kStandardInquiry || page > 0xFF)
        throw std::invalid_argument("an INQUIRY page is kStandardInquiry or 0 to 0xFF");
    Simulator::instance().with_faults([&](Faults& f) {
        f.add_scsi_script(host_no, target_wwpn, lun, kInquiryOpcode, page, std::move(reply), times);
    });
}

// Busy is told by the driver status 2 (kStatusBusy) while the SCSI status stays 0.
ScsiReply scsi_busy() { return {2, 0, {}, std::nullopt}; }

// Driver status 15 (kStatusScsiStatus) points to the SCSI status, where 0x18 is RESERVATION
// CONFLICT.
ScsiReply scsi_reservation_conflict() { return {15, 0x18, {}, std::nullopt}; }

// Builds fixed-format sense data behind SCSI status 2, CHECK CONDITION. The key byte is stored
// whole, so flag bits in its upper half are kept too.
ScsiReply scsi_check_condition(std::uint8_t sense_key_byte, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = sense_key_byte;
    // The additional length counts the bytes after byte 7: 18 - 8 = 10. It must change along with
    // the size of the buffer.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return {15, 2, std::move(sense), std::nullopt};
}

void script_ct_reject(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint8_t reason,
                      std::uint8_t explanation, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_ct_reject(host_no, gs_type, command, reason, explanation, times); });
}

void script_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint32_t count,
                     int times) {
    // Refused here because there would be no field to put the count in. The message gives the
    // command in decimal, so 0x0100 reads as 256.
    if (!ct_count_field(gs_type, command))
        throw std::invalid_argument("CT command " + std::to_string(command) + " has no count field");
    Simulator::instance().with_faults([&](Faults& f) { f.add_ct_count(host_no, gs_type, command, count, times); });
}

void script_els_reject(std::uint64_t host_no, std::uint32_t destination_port_id, std::uint8_t opcode,
                       std::uint8_t reason, std::uint8_t explanation, std::uint8_t vendor, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_els_reject(host_no, destination_port_id, opcode, reason, explanation, vendor, times); });
}

void script_els_answer(std::uint64_t host_no, std::uint32_t destination_port_id, std::uint8_t opcode,
                       std::vector<std::uint8_t> payload, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_els_answer(host_no, destination_port_id, opcode, std::move(payload), times); });
}

void script_loopback(std::uint64_t host_no, std::vector<LoopbackAttempt> attempts) {
    Simulator::instance().script_loopback(host_no, std::move(attempts));
}

// Narrower than clear_injections: it touches only the scripts held in Faults and leaves the NIC
// and iSCSI sides as they are.
void clear_scripts() {
    Simulator::instance().with_faults([](Faults& f) { f.clear_scripts(); });
}

// Names come in layout order; a callback without an FC layout gives an empty list, not an error.
std::vector<std::string> record_fields(std::uint64_t callback_id) {
    std::vector<std::string> names;
    if (const records::Layout* layout = fc_layout(callback_id))
        for (const records::Field& f : layout->fields) names.emplace_back(f.name);
    return names;
}

void start_journal() { Simulator::instance().start_journal(); }

std::vector<JournalEntry> stop_journal() { return Simulator::instance().stop_journal(); }

}  // namespace bksim
