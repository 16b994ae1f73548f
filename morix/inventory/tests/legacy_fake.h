// A stand-in for the FC library's legacy failover entries: its own 32
// records, scripted handle lookups, a scripted failover driver and a journal
// of every request the driver received. Installed for the life of the
// object; the library's own entries come back when it goes.
#pragma once

#include "../src/legacy_layer.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace morix::legacy::testing {

// What the failover driver answers to one command.
struct DriverAnswer {
    std::uint32_t status = 0;         // the header's Status word
    std::uint32_t detail = 0;         // the header's DetailStatus word
    std::vector<std::uint8_t> bytes;  // copied to the front of the answer buffer
};

// One command as the driver received it.
struct Request {
    std::uint32_t command = 0;
    std::uint16_t subcode = 0;
    std::uint16_t record_index = 0;
    bool new_format = false;  // built by init_ext_ioctl_n
    int descriptor = 0;
    std::vector<std::uint8_t> request;  // the request bytes
    std::uint32_t answer_length = 0;
};

class Fake {
public:
    Fake() = default;
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    std::array<bkapi_priv_db_t, kRecordCount> records{};

    // check_handle: the index it reports (nullopt: "found", index left as
    // preset), or "not found".
    bool handle_known = true;
    std::optional<std::uint16_t> handle_index;
    // bkapi_get_api_inst_by_handle: nullopt fails, like the library's stub.
    std::optional<std::uint16_t> api_index;
    std::vector<int> api_lookups;  // handles it was asked about

    std::uint32_t header_build_result = 0;
    // sdm_ioctl fails with this errno when set.
    std::optional<int> ioctl_errno;
    std::map<std::uint32_t, DriverAnswer> answers;  // by command; others answer status 0
    std::vector<Request> journal;
    // Off where nothing reads the journal: an entry copies its request, a
    // megabyte for a LUN list.
    bool keep_journal = true;
    // Runs while the driver holds a request (e.g. the records change meanwhile).
    std::function<void()> during_ioctl;

    // bkapi_get_driver_specifics: major, minor, patch, build.
    std::array<std::uint8_t, 4> driver_version{};
    std::uint32_t specifics_result = 0;
    std::uint32_t specifics_detail = 0;
    int specifics_calls = 0;

    // Names record `index` as an adapter run by `module`.
    bkapi_priv_db_t& add_record(std::size_t index, std::string_view module) {
        bkapi_priv_db_t& r = records.at(index);
        std::memcpy(r.phys_path, "/sys/fake", 10);
        std::memset(r.model, 0, sizeof r.model);
        std::memcpy(r.model, module.data(), std::min(module.size(), sizeof r.model));
        return r;
    }

private:
    struct Pending {
        void* request = nullptr;
        std::uint32_t request_length = 0;
        void* answer = nullptr;
        std::uint32_t answer_length = 0;
        std::uint16_t subcode = 0;
        std::uint16_t record_index = 0;
        bool new_format = false;
    };
    Pending pending_;

    std::uint32_t build(bool new_format, std::uint16_t subcode, void* request, std::uint32_t request_length,
                        void* answer, std::uint32_t answer_length, std::uint16_t record_index) {
        pending_ = {request, request_length, answer, answer_length, subcode, record_index, new_format};
        return header_build_result;
    }

    std::uint32_t ioctl(int descriptor, std::uint32_t command, std::span<std::uint8_t, kIoctlHeaderSize> header) {
        const auto* request = static_cast<const std::uint8_t*>(pending_.request);
        if (keep_journal)
            journal.push_back({command, pending_.subcode, pending_.record_index, pending_.new_format, descriptor,
                               request == nullptr
                                   ? std::vector<std::uint8_t>{}
                                   : std::vector<std::uint8_t>(request, request + pending_.request_length),
                               pending_.answer_length});
        if (during_ioctl) during_ioctl();
        if (ioctl_errno) {
            errno = *ioctl_errno;
            return 1;
        }
        const DriverAnswer& answer = answers[command];
        if (pending_.answer != nullptr && !answer.bytes.empty())
            std::memcpy(pending_.answer, answer.bytes.data(),
                        std::min<std::size_t>(answer.bytes.size(), pending_.answer_length));
        brenik::le::store32(header.data() + kIoctlStatusOffset, answer.status);
        brenik::le::store32(header.data() + kIoctlDetailOffset, answer.detail);
        return 0;
    }

    Table table() {
        return Table{
            .records = std::span<bkapi_priv_db_t, kRecordCount>(records),
            .check_handle = [this](int, std::uint16_t& index) -> std::uint32_t {
                if (!handle_known) return 1;
                if (handle_index) index = *handle_index;
                return 0;
            },
            .api_inst_by_handle = [this](int handle, std::uint16_t& index) -> std::uint32_t {
                api_lookups.push_back(handle);
                if (!api_index) return 1;
                index = *api_index;
                return 0;
            },
            .init_ext_ioctl_n =
                [this](std::uint16_t subcode, std::uint16_t, void* req, std::uint32_t req_len, void* ans,
                       std::uint32_t ans_len, std::uint16_t index, std::span<std::uint8_t, kIoctlHeaderSize>) {
                    return build(true, subcode, req, req_len, ans, ans_len, index);
                },
            .init_ext_ioctl_o =
                [this](std::uint16_t subcode, std::uint16_t, void* req, std::uint32_t req_len, void* ans,
                       std::uint32_t ans_len, std::uint16_t index, std::span<std::uint8_t, kIoctlHeaderSize>) {
                    return build(false, subcode, req, req_len, ans, ans_len, index);
                },
            .sdm_ioctl = [this](int descriptor, std::uint32_t command, std::span<std::uint8_t, kIoctlHeaderSize> header,
                                std::uint16_t) { return ioctl(descriptor, command, header); },
            .driver_specifics = [this](int, std::uint16_t, std::span<std::uint8_t, kDriverSpecificsSize> data,
                                       std::uint32_t& detail) -> std::uint32_t {
                ++specifics_calls;
                if (specifics_result != 0) return specifics_result;
                std::copy(driver_version.begin(), driver_version.end(), data.begin());
                detail = specifics_detail;
                return 0;
            },
        };
    }

    ScopedTable installed_{table()};  // last: built over the members above
};

}  // namespace morix::legacy::testing
