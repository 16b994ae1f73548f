// The FCoE engine's panic log: its header kept per read in a list, and the
// whole log printed (cause, registers, the ring of entries, the statistics
// snapshot). The reply is read within the length the engine reported: a
// reply shorter than its header has no panic log, and entries and
// statistics blocks that do not lie wholly inside it are left out and
// logged.
#include "morix/orvelpaniclog.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "orvelinfo_internal.h"

#include "brenik/byteorder.h"
#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "morix/logmessage.h"
#include "morix/orvelmonitoring.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace {

using morix::monitoring::EngineReadOutcome;
using morix::monitoring::EngineReply;
using morix::monitoring::kListRule;
using morix::monitoring::kLogRule;
using morix::monitoring::kNoEngine;
using morix::monitoring::kNoMemory;
using morix::monitoring::rule;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr char kNoPanicLog[] = "No panic log data found!";
constexpr std::uint32_t kPanicContext = 0;

// The reply's header words.
constexpr std::size_t kPanicFlagAt = 0;
constexpr std::size_t kPanicTypeAt = 4;
constexpr std::size_t kEpcAt = 8;
constexpr std::size_t kCauseAt = 12;
constexpr std::size_t kStatusAt = 16;
// The general registers fill 32 little-endian words from here: register r sits at 20 + 4 * r, so
// sp (index 29) is at 136 and ra (index 31) at 144, and the next field follows at 148.
constexpr std::size_t kRegistersAt = 20;
constexpr std::size_t kLogPresetAt = 148;
constexpr std::size_t kEntryCountAt = 152;
constexpr std::size_t kEntrySizeAt = 156;
constexpr std::size_t kHeadAt = 160;
constexpr std::uint32_t kLogAreaOffset = 164;  // where the header ends, as the list keeps it
constexpr std::size_t kEntriesAt = ORVEL_PANIC_HEADER_SIZE;

// These are bits of the panic type word, not whole values, so they are tested with a mask and may
// be set together.
constexpr std::uint32_t kSolicited = 0x1;
constexpr std::uint32_t kException = 0x2;

// The order is the register number order in which the reply stores the words. print_registers
// pairs name r with Registers[r], so moving a name would label the wrong value.
constexpr std::array<const char *, ORVEL_PANIC_REGISTERS> kRegisterNames = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// By the exception code of Cause bits 2-6.
constexpr std::array<const char *, 32> kExceptionNames = {
    "Int", "Mod", "TLBL", "TLBS",  "AdEL",   "AdES", "IBE", "DBE", "Sys", "Bp",  "RI",
    "CpU", "Ov",  "Tr",   "Res",   "FPE",    "IS1",  "CEU", "C2E", "Res", "Res", "Res",
    "Res", "WATCH", "MCheck", "Res", "Res", "Res",  "Res", "Res", "CacheErr", "Res"};

