// The iSCSI side of the simulated host: the functions of the description,
// the state the devices keep (persisted per description in
// iscsi-<fingerprint>.json), the faults tests inject into the libraries'
// calls and the journal of those calls. The Simulator serves it under its
// lock (Simulator::with_iscsi).
#pragma once

#include "bksim/iscsi.h"
#include "host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

class IscsiHost {
public:
    std::vector<IscsiFunction> functions(const Host& host, std::uint64_t fingerprint) const;
    std::optional<std::vector<std::uint8_t>> saved(std::uint64_t fingerprint, std::uint32_t slot,
                                                   std::string_view key) const;
    void save(std::uint64_t fingerprint, std::uint32_t slot, std::string_view key,
              std::span<const std::uint8_t> bytes);
    std::optional<std::uint32_t> call(std::string_view call, std::optional<std::uint32_t> slot, std::uint64_t value);
    std::vector<IscsiEvent> take_events(std::uint64_t fingerprint, std::uint32_t slot);
    void raise_event(std::uint64_t fingerprint, std::uint32_t slot, const IscsiEvent& event, std::uint32_t count);
    std::uint32_t hba_count(const Host& host, std::uint64_t fingerprint) const;
    void set_hba_count(std::uint64_t fingerprint, std::uint32_t count);

    void inject(std::string_view call, std::optional<std::uint32_t> slot, std::uint32_t status, int times, int skip);
    void clear_faults() { rules_.clear(); }
    void start_journal() {
        journal_.clear();
        journaling_ = true;
    }
    void stop_journal() { journaling_ = false; }
    std::vector<IscsiJournalEntry> journal() const { return journal_; }

private:
    struct Rule {
        std::string call;
        std::optional<std::uint32_t> slot;
        std::uint32_t status = 0;
        int times = 0;
        int skip = 0;
    };
    std::vector<Rule> rules_;
    bool journaling_ = false;
    std::vector<IscsiJournalEntry> journal_;
};

}  // namespace bksim
