// Releasing the flash update request record.
#include "morix/coreutil.h"
#include "morix/optionromfile.h"

#include <gtest/gtest.h>

namespace {

// A recorded request is freed once and the pointer cleared, so that a second
// release (the inventory frees it on every teardown) frees nothing twice.
TEST(OptionRomRequest, FreeReleasesTheRecordOnceAndClearsThePointer) {
    g_ptrOptionROMRequest = static_cast<SOptionROMRequest *>(CoreZMalloc(sizeof(SOptionROMRequest)));
    ASSERT_NE(g_ptrOptionROMRequest, nullptr);
    g_ptrOptionROMRequest->Region = 0xFF;
    freeUserOptionROMReq();
    EXPECT_EQ(g_ptrOptionROMRequest, nullptr);
    freeUserOptionROMReq();
    EXPECT_EQ(g_ptrOptionROMRequest, nullptr);
}

}  // namespace
