// SD status codes: their texts and the translation of driver status numbers.
#include "bk_err.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Turns driver results into SD codes and SD codes into printable text, using constant tables built
// at compile time. SDXlateSDMErr takes a driver status, goes through the SCSI table for status 15
// and through the driver table otherwise, and its result can be passed on to SDGetErrorString.
// That function finds the text by binary search and formats a substitute for a code without a row.
// The only state that changes at run time is the substitute's per-thread buffer, so both functions
// can be called in any order, from several threads, without a lock.
struct StatusText {
    // Search key of the table: it must be unique and larger than the code of the row before it.
    SDStatusCode code;
    // SDGetErrorString hands this pointer out uncopied, so it must point to storage that lasts, as
    // a string literal does.
    const char* text;
};

// Every code that has a text of its own, in ascending order.
constexpr std::array kStatusTexts = std::to_array<StatusText>({
    {0x00000000, "No error"},
    {0x20000002, "Invalid command code"},
    {0x20000003, "Invalid version level"},
    {0x20000004, "Logical error"},
    {0x20000005, "Invalid IU size"},
    {0x20000006, "Logical busy"},
    {0x20000007, "Protocol error"},
    {0x20000008, "(09h) No Additional Explanation"},
    {0x20000009, "IE List Not Available"},
    {0x2000000A, "IE Type Not Available"},
    {0x2000000B, "Domain ID Not Available"},
    {0x2000000C, "In-Band Management Address Not Available"},
    {0x2000000D, "Fabric Name Not Available"},
    {0x2000000E, "Logical IE Name Not Available"},
    {0x2000000F, "Management Address List Not Available"},
    {0x20000010, "IE Attributes List Not Available"},
    {0x20000011, "Port List Not Available"},
    {0x20000012, "Port Type Not Available"},
    {0x20000013, "Physical Port ID Not Available"},
    {0x20000014, "Logical Port Name Not Available"},
    {0x20000015, "Attached Port Name List Not Available"},
    {0x20000016, "Port Attributes List Not Available"},
    {0x20000017, "Port State Not Available"},
    {0x20000018, "Unable to Set Logical IE Name"},
    {0x20000019, "Unable to Set Logical Port Name"},
    {0x2000001A, "Authentication Exception"},
    {0x2000001B, "Error: Reserved code"},
    {0x2000001C, "Command not supported"},
    {0x2000001D, "Vendor unique error"},
    {0x2000001E, "Management Server reserved error"},
    {0x2000001F, "Specified buffer is not big enough for all data"},
    {0x20000020, "Port Identifier not registered"},
    {0x20000021, "Port Name not registered"},
    {0x20000022, "Node Name not registered"},
    {0x20000023, "Class of Service not registered"},
    {0x20000024, "IP Address (Node) not registered"},
    {0x20000025, "Initial Process Associator not registered"},
    {0x20000026, "FC-4 Types not registered"},
    {0x20000027, "Symbolic Port Name not registered"},
    {0x20000028, "Symbolic Node Name not registered"},
    {0x20000029, "Port Type not registered"},
    {0x2000002A, "IP Address (Port) not registered"},
    {0x2000002B, "Fabric Port Name not registered"},
    {0x2000002C, "Hard Address not registered"},
    {0x2000002D, "Access Denied"},
    {0x2000002E, "Unacceptable Port Identifier"},
    {0x2000002F, "Database Empty"},
    {0x20000030, "No object registered in the specified scope"},
    {0x20000031, "Invalid WWN (IE or Port)"},
    {0x20000032, "Platform Name does not exist"},
    {0x20000033, "Platform Name already exists"},
    {0x20000034, "Platform Node Name does not exist"},
    {0x20000035, "Platform Node Name already exists"},
    {0x20000036, "Authorization Exception"},
    {0x20000037, "No Response from Management Server/Fabricdoesn't support MS"},
    {0x20000040, "SCSI check condition"},
    {0x20000041, "SCSI condition Met"},
    {0x20000042, "SCSI busy"},
    {0x20000043, "SCSI intermediate"},
    {0x20000044, "SCSI intermediate condition met"},
    {0x20000045, "SCSI reservation conflict"},
    {0x20000046, "SCSI command terminated"},
    {0x20000047, "SCSI queue full"},
    {0x20000049, "SCSI unknown status"},
    {0x20000050, "Fabric Zone Server not supported"},
    {0x20000051, "Fabric Zone Server unknown zoneset name"},
    {0x20000052, "Fabric Zone Server no active zonset"},
    {0x20000053, "Fabric Zone Server unknown zone name"},
    {0x20000054, "Fabric Zone Server unknown zone state"},
    {0x20000055, "Fabric Zone Server incorrect payload length"},
    {0x20000056, "Fabric Zone Server zoneset too large"},
    {0x20000057, "Fabric Zone Server zoneset deactivation failed"},
    {0x20000058, "Fabric Zone Server request not supported"},
    {0x20000059, "Fabric Zone Server capability not supported"},
    {0x20000060, "Fabric Zone Server zone member id type not supported"},
    {0x20000061, "Fabric Zone Server invalid zoneset definition"},
    {0x20000063, "Error"},
    {0x20000064, "Invalid parameter"},
    {0x20000065, "Handle to HBA device is invalid"},
    {0x20000066, "Command not supported"},
    {0x20000067, "Device is busy"},
    {0x20000068, "Request pending"},
    {0x20000069, "Request suspended"},
    {0x2000006A, "Request retry pending"},
    {0x2000006B, "Data overrun"},
    {0x2000006C, "Data underrun"},
    {0x2000006D, "Device not found"},
    {0x2000006E, "Copy memory failed"},
    {0x2000006F, "Firmware mailbox failed"},
    {0x20000070, "Invalid command sub-code"},
    {0x20000071, "Unsupported command version"},
    {0x20000072, "Buffer too small"},
    {0x20000073, "Invalid request"},
    {0x20000074, "Out of memory"},
    {0x20000075, "Unknown error"},
    {0x20000076, "Invalid configuration registry setting"},
    {0x20000077, "Buffer content returned not directly from device"},
    {0x20000079, "Device not ready"},
    {0x2000007A, "Device offline"},
    {0x2000007B, "Adapter not ready"},
    {0x2000007C, "Adapter queue full"},
    {0x2000007D, "NVRam CheckSum is not valid"},
    {0x2000007E, "FirmaWare State is not valid"},
    {0x2000007F, "Mutex resevation failed"},
    {0x20000080, "Target set failed"},
    {0x20000081, "Target get failed"},
    {0x20000082, "Option ROM checksum error"},
    {0x20000083, "Option ROM empty"},
    {0x20000084, "Option ROM too big"},
    {0x20000085, "Option ROM version mismatch"},
    {0x20000086, "Option ROM attribute mismatch"},
    {0x20000087, "Option ROM incompatible Firmware"},
    {0x20000088, "Option ROM invalid Firmware"},
    {0x20000089, "Invalid physical path"},
    {0x2000008A, "Option ROM read error"},
    {0x2000008B, "Option ROM write error"},
    {0x20000090, "DMA error"},
    {0x20000091, "Timeout error"},
    {0x20000092, "Unexpected reset error"},
    {0x20000093, "Unsupported Operating System"},
    {0x20000094, "No executable permission"},
    {0x20000095, "Invalid driver name"},
    {0x20000096, "OS name not visible"},
    {0x200000A1, "Can not get SFP data"},
    {0x200000A2, "SFP data transfer error"},
    {0x200000A3, "Flash semaphore lock error"},
    {0x200000A4, "Flash semaphore release error"},
    {0x200000A5, "Option ROM region read-only"},
    {0x200000A6, "Inter-Driver-Communication conflict"},
    {0x200000A7, "Inter-Driver-Communication request error"},
    {0x200000A8, "No Firmware dump available"},
    {0x200000A9, "Firmware dump buffer full"},
    {0x200000AA, "Firmware dump in progress"},
    {0x200000AB, "File open error"},
    {0x200000AC, "Invalid firmware dump data"},
    {0x200000AD, "Region not found"},
    {0x200000AE, "Firmware dump disabled"},
    {0x200000B0, "Extended-Link-Service Rejected"},
    {0x200000C0, "Session in progress"},
    {0x200000C1, "Session expired"},
    {0x200000C2, "Flash update token not set"},
    {0x20000100, "New settings are flashed but not activated"},
    {0x20000101, "Data compare failed"},
    {0x20000102, "Firmware timeout"},
    {0x20000103, "Thread creation failed"},
    {0x20000104, "Invalid config"},
    {0x20000105, "Access denied"},
    {0x20000106, "VPD update failed"},
    {0x20000107, "Invalid VPD found"},
    {0x20000109, "Option ROM invalid region"},
    {0x2000010A, "Invalid file format"},
    {0x20000110, "Firmware dump zip file error"},
    {0x20000113, "Adapter in Lock Down Mode"},
    {0x20000114, "Adapter Port disabled"},
    {0x20000115, "DPort Diagnostics test error"},
});

