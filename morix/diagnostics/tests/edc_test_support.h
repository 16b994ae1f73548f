// What the EDC firmware tests share: the simulated host with its EDC
// boards, the FC library's version (the update's gate) through the linker
// (--wrap of SDGetVersion), HEX files written from lines, the expected
// download records, the two-wire transfers the driver received and the
// virtual times they arrived at.
#pragma once

#include "morix/edcoptions.h"
#include "morix/sfpupd.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"
#include "console_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace edctest {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// ---- the FC library's version -----------------------------------------------------

// The version text the library reports while set: the simulated library's
// own (1.03) has no EDC update.
inline std::optional<std::string> g_library_version;
inline constexpr const char* kEdcCapableLibrary = "v5.00 build30";

}  // namespace edctest

extern "C" SD_UINT32 __real_SDGetVersion(SD_INT8* version, SD_UINT32 size);
extern "C" SD_UINT32 __wrap_SDGetVersion(SD_INT8* version, SD_UINT32 size) {
    if (!edctest::g_library_version || version == nullptr || size == 0) return __real_SDGetVersion(version, size);
    std::snprintf(reinterpret_cast<char*>(version), size, "%s", edctest::g_library_version->c_str());
    return 0;
}

namespace edctest {

// ---- the host ---------------------------------------------------------------------

constexpr std::uint64_t kCbTwoWire = 29;
constexpr int kEdcBoardChip = 0x2532;
constexpr int kEdcBoardSubsystem = 0x0176;

// Ports by host number: two EDC boards of two ports each, a virtual port on
// the first, and a board of the same chip without the EDC update.
constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kSecondPort = 2;
constexpr std::uint32_t kOtherBoard = 3;
constexpr std::uint32_t kOtherBoardSecond = 4;
constexpr std::uint32_t kVirtual = 5;
constexpr std::uint32_t kPlain = 6;

inline json edc_port(std::uint32_t host_no) { return bktest::phys_port(host_no, {{"edc", json::object()}}); }

inline json edc_board(const std::string& serial, int bus, std::uint32_t first, std::uint32_t second,
                      bool with_virtual) {
    json ports = json::array({edc_port(first)});
    if (with_virtual) ports.push_back(bktest::virt_port(kVirtual, 1, {{"port_id", 0x010101}}));
    return bktest::adapter(serial, kEdcBoardChip,
                           json::array({bktest::function(bus, 0, 0, ports),
                                        bktest::function(bus, 0, 1, json::array({edc_port(second)}))}),
                           {{"sub_system_id", kEdcBoardSubsystem}});
}

inline json edc_host() {
    return bktest::host(json::array({
        edc_board("EDC1", 0x41, kPort, kSecondPort, true),
        edc_board("EDC2", 0x42, kOtherBoard, kOtherBoardSecond, false),
        bktest::adapter("PLAIN", kEdcBoardChip,
                        json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(kPlain)}))}),
                        {{"model", "PLAIN-MODEL"}}),
    }));
}

