// The driver statistics over any answers of an interface's driver: its
// information (any statistics count), string set and statistics records
// come from the input through the driver-device seam. A count past the
// limit is refused before anything is allocated; every entry handed out
// has a terminated display name of at most 255 characters; a failure hands
// out nothing.
#include "nichelper.h"
#include "seams.h"

#include "fuzz_input.h"

#include "morix/morix_api.h"

#include <linux/ethtool.h>
#include <net/if.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

namespace nic = morix::api::nic;

fuzz_input::Reader* g_in = nullptr;

// A driver that answers each request from the input: a refusal now and
// then, else its bytes over the command record (the string-set and
// statistics records up to the count the caller gave).
class InputDriver final : public morix::seams::DriverDevice {
public:
    int request(unsigned long, void* interface_request) override {
        auto* command = reinterpret_cast<std::uint8_t*>(static_cast<ifreq*>(interface_request)->ifr_data);
        if (fuzz_input::read_u8(*g_in) == 0xFF) return -1;
        std::uint32_t cmd = 0;
        std::memcpy(&cmd, command, sizeof cmd);
        switch (cmd) {
        case ETHTOOL_GDRVINFO: {
            auto* info = reinterpret_cast<ethtool_drvinfo*>(command);
            fuzz_input::fill(*g_in, info->driver, sizeof info->driver);
            // Mostly small counts; any count now and then.
            const std::uint32_t n = fuzz_input::read_u32(*g_in);
            info->n_stats = fuzz_input::read_u8(*g_in) == 0xFF ? n : n % 64;
            return 0;
        }
        case ETHTOOL_GSTRINGS: {
            auto* strings = reinterpret_cast<ethtool_gstrings*>(command);
            fuzz_input::fill(*g_in, strings->data, std::size_t{strings->len} * ETH_GSTRING_LEN);
            return 0;
        }
        case ETHTOOL_GSTATS: {
            auto* stats = reinterpret_cast<ethtool_stats*>(command);
            fuzz_input::fill(*g_in, stats->data, std::size_t{stats->n_stats} * sizeof(std::uint64_t));
            return 0;
        }
        default: return -1;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        morix::seams::set_driver_opener([](const std::string&) { return std::make_unique<InputDriver>(); });
        return true;
    }();
    (void)installed;
    fuzz_input::Reader in(data, size);
    g_in = &in;
    MORIX_STAT_ENTRY* list = nullptr;
    std::uint32_t count = 0;
    const MorixStatus status = nic::GetNICStatisticsInfo("vmnic0", &list, &count);
    if (status == MORIX_SUCCESS) {
        FUZZ_REQUIRE(list != nullptr && count != 0 && count <= nic::kMaxDriverStatistics);
        for (std::uint32_t i = 0; i < count; ++i)
            FUZZ_REQUIRE(fuzz_input::terminated(list[i].Name, sizeof list[i].Name));
        MORIX_FreeMem(list);
    } else {
        FUZZ_REQUIRE(list == nullptr && count == 0);
        FUZZ_REQUIRE(fuzz_input::one_of(status, {MORIX_STATUS_DRIVER_INFO_UNREAD, MORIX_STATUS_NO_DRIVER_STATISTICS,
                                                 MORIX_STATUS_STATISTICS_NO_MEMORY, MORIX_STATUS_COUNTER_NAMES_UNREAD,
                                                 MORIX_STATUS_COUNTER_VALUES_UNREAD}));
    }
    // The display names of the driver's own names.
    const auto name = in.take(ETH_GSTRING_LEN);
    const std::string shown = nic::driver_counter_name({reinterpret_cast<const char*>(name.data()), name.size()});
    FUZZ_REQUIRE(shown.size() <= 40);
    g_in = nullptr;
    return 0;
}
