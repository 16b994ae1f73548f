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
    CmpiStatus invokeMethod_Server(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                   const char* method, const CmpiArgs& in, CmpiArgs& out);

    // Whether a refresh has started the unified adapter API.
    bool library_started() const { return library_started_; }

private:
    CmpiBroker broker_;
    bool library_started_ = false;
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

private:
    CmpiBroker broker_;
};
