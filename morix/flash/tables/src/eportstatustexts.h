// The E-port region update's messages by its status: the Wenna E-port
// update and the K4X DCBX template update show the same texts; each keeps
// its own text for a status the table lacks and fills in the names its own
// way.
#pragma once

#include "morix/morix_status.h"

#include <cstdint>

namespace morix::tables {

// What a message of the table names.
enum class EportNames { nothing, hba, hba_number, file };

struct EportStatusText {
    std::uint32_t status;
    const char* text;
    EportNames names;
};

inline constexpr EportStatusText kEportStatusTexts[] = {
    {0, "Success", EportNames::nothing},
    {1, "Unable to open file '%s' for reading!", EportNames::file},
    {2, "Unable to read file %s (Read error) !", EportNames::file},
    {5, "Incorrect config file for HBA %u (%s)!", EportNames::hba},
    {6, "Input file (%s) has incorrect size!", EportNames::file},
    {7, "Operation not supported or disabled with current HBA %u (%s)!", EportNames::hba},
    {11, "Incorrect file for HBA %u (%s) (ssvid or ssvid)!", EportNames::hba},
    {13, "Selected file (%s) appears to be corrupted!", EportNames::file},
    {14, "Selected file has incorrect checksum (%s)!", EportNames::file},
    {15, "Selected file has invalid data (%s)!", EportNames::file},
    {35, "Incorrect input data file for HBA %u (%s)!", EportNames::hba},
    {80, "Specified HBA serial number is invalid (HBA %u)!", EportNames::hba_number},
    {MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!", EportNames::nothing},
    {194, "Unable to find template file for HBA %u (%s)!", EportNames::hba},
    {354, "Incorrect input data file for HBA %u (%s)!", EportNames::hba},
};

// The status's row, or nullptr for a status the table lacks.
constexpr const EportStatusText* eport_status_text(std::uint32_t status) {
    for (const EportStatusText& entry : kEportStatusTexts)
        if (entry.status == status) return &entry;
    return nullptr;
}

}  // namespace morix::tables
