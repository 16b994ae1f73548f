/*
 * Keeps the port state that callbacks change in files, so that other processes see it. One JSON
 * document per fingerprint holds an object for each host number, while EDC records and target link
 * speeds go to side files per port. Loading turns a port's object into a PortDiagState, with
 * defaults for what is absent. An update reads, changes and replaces the whole document under the
 * state lock; loads take no lock. EdcRecordMemory leaves locking to its caller, whereas
 * TargetSpeedMemory::set takes the lock itself.
 */
#include "port_state.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "state.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bksim {
namespace {

using json = nlohmann::json;

// The common start of the side files' names; each class adds its kind and the host number, such as
// "-speed-3.bin" for host 3.
std::string file_stem(std::uint64_t fingerprint) { return state_dir() + "/ports-" + hex64(fingerprint); }
const std::string& file_path(std::uint64_t fingerprint) {
    // One path object per thread, so that calls from different threads do not share it.
    thread_local DescribedPath path("ports-", ".json");
    return path.of(fingerprint);
}

// A link-speed slot: the set flag, a spare byte, the speed (little-endian).
// A slot never written (a hole, or past the end) reads unset.
constexpr std::size_t kSpeedSlotSize = 4;
// Must differ from 0, because a hole in the file reads as zeros and has to count as unset.
constexpr std::uint8_t kSpeedSet = 1;
using SpeedSlot = std::array<std::uint8_t, kSpeedSlotSize>;

// The saved document; a missing or unreadable file holds no state. Parsed
// again only when the file's bytes changed: several callbacks look at it.
std::shared_ptr<const json> read_document(std::uint64_t fingerprint) {
    static ParsedTexts<json> parsed;
    // Callers look up keys without checking for null, so a missing file gives an empty object
    // instead of a null pointer.
    static const auto kNone = std::make_shared<const json>(json::object());
    const std::string& path = file_path(fingerprint);
    const auto text = read_state_file(path);
    if (!text) return kNone;
    return parsed.parse(path, text, [](const std::string& t) {
        // Parsing without exceptions yields a discarded value for malformed text. That is no
        // object, so it becomes an empty one, and the next update writes a fresh document over it.
        json doc = json::parse(t, nullptr, false);
        return doc.is_object() ? doc : json::object();
    });
}

template <std::size_t N>
std::array<std::uint8_t, N> version_from(const json& j) {
    // Missing elements and those that are not unsigned numbers stay 0, extra ones are ignored, and
    // larger numbers keep their low 8 bits: [258, "x"] reads as 2, 0.
    std::array<std::uint8_t, N> v{};
    if (!j.is_array()) return v;
    for (std::size_t i = 0; i < N && i < j.size(); ++i)
        if (j[i].is_number_unsigned()) v[i] = static_cast<std::uint8_t>(j[i].get<unsigned>());
    return v;
}

// Each field has a default for a missing key, so an object saved without it still loads. The keys
// must match those in edc_to_json.
EdcChipState edc_from_json(const json& j) {
    EdcChipState s;
    EdcState& chip = s.chip;
    chip.application = j.value("application", false);
    chip.version_a = version_from<2>(j.value("version_a", json()));
    chip.version_b = version_from<2>(j.value("version_b", json()));
    chip.boot_loader = j.value("boot_loader", false);
    chip.erased = j.value("erased", false);
    chip.validated = j.value("validated", false);
    chip.good_records = j.value("good_records", std::size_t{0});
    chip.bad_records = j.value("bad_records", std::size_t{0});
    s.boot_sequence = j.value("boot_sequence", std::size_t{0});
    s.partial = bytes_of_hex(j.value("partial", ""));
    return s;
}

// A field added to the chip's state must be added here and in edc_from_json: an update passes the
// port through both, and whatever either leaves out is lost. The partial record is stored as hex
// text.
json edc_to_json(const EdcChipState& s) {
    const EdcState& chip = s.chip;
    return {{"application", chip.application},
            {"version_a", chip.version_a},
            {"version_b", chip.version_b},
            {"boot_loader", chip.boot_loader},
            {"erased", chip.erased},
            {"validated", chip.validated},
            {"good_records", chip.good_records},
            {"bad_records", chip.bad_records},
            {"boot_sequence", s.boot_sequence},
            {"partial", hex_bytes(s.partial)}};
}

PortDiagState from_json(const json& j) {
    PortDiagState s;
    if (!j.is_object()) return s;
    s.stats_zeroed = j.value("stats_zeroed", false);
    s.scm_v1_zeroed = j.value("scm_v1_zeroed", false);
    s.scm_v2_zeroed = j.value("scm_v2_zeroed", false);
    s.link_group_read = j.value("link_group_read", false);
    s.fec_group_read = j.value("fec_group_read", false);
    s.scmr_control_flags = j.value("scmr_control_flags", std::uint8_t{0});
    s.scmr_profile = j.value("scmr_profile", std::uint8_t{0});
    // The optional fields are set only when their key is present with a fitting type, so that a
    // saved 0 stays distinct from never set.
    if (const auto b = j.find("beacon"); b != j.end() && b->is_number_unsigned()) s.beacon = b->get<std::uint32_t>();
    if (const auto b = j.find("began_ns"); b != j.end() && b->is_number_integer()) s.began_ns = b->get<std::int64_t>();
    if (const auto t = j.find("stats_reset_ns"); t != j.end() && t->is_number_integer())
        s.stats_reset_ns = t->get<std::int64_t>();
    // An empty array gives an empty configuration, which is not the same as none: the key's
    // presence tells that one was loaded.
    if (const auto q = j.find("qos"); q != j.end() && q->is_array()) {
        std::vector<QosEntry> entries;
        for (const json& e : *q) {
            if (!e.is_object()) continue;
            QosEntry entry;
            entry.type = e.value("type", std::uint8_t{0});
            entry.val = e.value("val", std::uint8_t{0});
            const auto wwpn = e.value("wwpn", std::vector<std::uint8_t>{});
            // A WWPN of any length but 8 leaves zeros in the entry, which is still kept, so the
            // entries after it hold their positions.
            if (wwpn.size() == entry.wwpn.size()) std::copy(wwpn.begin(), wwpn.end(), entry.wwpn.begin());
            entries.push_back(entry);
        }
        s.qos = std::move(entries);
    }
    if (const auto lq = j.find("lun_qos"); lq != j.end() && lq->is_object())
        for (const auto& [k, v] : lq->items())
            if (v.is_array()) s.lun_qos[k] = v.get<std::vector<std::uint8_t>>();
    if (const auto un = j.find("udev_names"); un != j.end() && un->is_object())
        for (const auto& [k, v] : un->items())
            if (v.is_string()) s.udev_names[k] = v.get<std::string>();
    if (const auto e = j.find("edc"); e != j.end() && e->is_object()) s.edc = edc_from_json(*e);
    return s;
}

// Only what is written here survives an update, because the port's old object is replaced by this
// one. The keys must match those from_json reads.
json to_json(const PortDiagState& s) {
    json j = {{"stats_zeroed", s.stats_zeroed},     {"scm_v1_zeroed", s.scm_v1_zeroed},
              {"scm_v2_zeroed", s.scm_v2_zeroed},   {"link_group_read", s.link_group_read},
              {"fec_group_read", s.fec_group_read}, {"scmr_control_flags", s.scmr_control_flags},
              {"scmr_profile", s.scmr_profile}};
    // Unset optionals are left out, not written as null or 0, so that from_json brings them back
    // as unset.
    if (s.beacon) j["beacon"] = *s.beacon;
    if (s.began_ns) j["began_ns"] = *s.began_ns;
    if (s.stats_reset_ns) j["stats_reset_ns"] = *s.stats_reset_ns;
    if (s.qos) {
        json entries = json::array();
        for (const QosEntry& e : *s.qos)
            entries.push_back(
                {{"type", e.type}, {"val", e.val}, {"wwpn", std::vector<std::uint8_t>(e.wwpn.begin(), e.wwpn.end())}});
        j["qos"] = std::move(entries);
    }
    if (!s.lun_qos.empty()) j["lun_qos"] = s.lun_qos;
    if (!s.udev_names.empty()) j["udev_names"] = s.udev_names;
    if (s.edc) j["edc"] = edc_to_json(*s.edc);
    return j;
}

}  // namespace

