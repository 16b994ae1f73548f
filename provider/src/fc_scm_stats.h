// The SAN congestion statistics class (BrenikFC_Port_SCMStats): the
// congestion and link-integrity counters of one FC port, or of one remote
// port it sees, fetched from the unified API within the method call, and
// the reset of those counters. It runs no test: its methods serve also
// while a test runs, on the first matching port, and answer the unified
// API's status.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"
#include "morix/monitorrecords.h"
#include "morix/morixstatus.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class BrenikFC_Port_SCMStats {
public:
    BrenikFC_Port_SCMStats() = default;
    ~BrenikFC_Port_SCMStats();
    BrenikFC_Port_SCMStats(const BrenikFC_Port_SCMStats&) = delete;
    BrenikFC_Port_SCMStats& operator=(const BrenikFC_Port_SCMStats&) = delete;

    // Releases the list held and forgets the entry picked: 0.
    MorixStatus ResetToDefaultSettings(MORIX_SDMDevice* device);
    // Fetches the port's list and picks the port's own entry (no `wwpn`) or
    // the entry whose port WWN text is `wwpn`, ignoring case: the unified
    // API's status.
    MorixStatus GetSCMRStatisticsList(MORIX_SDMDevice* device, const std::optional<std::string>& wwpn);
    // Resets the port's counters; a reset that succeeds empties the object.
    MorixStatus SANCongMgmtResetStatistics(MORIX_SDMDevice* device);

    // The entry picked by the last fetch, if any.
    std::optional<MORIX_SANCONGTMGMTV2> selected() const;

private:
    void release();

    mutable std::mutex guard_;
    std::vector<MORIX_SANCONGTMGMTV2> selected_;
    // The whole list of the last fetch, the unified API's until released.
    MORIX_SANCONGTMGMTV2* list_ = nullptr;
};

extern BrenikFC_Port_SCMStats gFC_Port_SCMStats;

CmpiStatus enumInstanceNames_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus invokeMethod_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                         CmpiArgs& out);
