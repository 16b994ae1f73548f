// Any EDC firmware file text through the HEX line converter (with the
// caller's repeat rule) and the image check, and any bytes through the image
// check and the front end's first-line check.
//
// What must hold:
// - the converter reads no byte past a line (each line an exact-size heap
//   copy, for ASan) and answers only 0, 430 or 432;
// - a record's byte count never passes 68, and every record it finishes
//   starts with 0x06 and ends with the sum of its bytes 1-66, so that the
//   image of the finished records passes the image check (431 without any);
// - the image check answers 431 exactly for a length that is 0 or not a
//   multiple of 68, else 0 or 432;
// - the first-line check answers 0 or 438 for any file.
//
// Input: the file text itself.
#include "morix/sfpupd.h"
#include "sfpupd_internal.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace edc = morix::diag::edc;

constexpr std::size_t kRecord = EDC_RECORD_SIZE;

void check_record(const std::array<std::uint8_t, kRecord>& record) {
    FUZZ_REQUIRE(record[0] == 0x06);
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < kRecord - 1; ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
    FUZZ_REQUIRE(sum == record[kRecord - 1]);
}

// Converts the text line by line as the update does (stopping at a refused
// line); the finished records back to back.
std::vector<std::uint8_t> convert(std::string_view text) {
    std::vector<std::uint8_t> image;
    std::array<std::uint8_t, kRecord> record{};
    std::uint32_t count = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const auto line = std::make_unique<char[]>(length);
        std::copy_n(text.data(), length, line.get());
        text.remove_prefix(length);
        bool repeat = false;
        do {
            const std::uint32_t status = edc::parse_line({line.get(), length}, record, count, repeat);
            FUZZ_REQUIRE(fuzz_input::one_of(status, {0, 430, 432}));
            FUZZ_REQUIRE(count <= kRecord);
            if (status != 0) return image;
            if (count == kRecord) {
                check_record(record);
                image.insert(image.end(), record.begin(), record.end());
                count = 0;
            }
        } while (repeat);
    }
    return image;
}

void check_image(const std::uint8_t* bytes, std::size_t size) {
    const auto copy = std::make_unique<std::uint8_t[]>(size);
    std::copy_n(bytes, size, copy.get());
    const std::uint32_t status = ValidateSFPBuffer(size == 0 ? nullptr : copy.get(), static_cast<std::uint32_t>(size));
    if (size == 0 || size % kRecord != 0)
        FUZZ_REQUIRE(status == 431);
    else
        FUZZ_REQUIRE(status == 0 || status == 432);
}

void check_first_line(const std::uint8_t* data, std::size_t size) {
    std::string name = "/tmp/fuzz_edc_XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) FUZZ_REQUIRE(fuzz_input::one_of(checkVitessEdcHexFile(name.c_str()), {0, 438}));
    ::unlink(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    edc::reset_converter();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::uint8_t> image = convert(text);
    const std::uint32_t status = edc::validate_image(image);
    FUZZ_REQUIRE(image.empty() ? status == 431 : status == 0);
    check_image(data, size);
    check_first_line(data, size);
    return 0;
}
