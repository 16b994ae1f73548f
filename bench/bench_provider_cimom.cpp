// One enumeration of Brenik_Server's instances through a real CIM object
// manager (sfcb, provider/tests/cimom_stand.h: a CIM-XML request over HTTP
// on the loopback, sfcb's request handler, its provider process and the
// module's C tables) beside the same request through the test broker in
// this process (the provider's static build). The difference is what the
// object manager adds: the HTTP and XML work and the trips between its
// processes. Also the same request as a user sends it, with wbemcli (one
// client process per request). Run it through cmake/ctest-launcher.
#include "cimom_stand.h"
#include "provider_broker.h"

#include "brenik/testing/snia_registry.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

cimomtest::ObjectManager* object_manager(benchmark::State& state) {
    static std::unique_ptr<cimomtest::ObjectManager> made = [] {
        auto om = std::make_unique<cimomtest::ObjectManager>();
        if (!om->error().empty()) std::fprintf(stderr, "no object manager: %s\n", om->error().c_str());
        return om;
    }();
    if (!made->error().empty()) {
        state.SkipWithError("no object manager (see the line above)");
        return nullptr;
    }
    return made.get();
}

const std::string kEnumerate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
    "<IMETHODCALL NAME=\"EnumerateInstances\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"brenik\"/>"
    "<NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH><IPARAMVALUE NAME=\"ClassName\">"
    "<CLASSNAME NAME=\"Brenik_Server\"/></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>\n";

// Whether `answer` holds a whole HTTP response: its body as long as the
// header says, or a chunked body's last chunk. (sfcb keeps the connection
// open for the next request, so its end is not the answer's.)
bool complete(const std::string& answer) {
    const std::size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    const std::size_t length = answer.find("Content-Length: ");
    if (length != std::string::npos && length < head)
        return answer.size() >= head + 4 + std::stoul(answer.substr(length + 16));
    return answer.ends_with("\r\n0\r\n\r\n");
}

// Posts the request on a connection of its own and reads the answer.
std::string post_enumerate(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/xml; charset=\"utf-8\"\r\nCIMProtocolVersion: 1.0\r\n"
                                    "CIMOperation: MethodCall\r\nCIMMethod: EnumerateInstances\r\n"
                                    "CIMObject: brenik%2Fcimv2\r\nContent-Length: " +
                                    std::to_string(kEnumerate.size()) + "\r\n\r\n" + kEnumerate;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; !complete(answer) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

void BM_EnumerateServerThroughSfcb(benchmark::State& state) {
    cimomtest::ObjectManager* om = object_manager(state);
    if (om == nullptr) return;
    for (auto _ : state) {
        const std::string answer = post_enumerate(om->port());
        if (answer.find("<INSTANCE CLASSNAME=\"Brenik_Server\"") == std::string::npos) {
            state.SkipWithError("no instance in the answer");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EnumerateServerThroughWbemcli(benchmark::State& state) {
    cimomtest::ObjectManager* om = object_manager(state);
    if (om == nullptr) return;
    const std::string url = om->url("Brenik_Server");
    for (auto _ : state) {
        if (om->wbemcli({"ei", url}).exit_code != 0) {
            state.SkipWithError("wbemcli failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EnumerateServerThroughTheTestBroker(benchmark::State& state) {
    // What the provider writes into the SNIA registry goes to a copy.
    static const std::string mounted = brenik::testing::snia::mount_fixture_copy();
    if (!mounted.empty()) {
        state.SkipWithError(mounted.c_str());
        return;
    }
    static cmpitest::Broker* broker = [] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        return &b;
    }();
    const cmpitest::Request request{broker->path("Brenik_Server")};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = broker->enumerate(providertest::kProvider, request);
        if (outcome.instances.size() != 1) {
            state.SkipWithError("no instance");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EnumerateServerThroughTheTestBroker);
BENCHMARK(BM_EnumerateServerThroughSfcb)->UseRealTime();
BENCHMARK(BM_EnumerateServerThroughWbemcli)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