// The statistics snapshot behind the entries, by offset from its start.
enum class BlockKind { asic, ethernet_lif, fc_lif, cpu_lif, fc_port, ethernet_port, nsl_port };
// One row of the snapshot layout. The size is both the number of bytes copied out of the reply and
// the length given to the printer, and the port is handed to the printers that take one.
struct StatisticsBlock {
    std::size_t offset;
    std::uint16_t size;
    BlockKind kind;
    int port;
};
constexpr std::uint16_t kAsicSize = 1528;
constexpr std::uint16_t kLifSize = 64;
constexpr std::uint16_t kFcPortSize = 192;
constexpr std::uint16_t kPortSize = 408;
// The areas follow one another: the ASIC block ends at 1528, 2048 bytes are set aside for LIF
// blocks up to 3576, two FC ports of 192 bytes end at 3960, and two Ethernet ports of 408 bytes
// end at 4776. A changed size therefore moves each area behind it.
constexpr std::size_t kLifsAt = 1528;
constexpr std::size_t kFcPortsAt = 3576;
constexpr std::size_t kEthernetPortsAt = 3960;
constexpr std::size_t kNslPortsAt = 4776;
// The rows are in print order. LIF slots are picked by index, so the CPU LIF in slot 6 starts at
// 1528 + 6 * 64 = 1912; slots without a row here are not printed.
constexpr std::array<StatisticsBlock, 12> kStatisticsBlocks = {{
    {0, kAsicSize, BlockKind::asic, 0},
    {kLifsAt + 0 * kLifSize, kLifSize, BlockKind::ethernet_lif, 0},
    {kLifsAt + 1 * kLifSize, kLifSize, BlockKind::ethernet_lif, 1},
    {kLifsAt + 2 * kLifSize, kLifSize, BlockKind::fc_lif, 0},
    {kLifsAt + 3 * kLifSize, kLifSize, BlockKind::fc_lif, 1},
    {kLifsAt + 6 * kLifSize, kLifSize, BlockKind::cpu_lif, 0},
    {kFcPortsAt, kFcPortSize, BlockKind::fc_port, 0},
    {kFcPortsAt + kFcPortSize, kFcPortSize, BlockKind::fc_port, 1},
    {kEthernetPortsAt, kPortSize, BlockKind::ethernet_port, 0},
    {kEthernetPortsAt + kPortSize, kPortSize, BlockKind::ethernet_port, 1},
    {kNslPortsAt, kPortSize, BlockKind::nsl_port, 0},
    {kNslPortsAt + kPortSize, kPortSize, BlockKind::nsl_port, 1},
}};

// Head of the list of panic log headers, shared by all the functions below. It is a plain global
// without a lock, so calls that build, read and free it must not overlap.
OrvelPanicLogEntry *g_pOrvelPanicLogTableList = nullptr;

// The solicited bit is tested first, so a type of 0x3 reads as a solicited panic and its Cause is
// not decoded. For an exception, a Cause of 0x1C gives (0x1C >> 2) & 0x1F = 7, which is "DBE"; the
// mask keeps the index within the 32 names whatever the engine sent.
std::string cause_text(const OrvelPanicLogEntry &entry) {
    if ((entry.PanicType & kSolicited) != 0)
        return morix::inventory::format_message("Solicited Panic(0x%x)", entry.PanicType);
    if ((entry.PanicType & kException) != 0)
        return morix::inventory::format_message("CPU Exception(%s)", kExceptionNames[(entry.Cause >> 2) & 0x1F]);
    return "Unknown Exception";
}

void print_registers(const OrvelPanicLogEntry &entry) {
    zefxPrint("Registers:\n");
    zefxPrint("EPC   :  0x%x\n", entry.EPC);
    zefxPrint("Cause :  0x%x\n", entry.Cause);
    zefxPrint("Status:  0x%x\n", entry.Status);
    for (std::size_t r = 0; r < kRegisterNames.size(); ++r)
        zefxPrint("%s = 0x%x\n", kRegisterNames[r], entry.Registers[r]);
}

// The ring's position, entry count and entry size come from the header that was kept in the list,
// while the bytes come from the reply, so both must stem from the same read.
void print_entries(std::span<const std::uint8_t> reply, const OrvelPanicLogEntry &entry) {
    zefxPrint("Panic Log Details:\n");
    const std::uint64_t outside = morix::monitoring::walk_ring_entries(
        reply, kEntriesAt, entry.NumEntries, entry.EntrySize, entry.Head, [](std::span<const std::uint8_t> bytes) {
            const std::string text = morix::monitoring::engine_entry_text(bytes);
            // An entry that yields no text is skipped, so that unused ring slots leave no blank
            // lines in the log.
            if (!text.empty()) zefxPrint("%s\n", text.c_str());
        });
    // Entries that could not be read do not fail the print. Their number goes to the debug log,
    // and the statistics are still tried.
    if (outside != 0)
        TUVOLogMessage(kDebug, "PrintPanicLogData: %llu entries lie beyond the reply of %zu bytes",
                       static_cast<unsigned long long>(outside), reply.size());
}

