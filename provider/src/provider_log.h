// The provider's log and its small host and file helpers. The log is one
// text file of time-stamped lines, switched by the properties file
// (ErrorLog for LogError, DebugLog for DebugPrint), kept under 1 MiB by
// moving it to one previous generation. One lock covers each line and the
// rotation, so lines of concurrent threads stay whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#define PROVIDER_PRINTF(f, a) __attribute__((format(printf, f, a)))

class Brenik_NIC_Utils {
public:
    Brenik_NIC_Utils() = default;
    virtual ~Brenik_NIC_Utils() = default;

    // Names the log and its previous generation (host paths).
    static void InitializeLogFile();
    static bool IsFileSizeWithinLimit(const char* path, std::int64_t limit);
    static void RenameOversizedLogFile();
    static void LogError(const char* format, ...) PROVIDER_PRINTF(1, 2);
    static void DebugPrint(const char* format, ...) PROVIDER_PRINTF(1, 2);

private:
    void* reserved_ = nullptr;
};

inline constexpr std::int64_t kLogSizeLimit = 1048576;
inline constexpr const char* kLogPath = "/var/log/Brenik_Adapter_Provider.log";
inline constexpr const char* kOldLogPath = "/var/log/Brenik_Adapter_Provider_prev.log";

// The provider's helpers live in its namespace: libmorix exports functions
// of the same names.
namespace provider {

// The log's and the previous generation's host paths; empty before
// InitializeLogFile.
std::string LogFilePath();
std::string OldLogFilePath();

bool IsFileSizeWithinLimit(const char* path, std::int64_t limit);
// Replaces `new_path` by `old_path`: 0 when done or when there is no old
// file, else the rename's result.
int RenameLogFile(const char* old_path, const char* new_path);

// The host's release: 0 below 5.0 (or unknown), 1 for 5.0 to 5.4, 2 for
// 5.5 and later 5.x, 3 above 5.
int IsESX5OrAbove();
// 1 on a VMkernel host, else 2.
int CheckESXOSType();

// Writes the buffer (none, or length 0: an empty file) to `path`: 0, or 1
// when the file cannot be opened or not all of it can be written and
// closed; a file not written whole is removed.
int SaveBufferToFile(const void* buffer, std::uint32_t length, const char* path);
// Reads `length` bytes of the file into `buffer`: `length` when all could
// be read, else 0.
std::uint32_t GetDataFromFile(const char* path, std::uint32_t length, void* buffer);
int GetFlashImageFromURI(const char* uri, void* buffer);

// Runs a command (an argument vector, never a shell) and collects at most
// 1023 characters of its standard output into `output` ("error" when it
// cannot be started): the exit status, or -1.
inline constexpr std::size_t kExecOutputSize = 1024;
int exec_cmd(const std::vector<std::string>& argv, std::span<char, kExecOutputSize> output);

// The core message log: "<type>: <message>" lines in a file of the working
// folder.
inline constexpr const char* kCoreMessagesFile = "Brenik_FCHBA_CoreMessages.log";
void InitializeCoreMessagesFile();
const char* TranslateMessageTypeToString(int type);
int OSSLogMessage(int type, const char* text);
void LogMessage(int type, const char* format, ...) PROVIDER_PRINTF(2, 3);

}  // namespace provider
