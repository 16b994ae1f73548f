// The adapter properties file's subsystem-id list from arbitrary file
// contents: the first byte picks the plain or the enciphered reader.
#include "morix/coreadapterssid.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::uint8_t kKey[] = {0x5a, 0x13, 0xc7, 0xe2, 0x90, 0x6b, 0x4d};

// One in-memory file reopened by path for each input.
const std::string& file_path() {
    static const std::string path = [] {
        const int fd = ::memfd_create("ssid", 0);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

bool store(const std::uint8_t* data, std::size_t size) {
    const int fd = std::stoi(file_path().substr(file_path().rfind('/') + 1));
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    return size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool enciphered = (data[0] & 1) != 0;
    if (!store(data + 1, size - 1)) return 0;
    SubSystemIDEntry* list = enciphered ? BuildSubSystemListFromEncryptedFile(file_path().c_str(), kKey, sizeof kKey)
                                        : BuildSubSystemListFromFile(file_path().c_str());
    if (list != nullptr) {
        CountSubSystemID(list);
        FindSubSystemInSubSystemList(list, 0x0133, 0x1E6B);
    }
    DeleteSubSystemIDList(&list);
    // The single-line parser on the input as one text.
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    SubSystemIDEntry scratch{};
    PopulateSubSystemData(&scratch, line.c_str(), static_cast<int>(line.size()));
    return 0;
}