PortDiagState load_port_state(std::uint64_t fingerprint, std::uint64_t host_no) {
    // The local pointer keeps the document alive while `it` points into it.
    const std::shared_ptr<const json> doc = read_document(fingerprint);
    const auto it = doc->find(std::to_string(host_no));
    return it == doc->end() ? PortDiagState{} : from_json(*it);
}

PortDiagState update_port_state(std::uint64_t fingerprint, std::uint64_t host_no,
                                const std::function<void(PortDiagState&)>& change) {
    PortDiagState state;
    with_state_lock([&] {
        // Read inside the lock: if two processes changing ports 3 and 4 both read before either
        // wrote, the second write would undo the first. A copy is taken because the parsed
        // document is shared and const.
        json doc = *read_document(fingerprint);
        const std::string key = std::to_string(host_no);
        state = doc.contains(key) ? from_json(doc[key]) : PortDiagState{};
        // Runs before anything is written, so when it throws, the saved document stays as it was.
        change(state);
        // Only this port's object is replaced; those of the other ports go back as they were read.
        doc[key] = to_json(state);
        // Unflushed: the state serves the processes of one test, and the EDC
        // chip changes it at every chunk of a download.
        const std::string text = doc.dump(2) + "\n";
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (!replace_unflushed(file_path(fingerprint),
                               [&](int fd) { return brenik::files::write_all(fd, bytes); }))
            throw std::runtime_error("cannot write " + file_path(fingerprint));
    });
    return state;
}

