#include "cimom_stand.h"

#include "provider_schema.h"

#include "cmpitest/cimxml.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/testing/source_tree.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace cimomtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProvider = "Brenik_Adapter_Provider";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The kit beside the project (CI checks it out next to the source folder).
std::string kit() {
    const std::string named = environment("BRENIK_CIMOM_KIT");
    return named.empty() ? brenik::testing::source_path("../shared/cimom") : named;
}

// Where scripts/build-cimom installs the object manager.
std::string prefix() {
    if (std::string named = environment("BRENIK_SFCB_PREFIX"); !named.empty()) return named;
    const std::string cache = environment("XDG_CACHE_HOME");
    return (cache.empty() ? environment("HOME") + "/.cache" : cache) + "/brenik/sfcb";
}

bool on_path(const std::string& program) {
    std::istringstream dirs(environment("PATH"));
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs a program (found on PATH) with `extra` environment entries; one that
// runs past `limit` is killed and answers 124.
Answer run(std::vector<std::string> argv, const Environment& extra = {}, std::chrono::milliseconds limit = 60s) {
    const brenik::testing::ChildResult result = brenik::testing::run_in_child_within(
        [&] {
            for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            std::fprintf(stderr, "cannot run %s\n", args[0]);
            return 127;
        },
        limit);
    return {result.hung ? 124 : result.exit_code, result.stdout_text, result.stderr_text};
}

std::string describe(const std::string& what, const Answer& answer) {
    return what + " ended with " + std::to_string(answer.exit_code) + ": " + answer.err + answer.out;
}

// A loopback port nothing listens on now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The namespace of the provider's classes.
std::string provider_name_space() { return cmpitest::Schema::parse(provider::kProviderMof).classes().front().name_space; }

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The provider module runs sanitized in a sanitizer build, inside an
// object manager that is not: the sanitizer's runtime is preloaded into
// sfcbd (so into every process it forks) and reports go to files of the run
// folder. Reports of sfcb's own code (its libraries call the intercepted
// functions too) are not the provider's.
Environment sanitizer_environment(const std::string& run_folder) {
    const std::string runtime = BRENIK_SANITIZER_RUNTIME;
    if (runtime.empty()) return {};
    const std::string suppressions = run_folder + "/sanitizer.supp";
    std::ofstream(suppressions) << "interceptor_via_lib:/lib/sfcb/\ninterceptor_via_lib:/sbin/sfcbd\n";
    const std::string common = "log_path=" + run_folder + "/sanitizer:halt_on_error=1:print_stacktrace=1";
    // Without the quarantine of freed blocks (the provider's tests over the
    // test broker keep it) a free takes the allocator's shared locks less
    // often, and a fork inherits one held half as often (see start()).
    return {{"LD_PRELOAD", runtime},
            {"ASAN_OPTIONS", common + ":detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
                                      "suppressions=" + suppressions},
            {"UBSAN_OPTIONS", common}};
}

std::string read_text(const fs::path& file) { return brenik::files::read_file(file.string()).value_or(""); }

std::vector<pid_t> all_processes() {
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

// The keys of the semaphore sets of this IPC namespace.
std::set<long long> semaphore_keys() {
    std::istringstream table(read_text("/proc/sysvipc/sem"));
    std::set<long long> keys;
    std::string line;
    std::getline(table, line);  // the heading
    for (long long key = 0; table >> key && std::getline(table, line);) keys.insert(key);
    return keys;
}

}  // namespace

std::string unavailable() {
    if (!brenik::testing::in_test_namespace()) return "not inside the test launcher's namespaces";
    if (::access((kit() + "/start-sfcb").c_str(), X_OK) != 0) return "no object manager kit at " + kit();
    if (::access((prefix() + "/sbin/sfcbd").c_str(), X_OK) != 0)
        return "no object manager built in " + prefix() + " (scripts/build-cimom builds it)";
    for (const char* client : {"wbemcli", "curl", "ss"})
        if (!on_path(client)) return std::string(client) + " is not installed (scripts/install-deps installs it)";
    return {};
}

ObjectManager::ObjectManager() { error_ = start(); }

ObjectManager::~ObjectManager() {
    if (running_) stop();
}

std::string ObjectManager::start() {
    if (std::string why = unavailable(); !why.empty()) return why;
    if (std::string why = brenik::testing::snia::mount_fixture_copy(); !why.empty()) return why;
    // Under the preloaded sanitizer runtime (which does not guard its
    // allocator across fork) a process sfcbd forks while another of its
    // threads allocates can hang as it starts its own threads: the class
    // provider or the provider's process then never answers (a start in
    // six on a loaded machine). Such a start is given up after a short wait
    // and made again; once both have answered, sfcb forks no more from a
    // threaded process.
    const bool sanitized = !std::string(BRENIK_SANITIZER_RUNTIME).empty();
    std::string failed;
    for (int attempt = 0; attempt < (sanitized ? 5 : 1); ++attempt) {
        failed = start_once(sanitized ? 15s : 60s);
        if (failed.empty()) return {};
        stop();
    }
    return failed;
}

std::string ObjectManager::start_once(std::chrono::milliseconds limit) {
    // A start given up may have left sets of its own.
    const std::set<long long> before = semaphore_keys();
    run_ = brenik::paths::resolve("/cimom");
    std::error_code error;
    fs::remove_all(run_, error);
    if (!brenik::paths::make_dirs(run_, true)) return "cannot make the run folder " + run_;
    port_ = free_port();
    if (port_ == 0) return "no free loopback port";

    const cmpitest::Schema schema = cmpitest::Schema::parse(provider::kProviderMof);
    const std::string registration = run_ + "/provider.reg";
    std::ofstream(registration) << cmpitest::registration_stanzas(
        schema, {kProvider, kProvider, {cmpitest::MIType::instance, cmpitest::MIType::method}});
    // A start-sfcb that fails or hangs may leave sfcbd running: stop() then
    // ends what it left.
    running_ = true;
    const Answer started = run({kit() + "/start-sfcb", prefix(), run_, std::to_string(port_), BRENIK_PROVIDER_MODULE_DIR,
                                registration, provider_name_space()},
                               sanitizer_environment(run_), limit);
    if (started.exit_code != 0) return describe("start-sfcb", started);
    // sfcb makes its sets as it starts, before any provider process. Its
    // HTTP daemon's two sets (process and work count) stay when the
    // daemon's draining thread ends the process before its accept loop
    // removes them, a race of sfcb's own shutdown whatever the providers do.
    own_semaphores_.clear();
    const std::string binary = prefix() + "/sbin/sfcbd";
    const std::set<long long> http{::ftok(binary.c_str(), 'H'), ::ftok(binary.c_str(), 'W')};
    for (const long long key : semaphore_keys())
        if (!before.contains(key) && !http.contains(key)) own_semaphores_.insert(key);
    limit_ = limit;
    if (std::string failed = create_classes(provider::kProviderMof); !failed.empty()) return failed;
    // The first request the provider serves starts its process.
    const Answer first = wbemcli({"ein", url(schema.classes().front().name)});
    limit_ = 60s;
    return first.exit_code == 0 ? "" : describe("the first request", first);
}

std::string ObjectManager::url(std::string_view object) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + provider_name_space() + ":" + std::string(object);
}