// The data must hold b.size bytes, which print_statistics ensures by copying exactly that many. FC
// and Ethernet statistics share one printer for LIFs and ports, told apart by the last argument: 1
// for a LIF, 0 for a port.
void print_block(const StatisticsBlock &b, const std::uint8_t *data) {
    switch (b.kind) {
    case BlockKind::asic: OrvelPrintASICStats(data, b.size); break;
    case BlockKind::ethernet_lif:
        if (b.port == 0) zefxPrint("Ethernet LIF Port 0:\n");
        OrvelPrintEthernetStats(data, b.size, b.port, 1);
        break;
    case BlockKind::fc_lif: OrvelPrintFCStats(data, b.size, b.port, 1); break;
    case BlockKind::cpu_lif: OrvelPrintCPULIFStats(data, b.size); break;
    case BlockKind::fc_port: OrvelPrintFCStats(data, b.size, b.port, 0); break;
    case BlockKind::ethernet_port: OrvelPrintEthernetStats(data, b.size, b.port, 0); break;
    case BlockKind::nsl_port: OrvelPrintNSLLIFStats(data, b.size, b.port); break;
    }
}

// The statistics blocks that lie wholly inside the reply, each through a
// copy of its own. 0, or 115 when a copy cannot be made.
std::uint32_t print_statistics(std::span<const std::uint8_t> reply, const OrvelPanicLogEntry &entry) {
    // The snapshot begins right behind the entries. The product is taken in 64 bits because both
    // factors are engine-supplied 32-bit words: 0x10000 entries of 0x10000 bytes would wrap to 0
    // in 32 bits and place the snapshot over the entries. Even the largest product leaves nearly
    // 2^33 of headroom, so adding the header size and block offsets cannot wrap either.
    const std::uint64_t snapshot = kEntriesAt + std::uint64_t{entry.NumEntries} * entry.EntrySize;
    for (const StatisticsBlock &b : kStatisticsBlocks) {
        const std::uint64_t at = snapshot + b.offset;
        // The end of the block is compared, not its start, so a block that is cut off is left out
        // whole. A block ending exactly at the end of the reply still counts as inside.
        if (at + b.size > reply.size()) {
            TUVOLogMessage(kDebug, "PrintPanicLogData: the %u-byte block at %llu lies beyond the reply of %zu bytes",
                           b.size, static_cast<unsigned long long>(at), reply.size());
            // Later blocks are still checked one by one, so each block left out gets its own log
            // line.
            continue;
        }
        morix::CoreBlock<std::uint8_t> copy(static_cast<std::uint8_t *>(CoreZMalloc(b.size)));
        // Blocks printed before the failure stay printed; only the rest of the snapshot is
        // dropped.
        if (!copy) return MORIX_TOOL_OUT_OF_MEMORY;
        std::memcpy(copy.get(), reply.data() + at, b.size);
        print_block(b, copy.get());
    }
    return 0;
}

// Decodes the fixed words at the front of the reply. The caller must have checked that the reply
// holds a whole header. The record starts zeroed, so its Next link is null until the list takes
// it.
OrvelPanicLogEntry header_of(std::uint32_t instance, std::span<const std::uint8_t> reply) {
    OrvelPanicLogEntry e{};
    e.Instance = instance;
    e.LogAreaOffset = kLogAreaOffset;
    e.PanicFlag = brenik::le::load32(reply, kPanicFlagAt);
    e.PanicType = brenik::le::load32(reply, kPanicTypeAt);
    e.EPC = brenik::le::load32(reply, kEpcAt);
    e.Cause = brenik::le::load32(reply, kCauseAt);
    e.Status = brenik::le::load32(reply, kStatusAt);
    for (std::size_t r = 0; r < ORVEL_PANIC_REGISTERS; ++r)
        e.Registers[r] = brenik::le::load32(reply, kRegistersAt + 4 * r);
    e.LogPreset = brenik::le::load32(reply, kLogPresetAt);
    e.NumEntries = brenik::le::load32(reply, kEntryCountAt);
    e.EntrySize = brenik::le::load32(reply, kEntrySizeAt);
    e.Head = brenik::le::load32(reply, kHeadAt);
    return e;
}

