// The FCoE engine's firmware update, reset and general information with the
// FC library's own engine call, which serves no engine command: each
// command ends in its failure text, the running firmware reads "N/A".
#include "morix/orvelfirmware.h"

#include "adapterviews_internal.h"

#include "morix/morix_status.h"
#include "morix/sdmdevice.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "brenik/testing/clock.h"
#include "flashfix/firmware.h"
#include "orvel_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using orveltest::kPort0;
using orveltest::port;

json engine_host() { return orveltest::engine_host(json::object(), false, orveltest::kEngineAdapterId); }

// Fills the one %u and the one %s of the format with the device number and the model text of port
// 0, in that order, so a message with other conversions cannot be passed here; snprintf cuts the
// text at 255 characters.
std::string about(const char* format) {
    const SDMDevice& device = port(kPort0);
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}

TEST(OrvelEngineCommandsWithoutEngine, EachEndsInItsFailureText) {
    orveltest::on_cna_host(engine_host(), [] {
        std::uint32_t result = 0;
        std::string text = console_text([&] { result = ResetOrvelChip(&port(kPort0)); });
        EXPECT_EQ(result, MORIX_ORVEL_RESET_FAILED);
        EXPECT_EQ(text, about("Unable to reset FCoE engine (HBA %u - %s)!") + "\n");

        const std::string path = consoletest::enter_fresh_folder("orvel_library") + "/engine.bin";
        const std::vector<std::uint8_t> image = flashfix::orvel_image(flashfix::OrvelSpec{});
        // The stream is a temporary, so it is closed at the end of this statement and the whole
        // image is on disk before the update opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        text = console_text([&] {
            brenik::testing::seconds_with_clock([&] { result = OrvelFirmwareUpdate(&port(kPort0), path.c_str()); });
        });
        EXPECT_EQ(result, MORIX_ORVEL_UPDATE_FAILED);
        // Searched for instead of compared whole, since the update may print more than its failure
        // text.
        EXPECT_NE(text.find(about("Failed to update firmware on selected FCoE engine (HBA %u - %s)!") + "\n"),
                  std::string::npos)
            << text;

        // Unlike the two commands above, the listing returns 0: a firmware version that cannot be
        // read becomes N/A in its line and does not fail the command.
        text = console_text([&] { result = PrintOrvelGenInfo(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        EXPECT_NE(text.find("\nRunning Firmware Version       : N/A\n"), std::string::npos) << text;
    });
}

}  // namespace
