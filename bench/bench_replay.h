// The floor of a run: the driver callbacks it made, in the same order,
// through the channel stand-in to the simulated driver, with no library or
// engine work (replayed from the simulator's call journal of one run).
//
//   Replay replay(journal_of([] { ...the run... }));
//   Channel channel;               // both interfaces, as the library opens them
//   replay.run(channel);           // false when a callback is refused
#pragma once

#include "bksim/control.h"
#include "bksim/driver.h"
#include "vmkapi_mgmt.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_replay {

inline constexpr std::string_view kFcInterface = "bknativefc";
inline constexpr std::string_view kCnaInterface = "bknativefc_cna";

// The channel signature the simulated driver registered for an interface,
// as a caller that knows every callback would open it.
class Signature {
public:
    explicit Signature(std::string_view name) {
        const bksim::InterfaceSpec* spec = bksim::find_interface(name);
        if (spec == nullptr) return;
        for (const bksim::CallbackSpec& c : spec->callbacks) {
            vmk_MgmtCallbackInfo info{};
            info.location = VMK_MGMT_CALLBACK_KERNEL;
            info.synchronous = 1;
            info.numParams = 1;
            info.paramSizes[0] = c.size;
            info.paramTypes[0] = c.param_type;
            info.callbackId = c.id;
            callbacks_.push_back(info);
            sizes_[c.id] = c.size;
        }
        signature_.version = spec->version;
        std::copy_n(spec->name.begin(), std::min(spec->name.size(), sizeof signature_.name - 1), signature_.name);
        std::copy_n(spec->vendor.begin(), std::min(spec->vendor.size(), sizeof signature_.vendor - 1),
                    signature_.vendor);
        signature_.numCallbacks = static_cast<vmk_uint32>(callbacks_.size());
        signature_.callbacks = callbacks_.data();
    }
    const vmk_MgmtApiSignature* get() const { return &signature_; }
    std::uint32_t size_of(std::uint64_t id) const {
        const auto it = sizes_.find(id);
        return it == sizes_.end() ? 0 : it->second;
    }

private:
    vmk_MgmtApiSignature signature_{};
    std::vector<vmk_MgmtCallbackInfo> callbacks_;
    std::map<std::uint64_t, std::uint32_t> sizes_;
};

// Both interfaces, opened as the library's load opens them.
class Channel {
public:
    Channel() {
        (void)vmk_MgmtUserInit(cna_sig_.get(), 402, &cna_);
        (void)vmk_MgmtUserInit(fc_sig_.get(), 401, &fc_);
    }
    ~Channel() {
        if (fc_ != nullptr) vmk_MgmtUserDestroy(fc_);
        if (cna_ != nullptr) vmk_MgmtUserDestroy(cna_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    bool open() const { return fc_ != nullptr; }
    vmk_MgmtUserHandle handle(bool converged) const { return converged ? cna_ : fc_; }
    static const Signature& signature(bool converged) { return converged ? cna_sig_ : fc_sig_; }

private:
    static inline const Signature fc_sig_{kFcInterface};
    static inline const Signature cna_sig_{kCnaInterface};
    vmk_MgmtUserHandle fc_ = nullptr;
    vmk_MgmtUserHandle cna_ = nullptr;
};

// The calls of one journal, each with a record of its registered size kept
// from one replay to the next (the caller's side of the channel, which the
// library would also have to hold).
class Replay {
public:
    explicit Replay(std::vector<bksim::JournalEntry> journal) : journal_(std::move(journal)) {
        for (const bksim::JournalEntry& e : journal_) {
            auto& record = records_[{e.converged, e.callback_id}];
            record.resize(Channel::signature(e.converged).size_of(e.callback_id));
        }
    }
    bool run(const Channel& channel) {
        for (const bksim::JournalEntry& e : journal_) {
            std::vector<std::uint8_t>& record = records_[{e.converged, e.callback_id}];
            std::copy_n(e.head.begin(), std::min(e.head.size(), record.size()), record.begin());
            if (vmk_MgmtUserCallbackInvokeInt(channel.handle(e.converged), 0, e.callback_id, 1, record.data()) != 0)
                return false;
        }
        return true;
    }
    std::size_t calls() const { return journal_.size(); }

private:
    std::vector<bksim::JournalEntry> journal_;
    std::map<std::pair<bool, std::uint64_t>, std::vector<std::uint8_t>> records_;
};

template <class F>
std::vector<bksim::JournalEntry> journal_of(F&& body) {
    bksim::start_journal();
    body();
    return bksim::stop_journal();
}

}  // namespace bench_replay
