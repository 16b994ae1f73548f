// The interim inventory fill (sdmdevice.cpp): until discovery and the
// inventory rebuild fill the device lists, the first use of either list
// builds both from the SD API.
#pragma once

namespace morix::inventory {

// Builds the core and tool lists unless they are built or being built (a
// list use during the fill itself returns at once).
void build_lists_on_first_use();

}  // namespace morix::inventory
