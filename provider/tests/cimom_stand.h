// The provider module inside a real CIM object manager: sfcb, built once
// per machine from the kit beside the project (scripts/build-cimom), started
// in a fresh run folder under BRENIK_ROOT on a free loopback port with the
// provider's classes created (CIM-XML CreateClass, sfcb has no MOF compiler
// here) and registered, and queried with wbemcli. For the tests and the
// benchmark, inside the test launcher's namespaces: sfcb's semaphore keys
// are fixed per install, so each object manager needs an IPC namespace of
// its own, and the provider it forks writes the SNIA registry, which the
// stand binds a copy of over /etc/hba.conf first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cimomtest {

// What a command printed and how it ended.
struct Answer {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Why an object manager cannot run here (no kit, no build of it, a client
// missing: one line), or "" when it can.
std::string unavailable();

class ObjectManager {
public:
    // Starts sfcb with the provider's classes; error() says what failed.
    ObjectManager();
    // Stops it if stop() has not.
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    const std::string& error() const { return error_; }
    int port() const { return port_; }

    // "http://127.0.0.1:PORT/<the provider's namespace>:" + object.
    std::string url(std::string_view object) const;
    // wbemcli with `arguments` (the operation first); a client that hangs
    // is killed and answers 124.
    Answer wbemcli(const std::vector<std::string>& arguments) const;

    // The object manager's processes and those of them that loaded the
    // provider module.
    std::vector<pid_t> processes() const;
    std::vector<pid_t> provider_processes() const;
    // Stops it (stop-sfcb) and waits until each of its processes ended;
    // what stayed behind (a process, a semaphore set of sfcb's), "" when
    // nothing did.
    std::string stop();
    // The sanitizer reports its processes wrote (the provider module runs
    // sanitized in a sanitizer build).
    std::vector<std::string> sanitizer_reports() const;

private:
    std::string start();
    std::string start_once(std::chrono::milliseconds limit);
    // Sends one CIM-XML message (post-cimxml).
    Answer post(const std::string& method, const std::string& name_space, const std::string& xml) const;
    // Creates the classes of a MOF text; "" or what failed.
    std::string create_classes(std::string_view mof) const;

    std::string error_;
    std::string run_;
    int port_ = 0;
    bool running_ = false;
    std::set<long long> own_semaphores_;
    std::chrono::milliseconds limit_{60000};  // of one client request
};

}  // namespace cimomtest
