// The tool log's hex dump of a switch's reply (RDP, link cable beacon):
// sixteen bytes a line in four groups of four, each line led by its offset;
// the last line ends with the reply. Offsets past 0xFFFF take more digits.
#pragma once

#include "morix/logmessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace morix::diag {

inline void log_reply_dump(const char* caller, std::span<const std::uint8_t> reply) {
    constexpr std::size_t kPerLine = 16;
    constexpr std::size_t kPerGroup = 4;
    for (std::size_t at = 0; at < reply.size(); at += kPerLine) {
        char cell[24];
        std::snprintf(cell, sizeof cell, "%04zX:", at);
        std::string line = cell;
        const std::size_t end = std::min(reply.size(), at + kPerLine);
        for (std::size_t i = at; i < end; ++i) {
            if ((i - at) % kPerGroup == 0) line += ' ';
            std::snprintf(cell, sizeof cell, " %02X", reply[i]);
            line += cell;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s", caller, line.c_str());
    }
}

}  // namespace morix::diag
