// Test and tool control of the simulated host.
#include "bksim/control.h"

#include "faults.h"
#include "host.h"
#include "records.h"
#include "simulator.h"
#include "state.h"

#include "brenik/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bksim {
namespace {

std::vector<std::uint8_t> little_endian(std::uint64_t value) {
    std::vector<std::uint8_t> bytes(8);
    records::put_le(bytes, 0, 8, value);
    return bytes;
}

}  // namespace

void validate_description(std::string_view json_text, std::string_view file_name) {
    (void)parse_host(json_text, file_name);
}

std::string read_description_file(const std::string& path) {
    // Far beyond the largest host a description may hold.
    constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
    const auto refuse = [&path](const std::string& problem) {
        throw DescriptionError(path + ": file: " + problem);
    };
    const auto cannot_read = [&refuse](int error) { refuse(std::string("cannot read: ") + std::strerror(error)); };
    // Not only regular files: `bksim check <(generator)` reads a pipe.
    const brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) cannot_read(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) cannot_read(errno);
    if (S_ISDIR(st.st_mode)) refuse("is a directory");
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannot_read(errno);
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > kMaxBytes) refuse("larger than 64 MiB");
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> driver_failure() { return Simulator::instance().driver_failure(); }

void use_description(std::string json_text) { Simulator::instance().use_description(std::move(json_text)); }

void use_default_description() { Simulator::instance().use_default_description(); }

std::vector<PortInfo> ports() { return Simulator::instance().ports(); }

void inject_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    Simulator::instance().with_faults([&](Faults& f) { f.add_status(host_no, callback_id, status, times); });
}

void inject_transport_failure(std::uint64_t host_no, std::uint64_t callback_id, int times,
                              std::int32_t transport_status) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_transport(host_no, callback_id, transport_status, times); });
}

void override_field(std::uint64_t host_no, std::uint64_t callback_id, std::string field, std::uint64_t value,
                    int times) {
    Simulator::instance().with_faults([&](Faults& f) {
        f.add_override(host_no, callback_id, std::move(field), little_endian(value), true, times);
    });
}

void override_bytes(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                    std::vector<std::uint8_t> bytes, int times) {
    Simulator::instance().with_faults([&](Faults& f) {
        f.add_override(host_no, callback_id, std::move(field), std::move(bytes), false, times);
    });
}

void fail_interface_open(std::string_view interface_name, int times, std::int32_t status) {
    Simulator::instance().with_faults([&](Faults& f) { f.add_open_failure(interface_name, status, times); });
}

void clear_injections() {
    Simulator::instance().with_faults([](Faults& f) { f.clear(); });
}

void script_scsi(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, std::uint8_t opcode,
                 ScsiReply reply, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_scsi_script(host_no, target_wwpn, lun, opcode, kNoPage, std::move(reply), times); });
}

void script_scsi_inquiry(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, int page,
                         ScsiReply reply, int times) {
    if (page < kStandardInquiry || page > 0xFF)
        throw std::invalid_argument("an INQUIRY page is kStandardInquiry or 0 to 0xFF");
    Simulator::instance().with_faults([&](Faults& f) {
        f.add_scsi_script(host_no, target_wwpn, lun, kInquiryOpcode, page, std::move(reply), times);
    });
}

ScsiReply scsi_busy() { return {2, 0, {}, std::nullopt}; }

ScsiReply scsi_reservation_conflict() { return {15, 0x18, {}, std::nullopt}; }

ScsiReply scsi_check_condition(std::uint8_t sense_key_byte, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = sense_key_byte;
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
    if (!ct_count_field(gs_type, command))
        throw std::invalid_argument("CT command " + std::to_string(command) + " has no count field");
    Simulator::instance().with_faults([&](Faults& f) { f.add_ct_count(host_no, gs_type, command, count, times); });
}

void script_els_reject(std::uint64_t host_no, std::uint32_t destination_port_id, std::uint8_t opcode,
                       std::uint8_t reason, std::uint8_t explanation, std::uint8_t vendor, int times) {
    Simulator::instance().with_faults([&](Faults& f) {
        f.add_els_reject(host_no, destination_port_id, opcode, reason, explanation, vendor, times);
    });
}

