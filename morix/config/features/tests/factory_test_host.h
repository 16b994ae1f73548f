// What the tests of the factory commands share about their simulated hosts
// of several adapters: a port by host number, and a fresh process over the
// host with the tool's debug log open (the commands' walk lines are read
// from it).
#pragma once

#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace factorytest {

// The port with the host number; null for 0 (the commands' "no device").
inline SDMDevice* port(std::uint32_t host_no) {
    if (host_no == 0) return nullptr;
    SDMDevice* d = fvtest::port_of(host_no);
    EXPECT_NE(d, nullptr) << host_no;
    return d;
}

inline void on_debug_host(const famhost::json& host, const std::function<void()>& body) {
    fvtest::on_supported_host(host, [&] {
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        body();
    });
}

}  // namespace factorytest
