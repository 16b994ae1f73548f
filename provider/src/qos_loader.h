// The OEM QoS operations of the FC management library, bound at run time:
// the library is opened under its provider name, VOXFC_RegisterLibrary
// fills a table of entry points, and each wrapper opens the adapter of a
// device number through that table, makes one QoS call and closes it
// again. The wrappers load the library on their first use; clean-up
// unloads it.
#pragma once

#include "bksdm/voxfc_api.h"

#include <cstdint>

inline constexpr const char* kTovekLibraryName = "libbksdm_adapter_provider.so";

// The wrappers' own statuses; any other value is the QoS entry's.
inline constexpr std::uint32_t kTovekOpenFailed = 1000;
inline constexpr std::uint32_t kTovekInvalidDevice = 1007;
inline constexpr std::uint32_t kTovekNameFailed = 1008;
inline constexpr std::uint32_t kTovekVersionFailed = 1010;
inline constexpr std::uint32_t kTovekCountFailed = 1011;
inline constexpr std::uint32_t kTovekNotSupported = 2;

void InitializeTovek();
void CleanupTovek();
bool TovekLoaded();

std::uint32_t Tovek_OpenAdapter(std::uint32_t deviceNumber, std::uint32_t& handle);
std::uint32_t Tovek_CloseAdapter(std::uint32_t handle);
std::uint32_t Tovek_GetVersion(std::uint32_t& version);
std::uint32_t Tovek_GetNumberOfAdapters(std::int32_t& count);
std::uint32_t Tovek_QosEnable(std::uint32_t deviceNumber);
std::uint32_t Tovek_QosDisable(std::uint32_t deviceNumber);
std::uint32_t Tovek_QosGetConfig(std::uint32_t deviceNumber, std::uint32_t size, VJ_QOS_CONFIG* config);
std::uint32_t Tovek_QosSetConfig(std::uint32_t deviceNumber, std::uint32_t size, VJ_QOS_CONFIG* config);

namespace provider::qos {
// For tests: the file name the loader opens (null: the library's own), and
// the table as the library filled it, to empty one of its slots.
void set_library_name(const char* name);
VOXFC_ENTRYPOINTS& entry_points();
}  // namespace provider::qos