EdcRecordMemory::EdcRecordMemory(std::uint64_t fingerprint, std::uint64_t host_no)
    : path_(file_stem(fingerprint) + "-edc-" + std::to_string(host_no) + ".records") {}

// Records are cut by size alone, and a tail shorter than one is dropped: 150 bytes give two
// records and leave 14 unread. A missing file means no records.
std::vector<std::vector<std::uint8_t>> EdcRecordMemory::records() const {
    std::vector<std::vector<std::uint8_t>> out;
    const auto bytes = brenik::files::read_file(path_);
    if (!bytes) return out;
    for (std::size_t at = 0; at + kEdcRecordSize <= bytes->size(); at += kEdcRecordSize)
        out.emplace_back(bytes->begin() + static_cast<std::ptrdiff_t>(at),
                         bytes->begin() + static_cast<std::ptrdiff_t>(at + kEdcRecordSize));
    return out;
}

// `record` must be exactly kEdcRecordSize bytes, or records() would cut every later one at the
// wrong place. The file is created by the first append after a clear, and a symbolic link in its
// place is refused.
void EdcRecordMemory::append(std::span<const std::uint8_t> record) const {
    brenik::files::Fd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get()) || !brenik::files::write_all(fd.get(), record))
        throw std::runtime_error("cannot write " + path_);
}

void EdcRecordMemory::clear() const {
    // A file that is already gone counts as cleared, so clearing twice, or before the first
    // record, succeeds.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) throw std::runtime_error("cannot remove " + path_);
}

TargetSpeedMemory::TargetSpeedMemory(std::uint64_t fingerprint, std::uint64_t host_no)
    : path_(file_stem(fingerprint) + "-speed-" + std::to_string(host_no) + ".bin") {}

std::optional<std::uint16_t> TargetSpeedMemory::speed(std::size_t slot) const {
    const brenik::files::Fd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return std::nullopt;  // nothing set since the reset
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) throw std::runtime_error("cannot read " + path_);
    SpeedSlot bytes{};
    // Slot 3 starts at byte 12. A short read means the slot lies past the end, and a zero flag
    // that it was skipped over; the flag also lets a speed of 0 count as set.
    if (pread_upto(fd.get(), bytes, slot * kSpeedSlotSize, path_) < bytes.size() || bytes[0] != kSpeedSet)
        return std::nullopt;
    return static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
}

void TargetSpeedMemory::set(std::size_t slot, std::uint16_t speed) const {
    const SpeedSlot bytes{kSpeedSet, 0, static_cast<std::uint8_t>(speed & 0xFF), static_cast<std::uint8_t>(speed >> 8)};
    with_state_lock([&] {
        // Opened without truncation, since the other ports' slots must survive. Setting slot 5 in
        // a new file writes bytes 20 to 23 and leaves a hole before them that reads as unset.
        const brenik::files::Fd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get()) ||
            !pwrite_all(fd.get(), bytes, slot * kSpeedSlotSize))
            throw std::runtime_error("cannot write " + path_);
    });
}

}  // namespace bksim
