// The steps of the SAN congestion statistics that the displays, the
// monitors, the fuzz targets and the benchmark share: the counter table, the
// entry-building step of each generation from a raw record, the CSV lines
// and the scope in which a query obeys the monitors' stop flag.
#pragma once

#include "morix/sancongestion.h"

#include "bksdm/sd_types.h"

#include <span>
#include <string>

namespace morix::monitoring {

// One 64-bit counter of the generation-2 record as the entries, the
// displays and the CSV files use it. A null label is not shown; column 0 is
// not in that file.
struct ScmCounter {
    SD_UINT64 SCMSTATISTICS::*field;
    const char* port_label;
    const char* target_label;
    int port_column;
    const char* port_name;
    int target_column;
    const char* target_name;  // null: the port file's name of the counter
};

// The 26 counters an entry carries, in record order.
std::span<const ScmCounter> scm_counters();

// One 32-bit counter of the generation-1 record and its display label.
struct Counter32 {
    const char* label;
    SD_UINT32 STATISTICS::*field;
};

// The generation-1 link counters every entry carries and shows, and the
// delivery and peer-congestion counters a target entry adds to them.
std::span<const Counter32> link_counters32();
std::span<const Counter32> target_counters32();

// Settles an entry whose identity is filled from what its SD query answered:
// status 0 copies the counters of its kind (the port's 26; a target's all
// but the two congestion severities), any other status marks the entry
// failed (262) with the text of its kind. Any record gives a bounded entry.
void settle_port_entry(MORIX_SANCONGTMGMTV2& entry, SDStatusCode status, const SCMSTATISTICS& reading);
void settle_target_entry(MORIX_SANCONGTMGMTV2& entry, SDStatusCode status, const SCMSTATISTICS& reading);
void settle_port_entry(ScmStatsEntry& entry, SDStatusCode status, const STATISTICS& reading);
void settle_target_entry(ScmStatsEntry& entry, SDStatusCode status, const STATISTICS& reading);

// The CSV files' header lines and an entry's data line, each ended by a
// line feed: the port file's columns or the target file's.
enum class CsvFile { port, target };
std::string scm_csv_header(CsvFile file);
std::string scm_csv_line(CsvFile file, const MORIX_SANCONGTMGMTV2& entry);

// While it lives, the queries of the calling thread obey the monitors' stop
// flag (a monitor runs on this thread); outside it they never do.
class CongestionMonitorScope {
public:
    CongestionMonitorScope();
    ~CongestionMonitorScope();
    CongestionMonitorScope(const CongestionMonitorScope&) = delete;
    CongestionMonitorScope& operator=(const CongestionMonitorScope&) = delete;
};

}  // namespace morix::monitoring
