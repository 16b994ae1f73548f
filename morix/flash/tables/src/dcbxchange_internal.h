/* The C++ side of "morix/dcbxchange.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_DCBXCHANGE_INTERNAL_H
#define MORIX_DCBXCHANGE_INTERNAL_H

#include <cstdint>

#include "morix/dcbxchange.h"

namespace morix::tables {

// Which settings of a DCBX change were requested: bit n for row n of the
// command line's table (PortAccessNo is row 0).
inline constexpr std::uint32_t kDcbxAllGiven = 0x3FF;

struct DcbxChange {
    MORIX_DataCenterBridgingParams record{};
    std::uint32_t given = 0;
};

std::uint32_t take_user_dcbx_params(SDMDevice *device, DcbxChange &change, std::uint32_t accessPort);
std::uint32_t write_dcbx_change(SDMDevice *device, const DcbxChange &change);
std::uint32_t walk_dcbx_change(SDMDevice *device, const char *templatePath, std::uint8_t *image,
                               std::uint32_t imageSize, const DcbxChange &change);

}  // namespace morix::tables

#endif
