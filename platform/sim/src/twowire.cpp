// The port's two-wire management bus (callback 29): transceiver pages, the
// blade adapter's FRU EEPROM and status register, and the EDC chip's boot
// loader, chosen by device address and option word.
#include "callbacks.h"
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
constexpr std::size_t kEdcRecordSize = 68;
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

bool record_valid(std::span<const std::uint8_t> record) {
    const auto sum = std::accumulate(record.begin() + 1, record.begin() + 67, 0u);
    return record[0] == 0x06 && static_cast<std::uint8_t>(sum) == record[67];
}

void edc_load(EdcRuntime& e, const EdcChip& chip) {
    if (e.loaded) return;
    e.loaded = true;
    e.version_a = chip.version_a;
    e.version_b = chip.version_b;
}

std::uint32_t edc_boot(EdcRuntime& e, std::uint8_t byte) {
    if (byte == kEdcBootSequence[e.boot_sequence]) {
        if (++e.boot_sequence == kEdcBootSequence.size()) {
            e.boot_sequence = 0;
            e.boot_loader = true;
            e.erased = e.validated = false;
        }
    } else {
        // A wrong byte starts the sequence again (it may itself begin it).
        e.boot_sequence = byte == kEdcBootSequence[0] ? 1 : 0;
    }
    return kStatusOk;
}

std::uint32_t edc_command(EdcRuntime& e, const EdcChip& chip, std::uint8_t command) {
    if (!e.boot_loader) return kStatusInvalidRequest;
    switch (command) {
    case kEdcErase:
        e.erased = true;
        e.validated = false;
        e.good_records = e.bad_records = 0;
        e.partial.clear();
        return kStatusOk;
    case kEdcValidate: e.validated = true; return kStatusOk;
    case kEdcStart:
        if (e.erased && e.validated && e.good_records > 0 && e.bad_records == 0 && e.partial.empty()) {
            e.version_a = chip.new_version_a;
            e.version_b = chip.new_version_b;
        }
        e.boot_loader = e.erased = e.validated = false;
        return kStatusOk;
    default: return kStatusInvalidRequest;
    }
}

// A record arrives in chunks at increasing offsets; it is judged when its
// last byte arrives.
std::uint32_t edc_record_chunk(EdcRuntime& e, const Transfer& t) {
    if (!e.boot_loader || !e.erased) return kStatusInvalidRequest;
    if (t.offset != e.partial.size() || t.length > kEdcRecordSize - e.partial.size()) {
        // Out of order: the record being built is lost and counts as bad.
        e.partial.clear();
        ++e.bad_records;
        return kStatusOk;
    }
    const auto data = t.record.bytes("buffer").first(t.length);
    e.partial.insert(e.partial.end(), data.begin(), data.end());
    if (e.partial.size() == kEdcRecordSize) {
        if (record_valid(e.partial))
            ++e.good_records;
        else
            ++e.bad_records;
        e.partial.clear();
    }
    return kStatusOk;
}

std::uint32_t edc_status(const EdcRuntime& e, const Transfer& t) {
    if (t.offset != 0 || t.length != kEdcStatusSize) return kStatusInvalidRequest;
    const std::array<std::uint8_t, kEdcStatusSize> status = {
        static_cast<std::uint8_t>(std::min<std::size_t>(e.bad_records, 0xFF)),
        static_cast<std::uint8_t>(e.good_records & 0xFF), 0};
    t.record.put_bytes("buffer", status);
    return kStatusOk;
}

std::uint32_t edc_version(const EdcRuntime& e, const Transfer& t) {
    if (t.length != 2) return kStatusInvalidRequest;
    if (t.offset == kEdcVersionB)
        t.record.put_bytes("buffer", e.version_b);
    else if (t.offset == kEdcVersionA)
        t.record.put_bytes("buffer", e.version_a);
    else
        return kStatusInvalidRequest;
    return kStatusOk;
}

std::optional<std::uint32_t> edc_access(PortContext& c, const Transfer& t) {
    if (!c.port.services.edc || t.device != 0xA0) return std::nullopt;
    const EdcChip& chip = *c.port.services.edc;
    EdcRuntime& e = c.runtime.edc;
    edc_load(e, chip);
    const auto first = [&] { return t.record.bytes("buffer")[0]; };
    switch (t.option) {
    case kEdcBootOption:
        if (!t.write || t.offset != kEdcBootAddress || t.length != 1) return kStatusInvalidRequest;
        return edc_boot(e, first());
    case kEdcCommandOption:
        if (!t.write || t.offset != 0 || t.length != 1) return kStatusInvalidRequest;
        return edc_command(e, chip, first());
    case kEdcRecordOption: return t.write ? edc_record_chunk(e, t) : edc_status(e, t);
    case kEdcVersionOption: return t.write ? kStatusInvalidRequest : edc_version(e, t);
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