// Compares each code with its predecessor during compilation. Equal neighbours fail too, so a code
// entered twice is caught as well as a misplaced one.
constexpr bool ascending() {
    // Starts at 1 because each step looks back at row i - 1.
    for (std::size_t i = 1; i < kStatusTexts.size(); ++i)
        if (kStatusTexts[i - 1].code >= kStatusTexts[i].code) return false;
    return true;
}
// A new row has to go in at its sorted place or the build stops here. Without this check a
// misplaced row could be missed by the search, and its code would silently get the substitute
// text.
static_assert(ascending(), "status texts are looked up by binary search");

// Driver status numbers with a code of their own; every other number (1, 17
// to 22, 24 to 26, above 40) is an unknown error. 15 is looked up by its
// SCSI status byte.
struct DriverStatusCode {
    // Compared whole with the status the driver returned; unlike the SCSI byte, nothing is masked
    // off.
    std::uint32_t driver_status;
    // Each code used in the rows below also has a row in kStatusTexts, so a translated status
    // prints with a proper text; a new code needs a row there too.
    SDStatusCode code;
};
// The codes do not follow the driver numbers by any fixed offset (28 gives 0x20000104, 29 gives
// 0x20000074), so each pair is spelled out. The rows are scanned one by one, so their order does
// not matter for the result, but of two rows with the same driver number only the first would
// count.
constexpr std::array kDriverStatusCodes = std::to_array<DriverStatusCode>({
    {0, SD_ERR_NONE}, {2, 0x20000067},  {3, 0x20000068},  {4, 0x20000069},  {5, 0x2000006A},  {6, 0x20000064},
    {7, 0x2000006B},  {8, 0x2000006C},  {9, 0x2000006D},  {10, 0x2000006E}, {11, 0x2000006F}, {12, 0x20000070},
    {13, 0x20000071}, {14, 0x20000037}, {16, 0x20000072}, {23, 0x2000007B}, {27, 0x20000066}, {28, 0x20000104},
    {29, 0x20000074}, {30, 0x20000102}, {31, 0x20000103}, {32, 0x20000101}, {33, 0x20000110}, {34, 0x20000088},
    {35, 0x200000A3}, {36, 0x200000A4}, {37, 0x200000A5}, {38, 0x200000A6}, {39, 0x20000113}, {40, 0x20000115},
});

