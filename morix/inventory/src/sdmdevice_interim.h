// The interim list build (sdmdevice.cpp): until the inventory rebuild fills
// the device lists, the first use of either list runs discovery for the core
// list and builds the tool list and the adapter entries from it.
#pragma once

#include <mutex>

namespace morix::inventory {

// Builds what no one has built yet: the core list unless a discovery filled
// it, then the tool list and the adapter entries. A list use during the
// build itself returns at once.
void build_lists_on_first_use();

// Held while a discovery fills the core list: list uses inside it do not
// start the first-use build, and the core list counts as built from then on.
class CoreListDiscovery {
public:
    CoreListDiscovery();
    ~CoreListDiscovery();
    CoreListDiscovery(const CoreListDiscovery&) = delete;
    CoreListDiscovery& operator=(const CoreListDiscovery&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    bool was_building_;
};

}  // namespace morix::inventory
