// The flash update request's region for one test step, freed again at the
// end of the scope.
#pragma once

#include "optionromfile_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace fureq {

class Request {
public:
    explicit Request(std::uint32_t region) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", region);
        EXPECT_EQ(addUserOptionROMRequest("region", text), 0u);
    }
    ~Request() { freeUserOptionROMReq(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    // The region as the record holds it now.
    std::uint32_t region() const { return getUserOptionROMReq()->Region; }
};

}  // namespace fureq