// SCSI status byte of a driver "SCSI error" (status 15) to its code.
struct ScsiStatusCode {
    // Eight bits wide, to match the low byte that scsi_status_code cuts out of the detail status.
    std::uint8_t scsi_status;
    SDStatusCode code;
};
// A zero byte has a row as well: driver status 15 with a detail byte of 0x00 is therefore answered
// as SD_ERR_NONE, not as an error.
constexpr std::array kScsiStatusCodes = std::to_array<ScsiStatusCode>({
    {0x00, SD_ERR_NONE},  // GOOD
    {0x02, 0x20000040},   // CHECK CONDITION
    {0x04, 0x20000041},   // CONDITION MET
    {0x08, 0x20000042},   // BUSY
    {0x10, 0x20000043},   // INTERMEDIATE
    {0x14, 0x20000044},   // INTERMEDIATE-CONDITION MET
    {0x18, 0x20000045},   // RESERVATION CONFLICT
    {0x22, 0x20000046},   // COMMAND TERMINATED
    {0x28, 0x20000047},   // TASK SET FULL
});
// Kept apart from SD_ERR_UNKNOWN, so that a caller can still tell that the failure was a SCSI one
// whose status byte has no row.
constexpr SDStatusCode kScsiUnknownStatus = 0x20000049;

