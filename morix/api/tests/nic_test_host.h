// NIC test support over the simulated host: the NIC library calls a body
// makes, and the host's NIC drivers behind the library's driver-device
// seam (a device path under the driver folder opens the driver of the
// interface it names, bksim/nic.h, and its ethtool requests reach that
// driver; the paths the library asked to open are kept, in order).
#pragma once

#include "seams.h"

#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/paths.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <net/if.h>

namespace apitest {

// The NIC calls of this name (every call for an empty name) `body` made.
inline std::vector<bksim::NicJournalEntry> nic_calls(std::string_view call, const std::function<void()>& body) {
    bksim::start_journal();
    body();
    (void)bksim::stop_journal();
    std::vector<bksim::NicJournalEntry> calls = bksim::nic_journal();
    std::erase_if(calls, [&](const bksim::NicJournalEntry& e) { return !call.empty() && e.call != call; });
    return calls;
}

class SimulatedDriverDevice final : public morix::seams::DriverDevice {
public:
    explicit SimulatedDriverDevice(std::string if_name) : if_name_(std::move(if_name)) {}
    int request(unsigned long code, void* interface_request) override {
        constexpr unsigned long kEthtoolRequest = 0x8946;
        const int error = code == kEthtoolRequest
                              ? bksim::nic_driver_ethtool(if_name_, static_cast<ifreq*>(interface_request)->ifr_data)
                              : EINVAL;
        if (error == 0) return 0;
        errno = error;
        return -1;
    }

private:
    std::string if_name_;
};

// Installs the drivers; the paths opened since go to `opened` when given.
inline void use_simulated_nic_drivers(std::vector<std::string>* opened = nullptr) {
    static std::mutex mutex;
    morix::seams::set_driver_opener([opened](const std::string& path) -> std::unique_ptr<morix::seams::DriverDevice> {
        if (opened != nullptr) {
            const std::lock_guard lock(mutex);
            opened->push_back(path);
        }
        const std::string folder = brenik::paths::resolve("/vmfs/devices/char/vmkdriver/");
        if (path.compare(0, folder.size(), folder) != 0) return nullptr;
        std::string if_name = path.substr(folder.size());
        if (!bksim::nic_driver_opens(if_name)) return nullptr;
        return std::make_unique<SimulatedDriverDevice>(std::move(if_name));
    });
}

}  // namespace apitest
