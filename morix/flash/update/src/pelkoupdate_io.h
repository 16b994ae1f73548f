// What the two Pelko updates share around their build: the adapter's
// identity, the reads before the build, the image-status record writes'
// buffers, the console and XML reports, and the texts of their refusals.
#pragma once

#include "pelkoplan.h"

#include "flashversions_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morix::flash::pelko {

// The FC library's answers the updates tell apart.
inline constexpr SDStatusCode kWrittenResetDisabled = 0x20000100;
inline constexpr SDStatusCode kLockdown = 0x20000113;

// Tool statuses both updates give.
inline constexpr std::uint32_t kLayoutUnreadable = 454;
inline constexpr std::uint32_t kBootCodeUnreadable = 36;
inline constexpr std::uint32_t kNotAllRegions = 34;
inline constexpr std::uint32_t kLockdownStatus = 467;
inline constexpr std::uint32_t kNotActivated = 523;  // the activation answered 0x20000063
inline constexpr std::uint32_t kActivationFailed = 524;

inline constexpr const char* kNoMemoryText = "Unable to allocate memory for read buffer!";
inline constexpr const char* kRebootText =
    "Flash update complete. You must reboot in order for the changes to become effective.";
inline constexpr const char* kSavedText = "Flash update complete. Changes have been saved to adapter.";
inline constexpr const char* kVpdErrorsText = "Flash update complete with errors (Unable to update VPD version).";

// The adapter an update works for (request region, chip revision, NVRAM
// subsystem IDs, model text).
SAdapterImageInfo adapter_info(SDMDevice& device);

// The adapter's regions as GetOptionRomRegionLayout gives them: 0 or 454.
struct LayoutRead {
    std::uint32_t status = 0;
    std::vector<SDM_OPT_ROM_REGION> regions;
};
LayoutRead read_layout(SDMDevice& device);

// An image-status region read whole. 0, or 115 when its buffer could not be
// allocated; a size query that fails leaves the copy empty, a failed read
// leaves it zero-filled and not read.
std::uint32_t read_status_copy(SDMDevice& device, std::uint32_t region, StatusCopy& copy);

// A refusal: the status returned and its message.
struct Refusal {
    std::uint32_t status = 0;
    std::string message;
};

// The online updates' image: the file whole, without a PLDM package header
// when it starts with one. Status 0, or 1, 33 (also for a header that
// claims more bytes than the file holds: no image is left) or 115 with the
// message.
Refusal read_unwrapped_image(const char* path, std::vector<std::uint8_t>& image);

// A running region (the boot code or board config the new one takes the
// adapter's settings from) read whole into `into`, at its layout size: 0;
// 36 when the layout lacks it or the read fails; 115 without memory.
std::uint32_t read_running_region(SDMDevice& device, std::span<const SDM_OPT_ROM_REGION> layout, std::uint32_t region,
                                  std::vector<std::uint8_t>& into);

// "Unable to validate flash layout tables of HBA %u (%s)!"
std::string layout_unreadable_text(const SDMDevice& device, const SAdapterImageInfo& info);

// The row of a step table for a region code (the first row when none has it).
template <class Row, std::size_t N>
const Row& row_for(const Row (&rows)[N], std::uint32_t code) {
    for (const Row& row : rows)
        if (row.code == code) return row;
    return rows[0];
}

// The message and returned status of a build that did not pass: the
// validation's statuses (the online update names more of them) and the
// build's own refusals.
Refusal plan_refusal(std::uint32_t status, bool online, const char* path, const SDMDevice& device,
                     const SAdapterImageInfo& info);

// The build's outcome on the console: "Failed" for a validation check
// that failed, "Success" when it passed, and the refusal's message. 0 when
// the writes may go; a request for one region is refused (34) after a
// passed validation, before anything is written.
std::uint32_t report_plan(const Plan& plan, bool online, const char* path, const SDMDevice& device,
                          const SAdapterImageInfo& info);

// "Updating Flash on HBA ..." for one port or for every port of the adapter.
std::string announce_text(SDMDevice& device, const SAdapterImageInfo& info);

// A refused region write: lockdown (467) or the FC library's error with the
// step's failure status.
Refusal write_failure(const SDMDevice& device, const SAdapterImageInfo& info, SDStatusCode answer,
                      std::uint32_t failure);

// Which of the new image's versions a progress text shows ("%d.%02d.%02d").
enum class ShownVersion { none, mpi, duv, softrom, risc };
std::string progress_text(const char* format, ShownVersion shown, const SCnaFlashImageVersions& versions);

// Console text, suppressed in XML mode.
void console(const std::string& text);

// XML forms of a refusal: the status footer alone, or after the adapter
// element is closed (the all-adapters form without the reboot element).
void xml_status(const std::string& message);
void xml_closing_status(const std::string& message);

// The adapter element of an update that reports in one: opened, after the
// document head unless the run covers every adapter; closed with the status
// footer (the message when not null), in the order the run over all
// adapters or the run for one adapter takes. Nothing outside XML mode.
void xml_adapter_open(const SDMDevice* device);
void xml_adapter_end(bool success, const char* message);

// What both online updates share around their own steps: the refusals in
// their console and XML forms, the adapter checks before anything is read,
// the image, the session, the activation, and the end of the online mode
// the dispatcher's capability query switched on, on every exit that opens
// no session.
class OnlineSession {
public:
    OnlineSession(SDMDevice& device, const char* path, const char* who) : device_(device), path_(path), who_(who) {}
    ~OnlineSession();
    OnlineSession(const OnlineSession&) = delete;
    OnlineSession& operator=(const OnlineSession&) = delete;

protected:
    // A refusal that keeps the adapter element open, and one that closes it.
    std::uint32_t refuse(std::uint32_t status, const std::string& message) const;
    std::uint32_t refuse_closing(std::uint32_t status, const std::string& message) const;
    // Virtual port, the NVRAM subsystem IDs against the PCI ones, the online
    // capability: 0 or the refusal (286, 11, 1203).
    std::uint32_t check_adapter(const SAdapterImageInfo& info);
    // The image without a PLDM package header: 0 or the refusal.
    std::uint32_t read_image(std::vector<std::uint8_t>& image);
    // Opens the session: 0, or 525 when another is open. Any other answer
    // goes on (the library may still serve the writes); the token is kept
    // in the adapter's list entry.
    std::uint32_t open_session();
    // Ends the session; an ended session leaves no token in the entry, one
    // that would not end keeps it, as it may still be open.
    SDStatusCode end_session();
    // The online activation: 0, 201 (flashed, not activated), 523 or 524,
    // with the library's answer.
    struct Activation {
        std::uint32_t status;
        SDStatusCode answer;
    };
    Activation activate();
    // The written region read back and compared with its buffer.
    bool verified(const RegionWrite& write);

    SDMDevice& device_;
    const char* path_;
    const char* who_;
    bool session_ = false;
    std::int32_t token_ = 0;
    std::uint16_t api_disable_reset_ = 1;  // every region write asks for no reset
    bool need_reboot_ = false;
};

}  // namespace morix::flash::pelko
