// The provider's settings: one properties file, read once per process at
// the first use of any setting. Tokens are separated by white space; a
// setting is key=value in one token, keys compare ignoring case, "#" opens
// a comment of one token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Brenik_NIC_Properties {
public:
    // The singleton, built from the defaults and the file on first use.
    static Brenik_NIC_Properties& instance();

    // The defaults only.
    Brenik_NIC_Properties() = default;
    virtual ~Brenik_NIC_Properties() = default;

    // Reads the file and applies what it sets; a file that cannot be read
    // leaves everything as it is.
    void reload();
    // Applies the settings of a file's text.
    void apply(std::string_view text);

    // Switched by the properties file; read by the provider.
    bool MemoryTracing = false;
    std::int32_t DebugLog = 0;
    bool ErrorLog = false;
    bool CoreLog = false;
    bool FlashUpdateLog = false;
    bool RemoveTempFlashFile = true;
    bool DumpPartialFlashFile = false;
    std::int32_t LinkStatusPollIntervalSeconds = 180;
    std::string InteropNamespace = "root/interop";
};

inline constexpr const char* kPropertiesFileName = "brenik_adapter_provider.properties";

// Writes the file's full path (host path) into `buffer`: 1, or 0 when the
// size holds not even the bare name (nothing written) or not the full path
// (the bare name written).
int getPropertyFilePath(char* buffer, std::size_t size);
