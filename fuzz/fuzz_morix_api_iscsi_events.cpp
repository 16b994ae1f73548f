// The iSCSI event callback over any event buffer, any event count the
// library reports and any HBA count: it reads no further than the buffer's
// 256 records, and marks the configuration changed exactly when events came
// or the HBA count moved (never during a chip reset).
#include "iscsihelper.h"

#include "fuzz_input.h"

#include "morix/api_services.h"

#include <array>

namespace is = morix::api::iscsi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    std::uint32_t head[4] = {};
    fuzz_input::fill(in, head, sizeof head);
    const std::uint32_t count = head[0], hbas = head[1], previous = head[2];
    const bool resetting = (head[3] & 1) != 0;
    // Exactly the buffer's records: a read past it shows under the sanitizer.
    const auto events = std::make_unique<std::array<ISCSI_EVENT, is::kEventBufferRecords>>();
    fuzz_input::fill(in, events->data(), sizeof *events);
    guConfigChanged = 0;
    gPreviousHBACount = previous;
    gChipResetInProgress = resetting ? 1 : 0;
    fuzz_input::require(is::iSCSIAENCallback(0, events->data(), count, 0, hbas, nullptr) == 0);
    const bool changed = count != 0 || hbas != previous;
    fuzz_input::require(guConfigChanged == (changed && !resetting ? 1u : 0u));
    fuzz_input::require(gPreviousHBACount == hbas);
    gChipResetInProgress = 0;
    return 0;
}
