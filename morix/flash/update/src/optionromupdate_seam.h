// The family updaters that the update dispatcher calls, behind one table so
// that each family's branch rules (sibling port, count, refresh, factory
// path, online choice) can be exercised with test doubles. An empty entry is
// an updater this library does not carry yet: its branch answers 19.
#pragma once

#include "morix/optionstate.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <functional>

namespace morix::flash::dispatch {

// (device, image file): the updaters without a reset choice.
using FileUpdater = std::function<uint32_t(SDMDevice *device, const char *file)>;
// (device, image file, disableReset).
using ResetUpdater = std::function<uint32_t(SDMDevice *device, const char *file, uint16_t disableReset)>;

struct Updaters {
    FileUpdater region_update;   // families 1 and 8: the FC multiboot region update
    FileUpdater std_bios;        // families 2 to 4: the standard boot-code update
    ResetUpdater converged;      // family 9
    ResetUpdater k4x;            // family 10
    ResetUpdater wenna;          // family 11
    ResetUpdater drusa;          // family 12
    ResetUpdater pelko_offline;  // family 13
    ResetUpdater pelko_online;   // family 13
    // Family 14: (device, file, disableReset, primary image set preference).
    std::function<uint32_t(SDMDevice *, const char *, uint16_t, int32_t primary)> vint_online;
    // The factory single-region update: (device, file, region or image set).
    std::function<uint32_t(SDMDevice *, const char *, uint32_t)> factory_region;
    // The image analysis of the secured flash: (device, file, detail).
    std::function<uint32_t(SDMDevice *, const char *, int32_t)> analyze;
    // The adapter's online-update capability: 0 when it has it; the word out.
    std::function<uint32_t(SDMDevice *, uint64_t *capability)> capabilities;
    // The image-status record of `region`: 0 when valid; mask and generation out.
    std::function<uint32_t(SDMDevice *, uint32_t region, uint8_t *mask, uint16_t *generation)> active_region;
    // Whether the FC library offers online activation (nonzero: it does).
    std::function<int()> online_supported;
};

// The library's own updaters (empty where not carried yet).
Updaters library_updaters();

// The table in use: the library's unless a test installed another.
const Updaters &updaters();

// Installs a table for the life of the object (tests only), then restores
// the one before it.
class ScopedUpdaters {
public:
    explicit ScopedUpdaters(Updaters replacement);
    ~ScopedUpdaters();
    ScopedUpdaters(const ScopedUpdaters &) = delete;
    ScopedUpdaters &operator=(const ScopedUpdaters &) = delete;

private:
    Updaters previous_;
};

}  // namespace morix::flash::dispatch