void clear_scripts() {
    Simulator::instance().with_faults([](Faults& f) { f.clear_scripts(); });
}

std::vector<std::string> record_fields(std::uint64_t callback_id) {
    std::vector<std::string> names;
    if (const records::Layout* layout = records::fc_layout(callback_id))
        for (const records::Field& f : layout->fields) names.emplace_back(f.name);
    return names;
}

bool raise_event(std::uint64_t host_no, std::uint32_t driver_code, std::uint32_t payload) {
    return Simulator::instance().raise_event(host_no, driver_code, payload);
}

void set_link(std::uint64_t host_no, bool up) { Simulator::instance().set_link(host_no, up); }

void set_port_state(std::uint64_t host_no, const PortStateChange& change, bool raise_event) {
    Simulator::instance().set_port_state(host_no, change, raise_event);
}

void reset_state() { Simulator::instance().reset_state(); }

namespace {
constexpr std::string_view kResetLog = "resets.log";
constexpr std::string_view kAttributesLog = "update-attributes.log";
}  // namespace

std::vector<ResetEntry> reset_log() {
    std::vector<ResetEntry> out;
    for (const std::string& line : read_log(kResetLog)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        out.push_back({j.value("host_no", std::uint64_t{0}), j.value("serial", ""),
                       j.value("pci_function", std::uint16_t{0}), j.value("port_num", 0u), j.value("sub_code", 0u)});
    }
    return out;
}

void clear_reset_log() { clear_log(kResetLog); }

void start_journal() { Simulator::instance().start_journal(); }

void inject_cna_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    Simulator::instance().with_faults(
        [&](Faults& f) { f.add_status(host_no, cna_fault_key(callback_id), status, times); });
}

std::vector<std::uint8_t> dump_contents(std::uint64_t host_no) { return Simulator::instance().dump_contents(host_no); }

std::vector<std::uint8_t> fru_eeprom(std::string_view serial) { return Simulator::instance().fru(serial).first; }

std::uint8_t fru_status(std::string_view serial) { return Simulator::instance().fru(serial).second; }

PortQos port_qos(std::uint64_t host_no) { return Simulator::instance().port_qos(host_no); }

std::vector<JournalEntry> stop_journal() { return Simulator::instance().stop_journal(); }

std::vector<SentUpdateAttributes> sent_update_attributes() {
    std::vector<SentUpdateAttributes> out;
    for (const std::string& line : read_log(kAttributesLog)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        out.push_back({j.value("host_no", std::uint64_t{0}), j.value("serial", ""),
                       j.value("capabilities", std::uint64_t{0}), j.value("outage_duration", 0u),
                       j.value("reserved", std::vector<std::uint8_t>{})});
    }
    return out;
}

std::vector<std::uint8_t> flash_read(std::string_view serial, std::uint64_t address, std::uint64_t length) {
    return Simulator::instance().flash_read(serial, address, length);
}

void flash_write(std::string_view serial, std::uint64_t address, std::span<const std::uint8_t> bytes) {
    Simulator::instance().flash_write(serial, address, bytes);
}

std::optional<RegionPlace> flash_region(std::string_view serial, std::uint16_t region) {
    return Simulator::instance().flash_region(serial, region);
}

void inject_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                          std::uint32_t status, int times) {
    Simulator::instance().inject_region_status(serial, region, callback_id, status, times);
}

void set_counter(std::uint64_t host_no, std::uint64_t callback_id, const std::string& field, std::uint64_t value) {
    Simulator::instance().set_counter(host_no, std::nullopt, callback_id, field, value);
}

void set_remote_counter(std::uint64_t host_no, const Wwn& remote_wwpn, std::uint64_t callback_id,
                        const std::string& field, std::uint64_t value) {
    Simulator::instance().set_counter(host_no, remote_wwpn, callback_id, field, value);
}