Answer ObjectManager::wbemcli(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"wbemcli"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, {}, limit_);
}

Answer ObjectManager::post(const std::string& method, const std::string& name_space, const std::string& xml) const {
    const std::string file = run_ + "/request.xml";
    if (!brenik::files::write_atomic(file, xml)) return {1, "", "cannot write " + file};
    return run({kit() + "/post-cimxml", std::to_string(port_), method, name_space, file}, {}, limit_);
}

// The schema without its methods' parameters: sfcb as the stand builds it
// (no qualifier provider) crashes on the CreateClass of a method that has
// any. No test of the stand invokes a method with arguments.
namespace {
std::string without_parameters(std::string_view mof) {
    static const std::regex parameters(R"((\w+)\s*\([^)]*\)\s*;)");
    return std::regex_replace(std::string(mof), parameters, "$1();");
}
}  // namespace

std::string ObjectManager::create_classes(std::string_view mof) const {
    for (const cmpitest::ClassRequest& request :
         cmpitest::create_class_requests(cmpitest::Schema::parse(without_parameters(mof)))) {
        const Answer answer = post("CreateClass", request.name_space, request.xml);
        if (answer.exit_code != 0 || !has(answer.out, "<IMETHODRESPONSE NAME=\"CreateClass\">") ||
            has(answer.out, "<ERROR"))
            return describe("CreateClass " + request.class_name, answer) + "; sfcbd said:\n" +
                   read_text(run_ + "/sfcbd.out");
    }
    return {};
}

// Every process of this IPC namespace but this one and the launcher that
// made the namespace for it is the object manager's (or one it started).
std::vector<pid_t> ObjectManager::processes() const {
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path own = fs::read_symlink("/proc/self/ns/ipc", error);
    if (error) return found;
    for (const pid_t pid : all_processes()) {
        const fs::path ipc = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/ipc", error);
        if (!error && ipc == own && pid != ::getpid() && pid != ::getppid()) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> ObjectManager::provider_processes() const {
    std::vector<pid_t> found;
    for (const pid_t pid : processes())
        if (has(read_text("/proc/" + std::to_string(pid) + "/maps"), "libBrenik_Adapter_Provider.so"))
            found.push_back(pid);
    return found;
}

std::string ObjectManager::stop() {
    if (!running_) return {};
    const std::vector<pid_t> before = processes();
    running_ = false;
    const Answer stopped = run({kit() + "/stop-sfcb", run_});
    std::string left = stopped.exit_code == 0 ? "" : describe("stop-sfcb", stopped) + "; ";
    // sfcbd's processes are not this one's children (start-sfcb's shell
    // has ended): one that is gone already has been reaped.
    for (const pid_t pid : before) {
        if (::kill(pid, 0) != 0 || brenik::testing::process_ends_within(pid, 10s)) continue;
        left += "process " + std::to_string(pid) + " still runs; ";
        ::kill(pid, SIGKILL);
    }
    // The provider's libraries keep their named host-wide locks, as every
    // tool of theirs does; sfcb's own sets go with it.
    for (const long long key : semaphore_keys())
        if (own_semaphores_.contains(key)) left += "semaphore set " + std::to_string(key) + " left; ";
    if (!left.empty()) left += "sfcbd said:\n" + read_text(run_ + "/sfcbd.out");
    return left;
}

std::vector<std::string> ObjectManager::sanitizer_reports() const {
    std::vector<std::string> reports;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(run_, ignored))
        if (entry.path().filename().string().starts_with("sanitizer."))
            if (entry.path().extension() != ".supp") reports.push_back(read_text(entry.path()));
    return reports;
}

}  // namespace cimomtest
