// The feature-setting chains and the persistent device list are freed whole
// with the device list and left empty.
#include "coreutil_internal.h"
#include "morix/driverparameters.h"
#include "morix/persistentdevice.h"

#include <gtest/gtest.h>

namespace {

// Links `count` zero-filled records at the head through `Next`.
template <class Record>
void push_records(Record*& head, int count) {
    for (int i = 0; i < count; ++i) {
        auto* record = static_cast<Record*>(CoreZMalloc(sizeof(Record)));
        ASSERT_NE(record, nullptr);
        record->Next = head;
        head = record;
    }
}

TEST(StorageLists, FreedWholeAndLeftEmpty) {
    for (const int count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        push_records(g_ptrGetFeatureList, count);
        push_records(g_ptrSetFeatureList, count);
        push_records(g_GetDevicePersisListWWNList, count);
        FreeGetFeatureResultList();
        FreeSetFeatureResultList();
        FreePersistentDeviceList();
        EXPECT_EQ(g_ptrGetFeatureList, nullptr);
        EXPECT_EQ(g_ptrSetFeatureList, nullptr);
        EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
    }
}

}  // namespace