void script_loopback(std::uint64_t host_no, std::vector<LoopbackAttempt> attempts) {
    Simulator::instance().script_loopback(host_no, std::move(attempts));
}

std::string diagnostics_description(std::uint16_t device_id) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device_id);
    const nlohmann::json target = {{"kind", "scsi_target"},
                                   {"wwnn", "50:00:00:00:00:00:0a:00"},
                                   {"wwpn", "50:00:00:00:00:00:0a:01"},
                                   {"port_id", "0x010a01"}};
    const nlohmann::json physical = {{"host_no", 1},
                                     {"wwnn", "20:00:00:1e:6b:00:d1:01"},
                                     {"wwpn", "21:00:00:1e:6b:00:d1:01"},
                                     {"port_id", "0x010400"},
                                     {"topology", 8},
                                     {"remote_ports", nlohmann::json::array({target})}};
    const nlohmann::json virtual_port = {{"host_no", 2},
                                         {"wwnn", "20:01:00:1e:6b:00:d1:01"},
                                         {"wwpn", "21:01:00:1e:6b:00:d1:01"},
                                         {"port_id", "0x010401"},
                                         {"interface_type", 3},
                                         {"vp_id", 1}};
    const nlohmann::json function = {{"bus", 4},
                                     {"device", 0},
                                     {"function", 0},
                                     {"ports", nlohmann::json::array({physical, virtual_port})}};
    const nlohmann::json adapter = {{"serial", std::string("DIAG-") + (id + 2)},
                                    {"model", "DIAG-MODEL"},
                                    {"device_id", id},
                                    {"functions", nlohmann::json::array({function})}};
    const nlohmann::json doc = {{"driver", {{"attrib", "0x4800000"}}},
                                {"adapters", nlohmann::json::array({adapter})}};
    return doc.dump(2);
}

std::string port_services_description(std::uint16_t device_id, std::uint16_t sub_system_id) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device_id);
    char sub[8];
    std::snprintf(sub, sizeof sub, "0x%04X", sub_system_id);
    const nlohmann::json target = {{"kind", "scsi_target"},
                                   {"wwnn", "50:00:00:00:00:00:0a:00"},
                                   {"wwpn", "50:00:00:00:00:00:0a:01"},
                                   {"port_id", "0x010a01"}};
    const nlohmann::json physical = {{"host_no", 1},
                                     {"wwnn", "20:00:00:1e:6b:00:e1:01"},
                                     {"wwpn", "21:00:00:1e:6b:00:e1:01"},
                                     {"port_id", "0x010400"},
                                     {"topology", 8},
                                     {"fw_dump", {{"size", kPortServicesDumpSize}}},
                                     {"edc", nlohmann::json::object()},
                                     {"remote_ports", nlohmann::json::array({target})}};
    const nlohmann::json virtual_port = {{"host_no", 2},
                                         {"wwnn", "20:01:00:1e:6b:00:e1:01"},
                                         {"wwpn", "21:01:00:1e:6b:00:e1:01"},
                                         {"port_id", "0x010401"},
                                         {"interface_type", 3},
                                         {"vp_id", 1}};
    const nlohmann::json second = {{"host_no", 3},
                                   {"wwnn", "20:00:00:1e:6b:00:e1:03"},
                                   {"wwpn", "21:00:00:1e:6b:00:e1:03"},
                                   {"port_id", "0x010500"}};
    const nlohmann::json functions = nlohmann::json::array(
        {{{"bus", 5}, {"device", 0}, {"function", 0}, {"ports", nlohmann::json::array({physical, virtual_port})}},
         {{"bus", 5}, {"device", 0}, {"function", 1}, {"ports", nlohmann::json::array({second})}}});
    const nlohmann::json adapter = {{"serial", std::string("PORT-") + (id + 2)},
                                    {"model", "PORT-MODEL"},
                                    {"device_id", id},
                                    {"sub_system_id", sub},
                                    {"functions", functions}};
    return nlohmann::json{{"adapters", nlohmann::json::array({adapter})}}.dump(2);
}

}  // namespace bksim
