// The ICMP echo seam bound to liboping: one ping object per session.
#include "seams.h"

#include <oping.h>

#include <array>
#include <mutex>

namespace morix::seams {
namespace {

std::mutex g_ping_mutex;
// Guarded by g_ping_mutex. While it is empty, sessions use liboping.
PingFactory g_ping_factory;

// Owns the ping object from construction on and destroys it with the session. Copying is deleted
// because two owners would destroy the same object twice.
class LibopingSession final : public PingSession {
public:
    explicit LibopingSession(pingobj_t* object) : object_(object) {}
    ~LibopingSession() override { ping_destroy(object_); }
    LibopingSession(const LibopingSession&) = delete;
    LibopingSession& operator=(const LibopingSession&) = delete;

    // The library reads the int during the call, so the address of the parameter is enough.
    int set_ttl(int ttl) override { return ping_setopt(object_, PING_OPT_TTL, &ttl); }
    int set_family(int family) override { return ping_setopt(object_, PING_OPT_AF, &family); }
    int set_device(const char* device) override {
        // ping_setopt takes a non-const void pointer for every option, hence the cast.
        return ping_setopt(object_, PING_OPT_DEVICE, const_cast<char*>(device));
    }
    int add_host(const char* host) override { return ping_host_add(object_, host); }
    int send() override { return ping_send(object_); }
    std::string error() override { return ping_get_error(object_); }

    // Builds one entry for each host the iterator visits. A value that cannot be read leaves its
    // field empty or as PingTarget set it, and the host is still listed.
    std::vector<PingTarget> targets() override {
        std::vector<PingTarget> out;
        for (pingobj_iter_t* it = ping_iterator_get(object_); it != nullptr; it = ping_iterator_next(it)) {
            PingTarget t;
            t.host = text_info(it, PING_INFO_HOSTNAME);
            t.address = text_info(it, PING_INFO_ADDRESS);
            number_info(it, PING_INFO_LATENCY, t.latency_ms);
            number_info(it, PING_INFO_SEQUENCE, t.sequence);
            number_info(it, PING_INFO_RECV_TTL, t.ttl);
            // The payload's length is what the library reports its size as.
            std::array<char, 1024> payload{};
            // Goes in as the buffer's capacity and comes back as the length of the data.
            std::size_t size = payload.size();
            if (ping_iterator_get_info(it, PING_INFO_DATA, payload.data(), &size) == 0) t.data_len = size;
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    static std::string text_info(pingobj_iter_t* it, int info) {
        std::array<char, 1025> text{};
        std::size_t size = text.size();
        if (ping_iterator_get_info(it, info, text.data(), &size) != 0) return {};
        // Guarantees a terminator within the array before it is read as a C string.
        text.back() = '\0';
        return text.data();
    }
    template <class T>
    static void number_info(pingobj_iter_t* it, int info, T& value) {
        // Read into a temporary so that a failed call leaves the caller's value alone. The size
        // passed is that of T, so a field must be as wide as the library's value.
        T read{};
        std::size_t size = sizeof read;
        if (ping_iterator_get_info(it, info, &read, &size) == 0) value = read;
    }

    pingobj_t* object_;
};

}  // namespace

std::unique_ptr<PingSession> make_ping_session() {
    PingFactory factory;
    {
        // The factory is copied under the lock and called after its release, so it may itself call
        // set_ping_factory without deadlock.
        std::lock_guard lock(g_ping_mutex);
        factory = g_ping_factory;
    }
    if (factory) return factory();
    pingobj_t* object = ping_construct();
    // Callers must check for null, which means that no ping object could be constructed.
    if (object == nullptr) return nullptr;
    return std::make_unique<LibopingSession>(object);
}

// Affects only sessions made afterwards. An empty factory brings back liboping.
void set_ping_factory(PingFactory factory) {
    std::lock_guard lock(g_ping_mutex);
    g_ping_factory = std::move(factory);
}

}  // namespace morix::seams