// Only the low byte of the detail counts. For example, 0x0102 is reduced to 0x02 and gives
// 0x20000040, "SCSI check condition".
SDStatusCode scsi_status_code(std::uint32_t detail) {
    // Without the mask and the narrowing, any bit set above the low byte would keep a known status
    // from matching its row.
    const auto status = static_cast<std::uint8_t>(detail & 0xFF);
    for (const auto& row : kScsiStatusCodes)
        if (row.scsi_status == status) return row.code;
    return kScsiUnknownStatus;
}

// Ample for both substitute texts: the longest, "Unknown Error ffffffffh.", takes 24 characters
// and the terminator. snprintf is given the size and would cut a longer text short.
constexpr std::size_t kTmpErrSize = 160;
// Text of a code without one of its own. One per thread, so that a caller
// printing it is not overwritten by another thread's lookup.
thread_local char tmp_err[kTmpErrSize];

}  // namespace

extern "C" {

// The result is never null and must not be freed. A text from the table stays valid across calls,
// while a substitute lasts only until the same thread next looks up a code without a row; a caller
// that keeps it longer must copy it.
const char* SDGetErrorString(SD_UINT32 ErrorCode) {
    // Yields the first row whose code is not below ErrorCode, which is not necessarily a match:
    // 0x20000048 has no row and lands on 0x20000049.
    const auto it = std::lower_bound(kStatusTexts.begin(), kStatusTexts.end(), ErrorCode,
                                     [](const StatusText& row, SDStatusCode code) { return row.code < code; });
    // The end check comes first because a code above the last row, 0x20000115, yields the end
    // iterator, which must not be dereferenced.
    if (it != kStatusTexts.end() && it->code == ErrorCode) return it->text;
    // Splits the codes without a row by range: 5 becomes "System Error 5." in decimal, 0x20000048
    // becomes "Unknown Error 20000048h." in hexadecimal. The limit also keeps the cast to int from
    // turning negative. Zero does not get here, since it has its own row.
    if (ErrorCode <= 0x1FFFFFFF)
        std::snprintf(tmp_err, sizeof tmp_err, "System Error %d.", static_cast<int>(ErrorCode));
    else
        std::snprintf(tmp_err, sizeof tmp_err, "Unknown Error %xh.", ErrorCode);
    // Two substitute lookups within one print call on the same thread share this buffer, so both
    // would show the text formatted last.
    return tmp_err;
}

// ext_dstat matters only when ext_stat is 15 and is ignored otherwise. The input must be a raw
// driver number: an SD code passed through a second time, such as 0x20000064, matches no row and
// comes back as SD_ERR_UNKNOWN.
SDStatusCode SDXlateSDMErr(SD_UINT32 ext_stat, SD_UINT32 ext_dstat) {
    // Has to come before the scan: the driver table has no row for 15, so the status would
    // otherwise end as SD_ERR_UNKNOWN and the SCSI detail would be lost.
    if (ext_stat == 15) return scsi_status_code(ext_dstat);
    for (const auto& row : kDriverStatusCodes)
        if (row.driver_status == ext_stat) return row.code;
    // A driver number added later arrives here until it is given a row, so it is reported as a
    // failure and never as success.
    return SD_ERR_UNKNOWN;
}

}  // extern "C"
