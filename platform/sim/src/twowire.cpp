// The port's two-wire management bus (callback 29): transceiver pages, the
// blade adapter's FRU EEPROM and status register, and the EDC chip's boot
// loader, chosen by device address and option word.
#include "callbacks.h"
#include "port_state.h"
#include "simulator.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <string>

namespace bksim {
namespace {

using records::RecordRef;

constexpr std::uint64_t kWrite = 1;
constexpr std::uint64_t kRead = 2;
constexpr std::size_t kChunkMax = 64;
constexpr std::size_t kPageSize = 256;

// The blade adapter's FRU devices answer two option words each.
constexpr std::uint16_t kFruOptions[] = {0x2000, 0x1000};
constexpr std::uint16_t kFruStatusOptions[] = {0x2000, 0x1001};
constexpr std::uint16_t kFruStatusRead = 0;
constexpr std::uint16_t kFruStatusWrite = 1;

// The EDC chip's access options and places.
constexpr std::uint16_t kEdcBootOption = 0xC001;
constexpr std::uint16_t kEdcCommandOption = 0x8001;
constexpr std::uint16_t kEdcRecordOption = 0x8000;
constexpr std::uint16_t kEdcVersionOption = 0xC000;
constexpr std::uint16_t kEdcBootAddress = 0x7F;
constexpr std::uint16_t kEdcVersionB = 0x37;
constexpr std::uint16_t kEdcVersionA = 0x01;
constexpr std::array<std::uint8_t, 3> kEdcBootSequence = {0xAA, 0x55, 0x12};
constexpr std::uint8_t kEdcErase = 0x03;
constexpr std::uint8_t kEdcValidate = 0x04;
constexpr std::uint8_t kEdcStart = 0x05;
constexpr std::size_t kEdcStatusSize = 3;

struct Transfer {
    bool write;
    std::uint16_t device;
    std::uint16_t offset;
    std::uint16_t option;
    std::size_t length;
    RecordRef& record;
};

template <std::size_t N>
bool one_of(std::uint16_t value, const std::uint16_t (&set)[N]) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

// A read or write of a memory-like device.
std::uint32_t access(std::vector<std::uint8_t>& memory, const Transfer& t) {
    if (t.offset > memory.size() || t.length > memory.size() - t.offset) return kStatusInvalidRequest;
    const auto at = memory.begin() + t.offset;
    if (t.write) {
        const auto data = t.record.bytes("buffer").first(t.length);
        std::copy(data.begin(), data.end(), at);
    } else {
        t.record.put_bytes("buffer", std::span(memory).subspan(t.offset, t.length));
    }
    return kStatusOk;
}

std::vector<std::uint8_t>& sfp_page(PortContext& c, bool a2) {
    std::vector<std::uint8_t>& page = a2 ? c.runtime.sfp_a2 : c.runtime.sfp_a0;
    if (page.empty()) page = a2 ? c.port.services.sfp_a2 : c.port.services.sfp_a0;
    page.resize(kPageSize, 0);
    return page;
}

// The status-register writes of each blade adapter (by serial number) since
// its runtime was loaded, with the seam time of each: the adapter reacts to
// the bit changes over time, which tests check through fru_status_writes().
struct StatusWriteLog {
    std::mutex mutex;
    std::map<std::string, std::vector<StatusWrite>, std::less<>> writes;
};

StatusWriteLog& status_write_log() {
    static StatusWriteLog log;
    return log;
}

void record_status_write(std::string_view serial, std::uint8_t value) {
    StatusWriteLog& log = status_write_log();
    std::lock_guard lock(log.mutex);
    log.writes[std::string(serial)].push_back({value, brenik::timeseam::now_ns()});
}

std::uint32_t fru_status_register(AdapterRuntime& a, std::string_view serial, const Transfer& t) {
    if (t.length != 1) return kStatusInvalidRequest;
    if (!t.write && t.offset == kFruStatusRead) {
        t.record.put_bytes("buffer", std::span(&a.fru_status, 1));
        return kStatusOk;
    }
    if (t.write && t.offset == kFruStatusWrite) {
        a.fru_status = t.record.bytes("buffer")[0];
        record_status_write(serial, a.fru_status);
        return kStatusOk;
    }
    return kStatusInvalidRequest;
}

// ---- The EDC chip ----
//
// The chip keeps its own state, as the real part does: every process sees
// the same chip, so each transfer takes the port's saved state and a
// transfer that changes it saves it back under the state lock.

bool record_valid(std::span<const std::uint8_t> record) {
    const auto sum = std::accumulate(record.begin() + 1, record.begin() + 67, 0u);
    return record[0] == 0x06 && static_cast<std::uint8_t>(sum) == record[67];
}

// As described: the described application running.
EdcChipState described_edc(const EdcChip& chip) {
    EdcChipState s;
    s.chip.application = true;
    s.chip.version_a = chip.version_a;
    s.chip.version_b = chip.version_b;
    return s;
}

// The chip of a port's saved state, as described when nothing was saved.
EdcChipState& chip_of(PortDiagState& saved, const EdcChip& chip) {
    if (!saved.edc) saved.edc.emplace(described_edc(chip));
    return *saved.edc;
}

EdcChipState saved_edc(std::uint64_t fingerprint, std::uint64_t host_no, const EdcChip& chip) {
    PortDiagState saved = load_port_state(fingerprint, host_no);
    return std::move(chip_of(saved, chip));
}

bool application_running(const EdcState& chip) { return chip.application && !chip.boot_loader; }

// The boot-loader sequence is taken in every state, so that a new download
// can always reach the boot loader, whatever a failed one left behind.
std::uint32_t edc_boot(EdcChipState& s, std::uint8_t byte) {
    if (s.boot_sequence < kEdcBootSequence.size() && byte == kEdcBootSequence[s.boot_sequence]) {
        if (++s.boot_sequence == kEdcBootSequence.size()) {
            s.boot_sequence = 0;
            s.chip.boot_loader = true;
            s.chip.erased = s.chip.validated = false;
            s.partial.clear();
        }
    } else {
        // A wrong byte starts the sequence again (it may itself begin it).
        s.boot_sequence = byte == kEdcBootSequence[0] ? 1 : 0;
    }
    return kStatusOk;
}

void edc_erase(EdcChipState& s, const EdcRecordMemory& memory) {
    // The erase takes the installed application with it.
    EdcState& chip = s.chip;
    chip.application = false;
    chip.version_a = chip.version_b = {};
    chip.erased = true;
    chip.validated = false;
    chip.good_records = chip.bad_records = 0;
    s.partial.clear();
    memory.clear();
}

// Start: without an erase the old application resumes; after one, only a
// complete, validated image without a bad record becomes the application.
// Without an application the boot loader goes on running.
void edc_start(EdcChipState& s, const EdcChip& chip) {
    EdcState& c = s.chip;
    if (c.erased && c.validated && c.good_records > 0 && c.bad_records == 0 && s.partial.empty()) {
        c.application = true;
        c.version_a = chip.new_version_a;
        c.version_b = chip.new_version_b;
    }
    c.boot_loader = !c.application;
    c.erased = c.validated = false;
}

std::uint32_t edc_command(EdcChipState& s, const EdcChip& chip, const EdcRecordMemory& memory,
                          std::uint8_t command) {
    if (!s.chip.boot_loader) return kStatusInvalidRequest;
    switch (command) {
    case kEdcErase: edc_erase(s, memory); return kStatusOk;
    case kEdcValidate: s.chip.validated = true; return kStatusOk;
    case kEdcStart: edc_start(s, chip); return kStatusOk;
    default: return kStatusInvalidRequest;
    }
}

// A record arrives in chunks at increasing offsets; it is judged when its
// last byte arrives.
std::uint32_t edc_record_chunk(EdcChipState& s, const EdcRecordMemory& memory, const Transfer& t) {
    EdcState& chip = s.chip;
    if (!chip.boot_loader || !chip.erased) return kStatusInvalidRequest;
    if (s.partial.size() >= kEdcRecordSize || t.offset != s.partial.size() ||
        t.length > kEdcRecordSize - s.partial.size()) {
        // Out of order (or a saved half record longer than a record): the
        // record being built is lost and counts as bad.
        s.partial.clear();
        ++chip.bad_records;
        return kStatusOk;
    }
    const auto data = t.record.bytes("buffer").first(t.length);
    s.partial.insert(s.partial.end(), data.begin(), data.end());
    if (s.partial.size() == kEdcRecordSize) {
        ++(record_valid(s.partial) ? chip.good_records : chip.bad_records);
        memory.append(s.partial);
        s.partial.clear();
    }
    return kStatusOk;
}

std::uint32_t edc_status(const EdcState& chip, const Transfer& t) {
    if (t.offset != 0 || t.length != kEdcStatusSize) return kStatusInvalidRequest;
    const std::array<std::uint8_t, kEdcStatusSize> status = {
        static_cast<std::uint8_t>(std::min<std::size_t>(chip.bad_records, 0xFF)),
        static_cast<std::uint8_t>(chip.good_records & 0xFF), 0};
    t.record.put_bytes("buffer", status);
    return kStatusOk;
}

// The versions are the running application's: none while the boot loader
// runs or no application is installed.
std::uint32_t edc_version(const EdcState& chip, const Transfer& t) {
    if (t.length != 2 || !application_running(chip)) return kStatusInvalidRequest;
    if (t.offset == kEdcVersionB)
        t.record.put_bytes("buffer", chip.version_b);
    else if (t.offset == kEdcVersionA)
        t.record.put_bytes("buffer", chip.version_a);
    else
        return kStatusInvalidRequest;
    return kStatusOk;
}

// Applies `change` to the port's saved chip (as described when nothing was
// saved) and saves it, under the state lock.
void update_edc(std::uint64_t fingerprint, std::uint64_t host_no, const EdcChip& chip,
                const std::function<void(EdcChipState&)>& change) {
    update_port_state(fingerprint, host_no, [&](PortDiagState& saved) { change(chip_of(saved, chip)); });
}

// A write that may change the chip: its driver status.
std::uint32_t edc_change(const PortContext& c, const EdcChip& chip,
                         const std::function<std::uint32_t(EdcChipState&)>& change) {
    std::uint32_t status = kStatusOk;
    update_edc(c.fingerprint, c.port.host_no, chip, [&](EdcChipState& s) { status = change(s); });
    return status;
}

std::optional<std::uint32_t> edc_access(PortContext& c, const Transfer& t) {
    if (!c.port.services.edc || t.device != 0xA0) return std::nullopt;
    const EdcChip& chip = *c.port.services.edc;
    const EdcRecordMemory memory(c.fingerprint, c.port.host_no);
    const auto first = [&] { return t.record.bytes("buffer")[0]; };
    switch (t.option) {
    case kEdcBootOption:
        if (!t.write || t.offset != kEdcBootAddress || t.length != 1) return kStatusInvalidRequest;
        return edc_change(c, chip, [&](EdcChipState& s) { return edc_boot(s, first()); });
    case kEdcCommandOption:
        if (!t.write || t.offset != 0 || t.length != 1) return kStatusInvalidRequest;
        return edc_change(c, chip, [&](EdcChipState& s) { return edc_command(s, chip, memory, first()); });
    case kEdcRecordOption:
        if (t.write) return edc_change(c, chip, [&](EdcChipState& s) { return edc_record_chunk(s, memory, t); });
        return edc_status(saved_edc(c.fingerprint, c.port.host_no, chip).chip, t);
    case kEdcVersionOption:
        if (t.write) return kStatusInvalidRequest;
        return edc_version(saved_edc(c.fingerprint, c.port.host_no, chip).chip, t);
    default: return std::nullopt;
    }
}

}  // namespace

void load_adapter_runtime(AdapterRuntime& rt, const Adapter& adapter) {
    if (rt.loaded) return;
    rt.loaded = true;
    rt.fru = adapter.fru;
    rt.fru_status = adapter.fru_status;
    // A fresh runtime (a description loaded again) starts a fresh history.
    StatusWriteLog& log = status_write_log();
    std::lock_guard lock(log.mutex);
    log.writes.erase(adapter.serial);
}

std::vector<StatusWrite> fru_status_writes(std::string_view serial) {
    // Checks the serial number and loads the adapter's runtime.
    Simulator::instance().fru(serial);
    StatusWriteLog& log = status_write_log();
    std::lock_guard lock(log.mutex);
    const auto found = log.writes.find(serial);
    return found == log.writes.end() ? std::vector<StatusWrite>{} : found->second;
}

const EdcChip& Simulator::edc_chip(std::uint64_t host_no) const {
    const Port& port = known_port(host_no);
    if (!port.services.edc) throw std::invalid_argument("host_no " + std::to_string(host_no) + " has no EDC chip");
    return *port.services.edc;
}

EdcState Simulator::edc_state(std::uint64_t host_no) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const EdcChip& chip = edc_chip(host_no);
    EdcState state;
    // Under the state lock: not between a record's count and its bytes.
    with_state_lock([&] {
        state = saved_edc(fingerprint_, host_no, chip).chip;
        state.records = EdcRecordMemory(fingerprint_, host_no).records();
    });
    return state;
}

