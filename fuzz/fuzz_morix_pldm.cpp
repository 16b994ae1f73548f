// The PLDM package checks on any file start. The checks may read the fixed
// header and 15 version characters: shorter inputs are zero-padded to that,
// longer ones copied at their size.
#include "ossimpl_internal.h"
#include "morix/preserve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_bOperateInQuietMode = 1;
    std::vector<std::uint8_t> header(std::max<std::size_t>(size, CORE_PLDM_HEADER_READ_SIZE), 0);
    std::copy(data, data + size, header.begin());
    const int package = CoreIsPLDMFwImage(header.data());
    const std::uint16_t header_size = CoreGetPLDMFwImageHeaderSize(header.data());
    if (package != 0 && package != 1) __builtin_trap();
    if (package == 0 && header_size != 0) __builtin_trap();
    if (package == 1 && header_size != static_cast<std::uint16_t>(header[17] | (header[18] << 8))) __builtin_trap();
    return 0;
}
