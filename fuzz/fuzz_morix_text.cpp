// The WWN, port-ID, hexadecimal and number parsers on any text. Each text
// sits at the very end of its allocation so that a read past the
// terminator shows.
#include "utils_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* t = text.data();
    const std::size_t length = std::strlen(t);

    unsigned char wwn[8];
    WWNatoi(t, wwn);
    unsigned char port_id[3];
    PortIDatoi(t, port_id);
    CheckNumber(t);
    bin2dec(t);
    CheckHexNumber(t);
    hexToDec(t);
    HexToLong(t);
    hexToDec2(t);
    HexToULong(t);
    TrimHexString(t);

    std::vector<char> hex(length + 1);
    if (ValidateHexInput(t, hex.data(), static_cast<int>(length)) == 0) {
        unsigned char bytes[4] = {};
        BuildHexStr(t, bytes, sizeof bytes);
    }
    // Enough room for every pair the pattern may hold.
    std::vector<unsigned char> pattern(length / 2 + 2);
    FillDataPattern(t, pattern.data());
    return 0;
}