void Simulator::edc_power_cycle(std::uint64_t host_no) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const EdcChip& chip = edc_chip(host_no);
    // What the chip held in its registers is lost; what it keeps in its
    // memory (application, records, counts) stays.
    update_edc(fingerprint_, host_no, chip, [](EdcChipState& s) {
        s.boot_sequence = 0;
        s.partial.clear();
        s.chip.boot_loader = !s.chip.application;
    });
}

std::uint32_t serve_i2c(PortContext& c, RecordRef& r) {
    const std::uint64_t sub_code = r.get("sub_code");
    if (sub_code != kWrite && sub_code != kRead) return kStatusInvalidRequest;
    const Transfer t{sub_code == kWrite,
                     static_cast<std::uint16_t>(r.get("device")),
                     static_cast<std::uint16_t>(r.get("offset")),
                     static_cast<std::uint16_t>(r.get("option")),
                     static_cast<std::size_t>(r.get("length")),
                     r};
    if (t.length > kChunkMax) return kStatusInvalidRequest;
    if ((t.device == 0xA0 || t.device == 0xA2) && t.option == 0) return access(sfp_page(c, t.device == 0xA2), t);
    const Adapter& adapter = c.host.adapter_of(c.port);
    if (adapter.is_blade() && c.adapter != nullptr) {
        load_adapter_runtime(*c.adapter, adapter);
        if (t.device == 0xA0 && one_of(t.option, kFruOptions)) return access(c.adapter->fru, t);
        if (t.device == 0xE0 && one_of(t.option, kFruStatusOptions))
            return fru_status_register(*c.adapter, adapter.serial, t);
    }
    if (const auto status = edc_access(c, t)) return *status;
    return kStatusInvalidRequest;
}

}  // namespace bksim
