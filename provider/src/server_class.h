// The server class (Brenik_Server: the host, the provider's version and its
// adapter counts, and the inventory refresh) and the computer-system class
// (BrenikNIC_ComputerSystem: the same host described as a CIM computer
// system; it has its handlers but no request reaches it), both keyed by the
// host's identity.
#pragma once

#include "cmpiwrap/broker.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The host's identity, recorded once per provider object: its text and
// kind (0 not yet known, 2 a host name, 4 an IPv4 address text, 6 a
// six-byte address text).
inline constexpr std::size_t kHostNameSize = 256;
extern char hostName_ComputerSystem[kHostNameSize];
extern std::int32_t hostNameType_ComputerSystem;

// The server's method answers.
inline constexpr CMPIUint32 kMethodDone = 0;
inline constexpr CMPIUint32 kNoSuchMethod = 1;
inline constexpr CMPIUint32 kMethodFailed = 2;

// Records the host's identity in `identity` and `kind` (the kind is kept
// when the host's address has a length of neither 4 nor 6); returns the
// identity.
const char* buildComputerSystem(std::span<char, kHostNameSize> identity, std::int32_t& kind);
// The host's name (at most 255 characters), or empty when it cannot be read.
std::string GetHostName2();

class ServerClass {
public:
    explicit ServerClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_Server(const char* className, const char* nameSpace) const;
    CmpiStatus enumInstanceNames_Server(const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_Server(const char* className, const char* nameSpace, const char** properties) const;
    CmpiStatus enumInstances_Server(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                    const char** properties) const;
    // With `returnInstance` false it only checks that the instance exists.
    CmpiStatus getInstance_Server(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                  const char** properties, bool returnInstance) const;
    // RefreshConfiguration rebuilds the inventory (0; 2 while a diagnostic
    // test works on its records or a flash job runs); any other method
    // answers 1.
    CmpiStatus invokeMethod_Server(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                   const char* method, const CmpiArgs& in, CmpiArgs& out) const;

private:
    CmpiBroker broker_;
};

class ComputerSystemClass {
public:
    explicit ComputerSystemClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_ComputerSystem(const char* className, const char* nameSpace) const;
    CmpiStatus enumInstanceNames_ComputerSystem(const CmpiContext& context, CmpiResult& result,
                                                const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_ComputerSystem(const char* className, const char* nameSpace,
                                             const char** properties) const;
    CmpiStatus enumInstances_ComputerSystem(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                            const char** properties) const;
    CmpiStatus getInstance_ComputerSystem(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                          const char** properties, bool returnInstance) const;

    // Nothing to release: only logs.
    void removeComputerSystem() const;

private:
    CmpiBroker broker_;
};
