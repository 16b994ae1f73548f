// The FC classes' small helpers: the chip type of an adapter's PCI device
// id and the generation and family tests over it, the reader of an
// adapter's VPD area into labelled texts, the option-ROM version texts, the
// converged port's MAC address, the PCI link width and speed texts, and
// text trimming and cleaning. The VPD and option-ROM texts are module
// buffers shared by the FC port list's builder, which runs under
// provider_lock; everything else is re-entrant.
#pragma once

#include "morix/common2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// The maker's PCI vendor id.
inline constexpr std::uint16_t kBrenikVendorId = 0x1E6B;

// Chip types the FC classes test.
inline constexpr int kChipTypeUnknown = 12;
inline constexpr int kChipType16Gb = 24;
inline constexpr int kChipType32Gb = 25;
inline constexpr int kChipType64Gb = 27;

// The chip type 0-27 of a PCI device id (12 for an id not listed), of a
// device record's chip property (0 for a null record).
int GetYDQType(std::uint16_t deviceId);
int GetYDQType(const MORIX_SDMDevice* device);
// The converged (FCoE) chip families: 15, 17, 21 and 26.
bool IsConvergedChipType(int chipType);

int GetYDQ4GbType(const MORIX_SDMDevice* device);
int GetYDQ8GbType(const MORIX_SDMDevice* device);
int GetYDQ4GbOrNewerType(const MORIX_SDMDevice* device);
int isPelko16GHBA(const MORIX_SDMDevice* device);
int isPelko32GHBA(const MORIX_SDMDevice* device);
int isSarnoth16GHBA(const MORIX_SDMDevice* device);
int isSarnoth32GHBA(const MORIX_SDMDevice* device);
int isPCIExpressHBA(const MORIX_SDMDevice* device);
int IsSarnothAdapter(const CHIPPROPERTY* chip);
int IsPelkoAdapter(const CHIPPROPERTY* chip);
int IsVintAdapter(const CHIPPROPERTY* chip);

// ---- VPD ----

inline constexpr std::size_t kVpdTextSize = 2048;
inline constexpr std::size_t kVpdReadSize = 512;
using VpdText = std::array<char, kVpdTextSize>;

// The labelled texts of the last VPD read (g_multibootVersion: the bare
// multiboot text).
extern VpdText g_productId, g_partNumber, g_serialNumber, g_engineeringDateCode, g_miscInfo, g_manufacturingId,
    g_efiVersion, g_fwVersion, g_biosVersion, g_fcodeVersion, g_fruNumberVersion, g_fcCodeVersion, g_flashImageVersion,
    g_multibootVersion;
// The option-ROM versions of the last GetHBAOptionROMVersions.
extern VpdText g_optionROMBIOS, g_optionROMFCode, g_optionROMEFI, g_optionROMFirmware;

void ClearVPDTexts();
void ClearOptionROMTexts();

// 0 after reading and parsing the adapter's VPD into the texts; 1 for no
// record, a chip without VPD (type below 8) or no memory; else the read's
// status.
std::uint32_t GetHBAVPDData(const MORIX_SDMDevice* device);
// Walks the first min(count, vpd.size()) bytes; a field that would run past
// them ends the walk.
void PrintVPD(std::span<const std::uint8_t> vpd, std::uint32_t count);
// Stores one field's labelled text; `data` holds the field's data bytes.
void PrintVPDField(const std::uint8_t* field, std::span<const std::uint8_t> data);

// ---- Versions, MAC address, PCI link ----

// Fills the four option-ROM texts (chip type 6 and above) and returns the
// firmware text.
const char* GetHBAOptionROMVersions(const MORIX_SDMDevice* device);
// 0 after copying the port's MAC address; 1 for a null record.
int GetDeviceMacAddress(const MORIX_SDMDevice* device, std::span<std::uint8_t, 6> mac);

// The codes of a PCIe link capability or status word.
inline std::uint16_t PcieWidthCode(std::uint16_t word) { return static_cast<std::uint16_t>((word >> 4) & 0x3F); }
inline std::uint16_t PcieSpeedCode(std::uint16_t word) { return static_cast<std::uint16_t>(word & 0x0F); }
const char* GetPCIWidthString(std::uint16_t code);
const char* GetPCISpeedString(std::uint16_t code);
// The texts into a destination; false for a null one.
bool GetPCIWidthString(std::uint16_t code, std::string* destination);
bool GetPCISpeedString(std::uint16_t code, std::string* destination);

// ---- Texts ----

// A fixed-size record field as text: up to its first zero byte, at most the
// field's size.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}
template <std::size_t N>
std::string field_text(const std::array<char, N>& field) {
    return std::string(field.data(), ::strnlen(field.data(), N));
}
template <std::size_t N>
std::string field_text(const signed char (&field)[N]) {
    return field_text(reinterpret_cast<const char(&)[N]>(field));
}
// Copies `text` into `to`, cut to leave room for the terminator: the count
// copied.
int copy_text(std::span<char> to, std::string_view text);

// 0 after copying the printable characters of `source` (a leading white
// space skipped) into `destination`, terminated; 1 for an empty source.
int CleanStr(std::string_view source, std::span<char> destination);
void Trim(std::span<char> text);
void LTrim(std::span<char> text);
void RTrim(std::span<char> text);

void* CoreMalloc(std::size_t size);
void* CoreZMalloc(std::size_t size);
void CoreFree(void* block);

// The sum of the version text's numeric fields; a sum of 0 leaves "N/A" in
// the text.
std::uint32_t getVersion(std::span<char> text);

// ---- WWN texts ----

// "xx:xx:xx:xx:xx:xx:xx:xx", in upper case when `upper`.
std::string wwn_text(std::span<const std::uint8_t, 8> wwn, bool upper = false);
// Reads up to eight hexadecimal byte pairs joined by ":" (either case);
// bytes the text does not give are 0, and reading stops at the first pair
// that is not one. False, with `wwn` untouched, for an empty or blank text.
bool parse_wwn_text(std::string_view text, std::span<std::uint8_t, 8> wwn);
