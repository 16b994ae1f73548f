/* The C++ side of "morix/components.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_COMPONENTS_INTERNAL_H
#define MORIX_COMPONENTS_INTERNAL_H

#include <cstdint>
#include <span>

#include "morix/components.h"
#include "iltentry_internal.h"
#include "imageprofile.h"

namespace morix {

/* The bodies of the checks above over spans, with their log going to `log`
 * and the version going to `version` (three bytes: major, minor, sub-minor),
 * so that the flash-update library's twins, which keep another record and
 * log, share them. The header forms (RISC, EDC, MPI firmware) record the
 * header's version once the header is read, whether or not the check then
 * passes; the trailer and NIC forms record it only when the check passes.
 * `component` is the bytes from the component's first byte: for the header
 * and NIC forms as far as the image goes, for the trailer forms exactly the
 * component. (The region's component within an image: region_component in
 * imageversions.h.) */

/* RISC firmware: the header at the start of the component, its versions
 * against the region's, the chip-support word against `chip_support`. */
bool check_risc_firmware(std::span<const std::uint8_t> component, const ILT_Region_t &region,
                         std::uint32_t chip_support, std::span<std::uint8_t, 3> version, const LogSink &log);

enum class Header36Kind { Edc, Mpi };
bool check_header36_firmware(std::span<const std::uint8_t> component, const ILT_Region_t &region, Header36Kind kind,
                             std::span<std::uint8_t, 3> version, const LogSink &log);

enum class TrailerKind { Bootloader, CrbInit, Varnick };
/* The trailer check on the whole of `component` (its length is the
 * component length). */
bool check_trailer_component(std::span<const std::uint8_t> component, TrailerKind kind,
                             std::span<std::uint8_t, 3> version, const LogSink &log);

bool check_nic_firmware(std::span<const std::uint8_t> component, std::span<std::uint8_t, 3> version,
                        const LogSink &log);

/* The configuration check of the region's component in the image: true
 * when valid. A work buffer that cannot be allocated counts as an invalid
 * component. */
bool check_mpi_config(std::span<const std::uint8_t> image, const ILT_Region_t &region,
                      std::span<std::uint8_t, 3> version, const LogSink &log);
/* The same check copying into the caller's zero-filled `work` buffer (the
 * flash-update library allocates it itself, before anything is read, and
 * reports a failed allocation apart); a component longer than `work` is
 * invalid. */
bool check_mpi_config(std::span<const std::uint8_t> image, const ILT_Region_t &region,
                      std::span<std::uint8_t, 3> version, const LogSink &log, std::span<std::uint8_t> work);

/* The steps the C forms above are made of, for twins that keep another
 * record or log. */
void risc_firmware_version(const SFirmwareHeader &header, std::span<std::uint8_t, 3> version);
bool risc_firmware_fits(const ILT_Region_t &region, const SFirmwareHeader &header, std::uint32_t chip_support);
void print_firmware_header(const SFirmwareHeader &header, const char *who, const LogSink &log);
void header36_firmware_version(const SEdcFirmwareHeader &header, std::span<std::uint8_t, 3> version);
bool header36_firmware_fits(const ILT_Region_t &region, const SEdcFirmwareHeader &header, Header36Kind kind);
void print_header36_firmware(const SEdcFirmwareHeader &header, Header36Kind kind, const char *who, const LogSink &log);
void print_mpi_cfg_header(const SMpiCfgParamsHeader &header, const char *who, const LogSink &log);
/* The configuration checksum test over the `copy` bytes (bytes 4-7 and
 * those past the copy taken as 0). */
bool mpi_config_checksum_matches(std::span<const std::uint8_t> copy, std::uint32_t stored);

}  // namespace morix

#endif