void log_header(const OrvelPanicLogEntry &e) {
    TUVOLogMessage(kDebug, "BuildPanicLogEntryList: instance=%u flag=0x%x type=0x%x EPC=0x%x Cause=0x%x Status=0x%x",
                   e.Instance, e.PanicFlag, e.PanicType, e.EPC, e.Cause, e.Status);
    TUVOLogMessage(kDebug, "BuildPanicLogEntryList: preset=%u entries=%u size=%u head=%u", e.LogPreset, e.NumEntries,
                   e.EntrySize, e.Head);
}

// Steps shared by both commands: the device, the request, the read.
std::uint32_t panic_read(SDMDevice *device, EngineReply &reply) {
    // The check comes first because the read below dereferences the device. Any status other than
    // 0 means there is no usable reply, and both commands return it at once without touching the
    // list.
    if (device == nullptr) {
        morix::diag::show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    switch (morix::monitoring::read_engine_info(*device, ORVEL_INFO_PANIC_LOG, kPanicContext, reply)) {
    case EngineReadOutcome::no_request_memory:
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::refused:
        morix::diag::show_run_message(
            morix::adapter_message("Error getting panic log of selected FCoE engine (Instance %u - %s)!", *device));
        return MORIX_ORVEL_PANIC_READ_FAILED;
    case EngineReadOutcome::no_copy_memory: return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::ok: break;
    }
    return 0;
}

}  // namespace

extern "C" {

// Keeps only the decoded header in the list, not the reply itself, so the caller must hold on to
// its bytes for PrintPanicLogData. On failure nothing is added to the list.
uint32_t BuildPanicLogEntryList(uint32_t instance, const uint8_t *data, uint32_t length) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (data == nullptr || length < ORVEL_PANIC_HEADER_SIZE) {
            TUVOLogMessage(kDebug, "BuildPanicLogEntryList: a reply of %u bytes holds no panic log header",
                           data == nullptr ? 0 : length);
            return MORIX_ORVEL_NO_PANIC_LOG;
        }
        // The entry comes from the C allocator because it is a plain record linked into a C list.
        // It belongs to the list once appended and is released through FreeOrvelPanicLogList.
        auto *entry = static_cast<OrvelPanicLogEntry *>(CoreZMalloc(sizeof(OrvelPanicLogEntry)));
        if (entry == nullptr) {
            TUVOLogMessage(kDebug, "BuildPanicLogEntryList: Unable to allocate memory for a panic log entry!");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        *entry = header_of(instance, {data, length});
        log_header(*entry);
        morix::monitoring::append_entry(g_pOrvelPanicLogTableList, entry);
        return 0;
    });
}

// Needs BuildPanicLogEntryList to have run for the same instance and the same reply, since the
// header is looked up in the list and not decoded again. The result is that of the statistics
// step, or the code of the check that stopped the print.
uint32_t PrintPanicLogData(uint32_t instance, const uint8_t *data, uint32_t length) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        // The banner and time stamp are printed before any check, so they also appear when there
        // turns out to be no log to show.
        const std::string line = rule(kLogRule);
        zefxPrint("%s\n", line.c_str());
        zefxPrint("Panic Log\n");
        PrintTimeStamp();
        zefxPrint("%s\n", line.c_str());
        if (data == nullptr) {
            TUVOLogMessage(kDebug, "PrintPanicLogData: No data");
            return MORIX_ORVEL_NO_LOG_DATA;
        }
        const OrvelPanicLogEntry *entry = FindPanicLogEntryInOrvelPanicLogList(instance);
        // The length is checked again here because the header in the list says nothing about the
        // buffer passed in this call.
        if (entry == nullptr || length < ORVEL_PANIC_HEADER_SIZE) {
            TUVOLogMessage(kDebug, "PrintPanicLogData: no panic log of instance %u", instance);
            return MORIX_ORVEL_NO_PANIC_LOG;
        }
        // A header without entries counts as no panic log, so its cause and registers are not
        // printed either.
        if (entry->NumEntries == 0) {
            zefxPrint("%s\n", kNoPanicLog);
            return MORIX_ORVEL_NO_PANIC_LOG;
        }
        zefxPrint("Type is %s\n", cause_text(*entry).c_str());
        print_registers(*entry);
        const std::span<const std::uint8_t> reply(data, length);
        print_entries(reply, *entry);
        return print_statistics(reply, *entry);
    });
}

