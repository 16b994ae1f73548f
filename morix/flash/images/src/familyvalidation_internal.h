/* The C++ side of "morix/familyvalidation.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_FAMILYVALIDATION_INTERNAL_H
#define MORIX_FAMILYVALIDATION_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "morix/familyvalidation.h"
#include "iltentry_internal.h"
#include "imageprofile.h"
#include "imageversions_internal.h"

namespace morix {

/* How many region entries a walk may take, and where it logs. */
struct RegionWalkProfile {
    const LogSink *log;
    std::uint32_t max_regions;
};

/* The tool engine's walks: MAX_WALKED_REGIONS entries, the tool log. */
extern const RegionWalkProfile tool_region_walk;

/* The number of region entries (N - 1, none for N of 0 or a null image)
 * when a walk may take the table: at most the profile's maximum, all of
 * them inside the `size` bytes of the image; nothing when it is refused. */
std::optional<std::uint16_t> walked_region_entries(const std::uint8_t *image, std::uint32_t size, const char *who,
                                                   const RegionWalkProfile &profile);

/* One row of a region dispatcher: the check of a region code and the status
 * its failure gives. A row without a check accepts the region, with a line
 * at `level` when it has a name. */
template <typename Context>
struct RegionRow {
    std::uint16_t code;
    const char *name;
    std::uint32_t (*check)(const Context &);
    std::uint8_t status;
    LogLevel level = LogLevel::debug;
};

/* What a dispatcher does with a code it has no row for: accept it (logged
 * at `unknown_level`), or refuse it with `unknown_status`. */
struct DispatchProfile {
    const LogSink *log;
    LogLevel unknown_level;
    std::uint8_t unknown_status;  // 0: accepted
};

/* The dispatcher's body: 0 or the status of the row whose check failed. */
template <typename Context>
std::uint8_t dispatch_region(std::span<const RegionRow<Context>> rows, const char *who, std::uint16_t code,
                             const Context &context, const DispatchProfile &profile) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const RegionRow<Context> &r) { return r.code == code; });
    if (row == rows.end()) {
        log_to(*profile.log, profile.unknown_level, "%s: unrecognised image type 0x%X %s", who, code,
               profile.unknown_status == 0 ? "accepted" : "refused");
        return profile.unknown_status;
    }
    if (row->check == nullptr) {
        if (row->name != nullptr) log_to(*profile.log, row->level, "%s: %s accepted", who, row->name);
        return 0;
    }
    if (row->check(context) != 0) {
        log_to(*profile.log, LogLevel::debug, "%s: %s valid", who, row->name);
        return 0;
    }
    log_to(*profile.log, LogLevel::debug, "%s: Unable to validate %s", who, row->name);
    return row->status;
}

/* The order of a boot-code region check, which each side runs with its own
 * header rules, version walk and locator check: the region's component
 * must lie within the image, its chain pass `headers` for the device, the
 * walk answer 0 and, when there is a `locator` check, the bytes after the
 * chain pass it. */
struct BootCodeSteps {
    const LogSink *log;
    std::uint32_t (*headers)(const std::uint8_t *chain, std::uint32_t size, std::uint16_t device_id);
    bool (*locator)(std::span<const std::uint8_t> chain);  // null: nothing follows the chain
};

/* 1 valid, 0 invalid (logged under `who`). `walk` takes the chain and
 * answers the version walk's status. */
template <typename Walk>
std::uint32_t check_boot_code_region(const BootCodeSteps &steps, const char *who, const std::uint8_t *image,
                                     std::uint32_t size, const ILT_Region_t *region, std::uint16_t device_id,
                                     Walk walk) {
    const LogSink &log = *steps.log;
    const auto chain = region_component(image, size, region);
    if (!chain) {
        log_to(log, LogLevel::debug, "%s: boot code does not lie within the image", who);
        return 0;
    }
    if (steps.headers(chain->data(), static_cast<std::uint32_t>(chain->size()), device_id) == 0) {
        log_to(log, LogLevel::debug, "%s: PCI headers of device 0x%04X not valid", who, device_id);
        return 0;
    }
    if (const std::uint32_t walked = walk(*chain); walked != 0) {
        log_to(log, LogLevel::debug, "%s: version walk failed (%u)", who, walked);
        return 0;
    }
    if (steps.locator != nullptr && !steps.locator(*chain)) {
        log_to(log, LogLevel::debug, "Unable to validate FLTDS.");
        return 0;
    }
    log_to(log, LogLevel::debug, "%s: boot code of device 0x%04X valid", who, device_id);
    return 1;
}

/* The same with an option-ROM version walk into `versions` (0 and nothing
 * checked when it is null), run as `walk_device` or, without one, as the
 * headers' device. */
template <typename Record>
std::uint32_t check_boot_code_walk(const BootCodeSteps &steps, const char *who,
                                   std::uint32_t (*walk)(const std::uint8_t *, std::uint32_t, Record *, std::uint16_t),
                                   std::optional<std::uint16_t> walk_device, const std::uint8_t *image,
                                   std::uint32_t size, const ILT_Region_t *region, std::uint16_t device_id,
                                   Record *versions) {
    if (versions == nullptr) return 0;
    return check_boot_code_region(steps, who, image, size, region, device_id, [&](std::span<const std::uint8_t> chain) {
        return walk(chain.data(), static_cast<std::uint32_t>(chain.size()), versions, walk_device.value_or(device_id));
    });
}

}  // namespace morix

#endif
