// What the updates of the single-copy converged and 16 Gb FC families
// (first converged, K4X, Wenna, Drusa) share around their own steps: the
// report of one update, the reads before the build with their refusals, the
// validation refusals, the console lines of a region write and of a VPD
// step, and the completion texts. Their flash holds one copy of each
// region, so a refused image must be refused before the first write.
#pragma once

#include "pelkoupdate_io.h"
#include "singlecopy_plan.h"

#include "flashversions_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morix::flash::single {

using pelko::Refusal;

// Tool statuses of these updates.
inline constexpr std::uint32_t kImageUnopened = 1;
inline constexpr std::uint32_t kImageCorrupted = 33;
inline constexpr std::uint32_t kNotAllRegions = 34;
inline constexpr std::uint32_t kBootCodeUnreadable = 36;
inline constexpr std::uint32_t kLayoutEmpty = 37;
inline constexpr std::uint32_t kLayoutUnreadable = 38;
inline constexpr std::uint32_t kVpdNotUpdated = 39;
inline constexpr std::uint32_t kVpdBlank = 166;
inline constexpr std::uint32_t kSignatureMismatch = 450;
inline constexpr std::uint32_t kVpdLayoutMissing = 454;
inline constexpr std::uint32_t kDefaultsLost = 458;

// One update's message: console text, or in XML mode the status footer of
// the adapter element opened when the update starts.
class Report {
public:
    // In XML mode: the document head (unless the run covers every
    // adapter) and the adapter element opened.
    explicit Report(const SDMDevice* device);

    // The end of the update, written or refused: the adapter element closed
    // with the status footer, in the order the run over all adapters or the
    // run for one adapter takes.
    std::uint32_t finish(std::uint32_t status, const std::string& message) const;
    // A refusal reported at once, the adapter element left open.
    std::uint32_t at_once(std::uint32_t status, const std::string& message) const;
    // A refusal after the adapter element is closed.
    std::uint32_t closing(std::uint32_t status, const std::string& message) const;
};

// The adapter's flash layout: status 0 with at least one region, 38 when it
// cannot be read ("Error=38", as these updates name it), 37 when it lists no
// region, 115 without memory; the message of a refusal.
struct FlashLayout {
    std::uint32_t status = 0;
    std::string message;
    std::vector<SDM_OPT_ROM_REGION> regions;
};
FlashLayout read_flash_layout(const SDMDevice& device, const char* who);

// The reads before the build, in order: the virtual port refusal (286), the
// image file whole (1, 33, 115; an empty file 115 when `empty_image_refused`)
// and the flash layout (37, 38, 115). A refusal names its step, for the
// updates that report the steps' refusals in different forms.
enum class ReadStep { virtual_port, image, layout };
struct Reads {
    std::uint32_t status = 0;
    std::string message;
    ReadStep step = ReadStep::virtual_port;
    std::vector<std::uint8_t> image;
    std::vector<SDM_OPT_ROM_REGION> layout;
};
Reads read_inputs(SDMDevice& device, const char* path, const char* who, bool empty_image_refused);

// The message of a build that did not pass, and the status returned:
// 450-453 and 505-507 with their own texts; -4 (a component longer than its
// region) 34 with "Incompatible flash image (Region size mismatched)!";
// 115 and 458 as the build's own refusals; any other status keeps its value
// (or becomes 34 when `unlisted_is_incomplete`) with the wrong-image text.
Refusal validation_refusal(std::uint32_t status, const char* path, const SDMDevice& device,
                           const SAdapterImageInfo& info, bool unlisted_is_incomplete = false);

// Whether the FC library wrote a region: its answer 0, or "written, reset
// disabled" (the adapter runs the old contents until it restarts).
bool was_written(SDStatusCode answer);

// A region write's console lines: its progress text, then "Success" when
// the region was written or "Failed". The FC library's answer.
SDStatusCode shown_write(const char* progress, const std::function<SDStatusCode()>& write);

// A VPD step's console lines: its progress text, then "Success" (status 0),
// "N/A" for a blank VPD (166) where `blank_shown`, else "Unsuccessful"
// (status 39). The step's status and the answer of `update`.
struct VpdOutcome {
    std::uint32_t status = 0;
    std::uint32_t answer = 0;
};
VpdOutcome shown_vpd_step(const char* progress, bool blank_shown, const std::function<std::uint32_t()>& update);

// "Unable to complete updating all flash regions (%d of %d) of HBA %u (%s)!"
std::string unfinished_text(std::size_t written, std::size_t required, const SDMDevice& device,
                            const SAdapterImageInfo& info);

// The final message of a written update, by the adapter's port count, the
// VPD status and whether the adapter needs a reboot.
std::string final_text(SDMDevice& device, const SAdapterImageInfo& info, std::uint32_t vpd_status, bool reboot);

}  // namespace morix::flash::single
