// The diagnostics results and lists that live for the process are freed
// whole with the device list and left empty.
#include "coreutil_internal.h"
#include "morix/diagnostics.h"
#include "morix/targetbeacon.h"

#include <gtest/gtest.h>

namespace {

template <class Record>
Record* new_record() {
    auto* record = static_cast<Record*>(CoreZMalloc(sizeof(Record)));
    EXPECT_NE(record, nullptr);
    return record;
}

// Links `count` zero-filled records at the head through `Next`.
template <class Record>
void push_records(Record*& head, int count) {
    for (int i = 0; i < count; ++i) {
        Record* record = new_record<Record>();
        if (record == nullptr) return;
        record->Next = head;
        head = record;
    }
}

TEST(DiagLists, FreedWholeAndLeftEmpty) {
    for (const int count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        if (count > 0) gDiagLoopbackTestResult = new_record<LoopbackTestResult>();
        push_records(gDiagRWBufferTestResultList, count);
        push_records(g_SDMDisableDiagDeviceList, count);
        push_records(g_BeaconTargetList, count);
        FreeDiagLoopBackList();
        FreeDiagRWBufferList();
        DeleteAllDeviceFromDisableDiagList();
        FreeBeaconTargetList();
        EXPECT_EQ(gDiagLoopbackTestResult, nullptr);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
        EXPECT_EQ(g_SDMDisableDiagDeviceList, nullptr);
        EXPECT_EQ(g_BeaconTargetList, nullptr);
    }
}

// The caller's own chain (a copy handed out by the unified API) is freed
// without touching the process-wide list.
TEST(DiagLists, CallersChainLeavesTheGlobalList) {
    MORIX_ReadWriteBufferTestResult* own = nullptr;
    push_records(own, 2);
    push_records(gDiagRWBufferTestResultList, 1);
    MORIX_ReadWriteBufferTestResult* global = gDiagRWBufferTestResultList;
    FreeRWBufferTestResultList(own);
    EXPECT_EQ(gDiagRWBufferTestResultList, global);
    FreeDiagRWBufferList();
    EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
}

}  // namespace