// Reads, keeps, prints and frees in one go. The code returned is that of the read or the build;
// the result of the print is not passed on.
uint32_t GetOrvelPanicLog(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        EngineReply reply;
        if (const std::uint32_t status = panic_read(device, reply); status != 0) return status;
        const std::uint32_t result = BuildPanicLogEntryList(device->DeviceNumber, reply.block.get(), reply.length);
        if (result == 0) PrintPanicLogData(device->DeviceNumber, reply.block.get(), reply.length);
        // Emptying the list keeps a later lookup of this instance from finding the header of this
        // read.
        FreeOrvelPanicLogList();
        return result;
    });
}

// Unlike GetOrvelPanicLog, this command also serves XML output, tells the user why a build failed,
// and returns the result of the print.
uint32_t DisplayOrvelPanicLogData(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        EngineReply reply;
        if (const std::uint32_t status = panic_read(device, reply); status != 0) return status;
        // This branch returns before the list is built, so there is nothing to free on this path.
        if (bXmlOutPut != 0) {
            XML_EmitMainHeader();
            XML_EmitHBAHeaderFooter(device, 1, 0);
            XML_EmitHBAFooter(device);
            XML_EmitMainFooter();
            return 0;
        }
        const std::uint32_t built = BuildPanicLogEntryList(device->DeviceNumber, reply.block.get(), reply.length);
        if (built != 0) {
            // A reply without a header is no panic log, not a lack of memory.
            morix::diag::show_run_message(built == MORIX_ORVEL_NO_PANIC_LOG ? kNoPanicLog : kNoMemory);
            return built;
        }
        // The result is held in a local so that the list can be emptied before returning.
        const std::uint32_t result = PrintPanicLogData(device->DeviceNumber, reply.block.get(), reply.length);
        FreeOrvelPanicLogList();
        return result;
    });
}

// Gives the first entry of the instance from the head of the list, or null. The entry still
// belongs to the list and must not be used after FreeOrvelPanicLogList.
OrvelPanicLogEntry *FindPanicLogEntryInOrvelPanicLogList(uint32_t instance) {
    for (OrvelPanicLogEntry *e = g_pOrvelPanicLogTableList; e != nullptr; e = e->Next)
        if (e->Instance == instance) return e;
    return nullptr;
}

OrvelPanicLogEntry *GetOrvelPanicLogTableList(void) { return g_pOrvelPanicLogTableList; }

uint32_t GetTotalEntriesInOrvelPanicLogList(void) {
    return morix::monitoring::count_entries(g_pOrvelPanicLogTableList);
}

void FreeOrvelPanicLogList(void) { morix::free_chain(g_pOrvelPanicLogTableList, &OrvelPanicLogEntry::Next); }

// Shows what the list holds at the moment of the call. Both commands empty it after a successful
// build, so entries are seen here only between a build and the next free. A null device just
// leaves out the heading.
void PrintOrvelPanicLogList(SDMDevice *device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::string line = rule(kListRule);
        if (device != nullptr) morix::monitoring::print_engine_list_heading(*device);
        for (const OrvelPanicLogEntry *e = g_pOrvelPanicLogTableList; e != nullptr; e = e->Next) {
            zefxPrint("%s\n", line.c_str());
            zefxPrint("HBA Instance                     : %u\n", e->Instance);
            zefxPrint("Panic Log Type                   : %u\n", e->PanicType);
            zefxPrint("Number of Entries                : %u\n", e->NumEntries);
        }
    });
}

}  // extern "C"
