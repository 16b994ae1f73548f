// Host descriptions and helpers shared by the flash, option-ROM and version
// tests.
#pragma once

#include "bk_flash_images.h"
#include "bk_test_host.h"
#include "bksdm/sd_api.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace bktest {

// One board: `ports` PCI functions with one physical port each (host
// numbers first_host, first_host + 1, ...) on PCI bus `bus`, and an
// optional flash object (none when null or not given).
json board(const std::string& serial, int device_id, int ports);
json board(const std::string& serial, int device_id, int ports, json flash, int first_host = 1, int bus = 0x41);

void use_board(const json& one_board);

// The region count and entries the library lists (up to 300).
std::vector<SDM_OPT_ROM_REGION> layout_of(int handle);

// The whole region as the library reads it (empty when it cannot).
Bytes read_region(int handle, std::uint32_t region);

}  // namespace bktest