// The host in a fresh process, loaded as the previous process left it (its
// persisted state kept), the inventory built; then `body`.
inline void on_host_as_left(const json& description, const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(description);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// ---- firmware files ------------------------------------------------------------------

// One Intel HEX line of data at `address`; `checksum_error` is added to the
// right checksum.
inline std::string hex_line(std::uint16_t address, const Bytes& data, std::uint8_t type = 0,
                            int checksum_error = 0, const char* end = "\n") {
    std::string line(1, ':');
    char digits[8];
    unsigned sum = 0;
    const auto put = [&](unsigned byte) {
        std::snprintf(digits, sizeof digits, "%02X", byte & 0xFF);
        line += digits;
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (const std::uint8_t b : data) put(b);
    put((0x100 - (sum & 0xFF) + checksum_error) & 0xFF);
    return line + end;
}

inline std::string end_of_file_line(const char* end = "\n") { return hex_line(0, {}, 1, 0, end); }

// `count` bytes of a pattern that differs by `seed`.
inline Bytes data_bytes(std::size_t count, unsigned seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    return bytes;
}

inline Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// A firmware file of `records` full records from `first`: two 32-byte lines
// each, then the end-of-file record.
inline std::string firmware_text(std::size_t records, std::uint16_t first = 0x0040) {
    std::string text;
    for (std::size_t r = 0; r < records; ++r) {
        const auto address = static_cast<std::uint16_t>(first + r * 64);
        text += hex_line(address, data_bytes(32, static_cast<unsigned>(2 * r)));
        text += hex_line(static_cast<std::uint16_t>(address + 32), data_bytes(32, static_cast<unsigned>(2 * r + 1)));
    }
    return text + end_of_file_line();
}

// The download record of data at `address`, filled up with 0xFF.
inline Bytes download_record(std::uint16_t address, Bytes data) {
    data.resize(64, 0xFF);
    Bytes record{0x06, static_cast<std::uint8_t>(address >> 14), static_cast<std::uint8_t>(address >> 6)};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::size_t i = 1; i < record.size(); ++i) sum += record[i];
    record.push_back(static_cast<std::uint8_t>(sum));
    return record;
}

inline std::vector<Bytes> firmware_records(std::size_t records, std::uint16_t first = 0x0040) {
    std::vector<Bytes> all;
    for (std::size_t r = 0; r < records; ++r)
        all.push_back(download_record(static_cast<std::uint16_t>(first + r * 64),
                                      joined(data_bytes(32, static_cast<unsigned>(2 * r)),
                                             data_bytes(32, static_cast<unsigned>(2 * r + 1)))));
    return all;
}

// Writes `text` to a new file in the fresh working folder; its path.
inline std::string write_file(const std::string& name, const std::string& text) {
    const std::string dir = consoletest::enter_fresh_folder("edc");
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The temporary copies the update left in the host's /tmp.
inline std::vector<std::string> temporary_copies() {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(brenik::paths::resolve("/tmp")))
        if (entry.path().filename().string().starts_with("fn")) left.push_back(entry.path().string());
    return left;
}

// ---- the two-wire transfers ------------------------------------------------------------

struct Transfer {
    bool write;
    std::uint16_t device;
    std::uint16_t offset;
    std::uint16_t option;
    std::uint16_t length;
    Bytes data;  // what a write carried
    std::uint64_t host_no;

    bool operator==(const Transfer&) const = default;
};

inline std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The callback record: host_no, sub_code (1 write, 2 read), device, offset,
// option, length, then the data.
inline Transfer decode(const bksim::JournalEntry& e) {
    Transfer t{e.head.at(8) == 1, le16(e.head, 12), le16(e.head, 14), le16(e.head, 16), le16(e.head, 18), {},
               e.host_no};
    if (t.write) t.data.assign(e.head.begin() + 20, e.head.begin() + 20 + t.length);
    return t;
}

inline std::vector<Transfer> transfers_of(const std::function<void()>& body) {
    std::vector<Transfer> all;
    for (const bksim::JournalEntry& e : bktest::journal_calls(kCbTwoWire, body)) all.push_back(decode(e));
    return all;
}

inline Transfer write_of(std::uint16_t offset, std::uint16_t option, Bytes data, std::uint64_t host_no = kPort) {
    const auto length = static_cast<std::uint16_t>(data.size());
    return {true, 0xA0, offset, option, length, std::move(data), host_no};
}
inline Transfer read_of(std::uint16_t offset, std::uint16_t option, std::uint16_t length,
                        std::uint64_t host_no = kPort) {
    return {false, 0xA0, offset, option, length, {}, host_no};
}

// The transfers of a whole download of `records`.
inline std::vector<Transfer> download_transfers(const std::vector<Bytes>& records, std::uint64_t host_no = kPort) {
    std::vector<Transfer> all{write_of(0x7F, 0xC001, {0xAA}, host_no), write_of(0x7F, 0xC001, {0x55}, host_no),
                              write_of(0x7F, 0xC001, {0x12}, host_no), write_of(0, 0x8001, {0x03}, host_no)};
    for (const Bytes& r : records) {
        all.push_back(write_of(0, 0x8000, Bytes(r.begin(), r.begin() + 64), host_no));
        all.push_back(write_of(64, 0x8000, Bytes(r.begin() + 64, r.end()), host_no));
    }
    all.push_back(read_of(0, 0x8000, 3, host_no));
    all.push_back(write_of(0, 0x8001, {0x04}, host_no));
    all.push_back(write_of(0, 0x8001, {0x05}, host_no));
    all.push_back(read_of(0x37, 0xC000, 2, host_no));
    all.push_back(read_of(0x01, 0xC000, 2, host_no));
    return all;
}

// The virtual time of each of the port's next `calls` two-wire calls.
class CallTimes {
public:
    CallTimes(std::uint64_t host_no, int calls) : times_(std::make_shared<std::vector<std::int64_t>>()) {
        for (int n = 1; n <= calls; ++n)
            bksim::on_call(host_no, kCbTwoWire, n, [times = times_] { times->push_back(brenik::timeseam::now_ns()); });
    }
    // Milliseconds from each call to the next.
    std::vector<std::int64_t> gaps_ms() const {
        std::vector<std::int64_t> gaps;
        for (std::size_t i = 1; i < times_->size(); ++i) gaps.push_back(((*times_)[i] - (*times_)[i - 1]) / 1'000'000);
        return gaps;
    }

private:
    std::shared_ptr<std::vector<std::int64_t>> times_;
};

// The n-th two-wire call of the port from now answers driver status `status`.
inline void fail_call(std::uint64_t host_no, int n, std::uint32_t status = 2) {
    bksim::on_call(host_no, kCbTwoWire, n, [host_no, status] { bksim::inject_status(host_no, kCbTwoWire, status); });
}

// Runs `call` with the virtual clock following its sleeps; the console text.
inline std::string run_on_clock(const std::function<void()>& call) {
    return consoletest::console_text([&] { brenik::testing::seconds_with_clock(call); });
}

// The EDC options of the command line, for as long as it lives.
class Options {
public:
    explicit Options(const std::string& file = "", std::uint16_t address = EDC_DEVICE_ADDRESS_A0) {
        record_.DeviceAddress = address;
        record_.Operation = EDC_OPERATION_LOAD;
        std::snprintf(record_.FileName, sizeof record_.FileName, "%s", file.c_str());
        g_ptrUserEdcOptions = &record_;
    }
    ~Options() { g_ptrUserEdcOptions = nullptr; }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

private:
    EdcOptions record_{};
};

}  // namespace edctest
