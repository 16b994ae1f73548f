// Failover driver answers of any bytes, status and detail words through the
// failover API's readers, over the legacy-layer fake's scripted driver.
//
// Input: one control byte, the driver's status and detail words (4 bytes
// each, little-endian), a 16-byte path address, then the answer bytes
// (missing bytes are zero).
#include "morix/bkfoapi.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

// The control byte.
constexpr std::uint8_t kLargeMasks = 0x01;  // record 0's large-mask bit
constexpr std::uint8_t kNewFormat = 0x02;   // the adapter takes the new request format
constexpr unsigned kOperationShift = 2;     // then the reader, modulo kOperations
constexpr unsigned kOperations = 6;

constexpr std::size_t kStatusAt = 1;
constexpr std::size_t kDetailAt = 5;
constexpr std::size_t kAddressAt = 9;
constexpr std::size_t kAnswerAt = kAddressAt + sizeof(FoPathAddress);

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void run(unsigned operation, const FoPathAddress& address) {
    constexpr int kHandle = 3;
    switch (operation) {
    case 0: {
        auto list = std::make_unique<TGT_LUN_DATA_LIST>();
        if (ISDFoGetLunData(kHandle, 1, nullptr, list.get(), 0) == 0) require(list->EntryCount <= FO_LIST_ENTRIES);
        break;
    }
    case 1: {
        auto list = std::make_unique<FoPortSummaryList>();
        if (ISDFoGetTargetData(kHandle, 1, nullptr, list.get(), 0) == 0) require(list->EntryCount <= FO_LIST_ENTRIES);
        break;
    }
    case 2: {
        FoSysParams params{};
        ISDFoGetSysParams(kHandle, &params, 0);
        break;
    }
    case 3: {
        FoDriverVersion version{};
        ISDFoGetFoDriverVersion(kHandle, &version);
        break;
    }
    case 4: {
        std::uint32_t capability = 0;
        ISDFoGetFoCapability(kHandle, &capability);
        require(capability == FO_CAPABILITY_NONE || capability == FO_CAPABILITY_LUN);
        std::uint8_t present = 0;
        bkapi_drvr_support_new_cfg_store("bkafc10", &present);
        break;
    }
    default: {
        auto info = std::make_unique<FoPathInfo>();
        ISDFoGetPaths(kHandle, &address, info.get(), 0);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> input(data, data + size);
    if (input.size() < kAnswerAt) input.resize(kAnswerAt, 0);
    const std::uint8_t control = input[0];
    const std::uint32_t status = brenik::le::load32(input.data() + kStatusAt);
    const std::uint32_t detail = brenik::le::load32(input.data() + kDetailAt);
    FoPathAddress address{};
    std::memcpy(&address, input.data() + kAddressAt, sizeof address);
    const std::vector<std::uint8_t> answer(input.begin() + kAnswerAt, input.end());

    morix::legacy::testing::Fake fake;
    fake.records[0].features = (control & kLargeMasks) != 0 ? 0x40 : 0;
    fake.add_record(0, "bkafc20");
    fake.add_record(1, "bkafc10").features = (control & kNewFormat) != 0 ? 0x2 : 0;
    fake.records[1].drvr_attr = detail;
    fake.records[1].apihandle = 5;
    fake.handle_index = static_cast<std::uint16_t>(status & 0x3F);  // also past the 32 records
    fake.api_index = static_cast<std::uint16_t>(detail & 0x3F);
    std::memcpy(fake.driver_version.data(), input.data() + kDetailAt, fake.driver_version.size());
    for (const std::uint32_t command :
         {FO_CC_GET_PARAMS, FO_CC_GET_PATHS, FO_CC_GET_LUN_DATA, FO_CC_GET_TARGET_DATA, FO_CC_GET_FO_DRIVER_VERSION})
        fake.answers[command] = {status, detail, answer};

    run((control >> kOperationShift) % kOperations, address);
    return 0;
}
