// The NIC back end's ping test: ICMP echo cycles from one interface to one
// target through the ping library (the ICMP echo seam), a record per
// request and the totals of the test. Clock reads and sleeps go through
// the time seam.
#include "nichelper.h"

#include "seams.h"

#include "brenik/text_format.h"
#include "brenik/timeseam.h"
#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace morix::api::nic {
namespace {

// Runs an ICMP echo test against a target and hands back a linked list of records, with optional
// totals. Nic_PingTest sets up the session and one PingContext per session target, then run_cycles
// sends, records and sleeps until the count is used up. print_host adds to the context as it
// builds a record, so store_statistics can work from the running sums after the last cycle.
// PingRun owns the records and contexts meanwhile, so an early failure returns null and releases
// them. Contexts pair with session targets by index, so both must keep the same order.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// A count this large, as a signed count, never ends.
constexpr std::uint32_t kUnboundedCount = 0x8000'0000u;

// The statistics of one target.
struct PingContext {
    char host[1025];
    char address[1025];
    int sent;
    int received;
    // Negative until the first reply, as is maximum; print_host tests for that before comparing.
    double minimum;
    double maximum;
    double total;
    // Kept beside total so that the deviation can be computed at the end without storing every
    // latency.
    double total_of_squares;
};

// Sets only the two fields whose starting value is not zero; the counts and sums rely on
// CoreZMalloc returning zeroed memory.
PingContext* context_create() {
    auto* context = static_cast<PingContext*>(CoreZMalloc(sizeof(PingContext)));
    if (context == nullptr) return nullptr;
    context->minimum = -1.0;
    context->maximum = -1.0;
    return context;
}

void context_destroy(PingContext* context) { CoreFree(context); }

// One record for the target's answer to the last send; null when it cannot
// be allocated.
_MORIX_NicPingTestResultList* print_host(const morix::seams::PingTarget& target, PingContext& context) {
    // Counts the request whether or not it was answered, so that sent minus received gives the
    // loss.
    ++context.sent;
    auto* record = static_cast<_MORIX_NicPingTestResultList*>(CoreZMalloc(sizeof(_MORIX_NicPingTestResultList)));
    if (record == nullptr) return nullptr;
    std::string line;
    // A latency of zero or less counts as a timeout: the sums stay as they are, and the record's
    // data_len, receive_ttl and latency are not set.
    if (target.latency_ms > 0.0) {
        ++context.received;
        context.total += target.latency_ms;
        context.total_of_squares += target.latency_ms * target.latency_ms;
        if (context.maximum < 0.0 || context.maximum < target.latency_ms) context.maximum = target.latency_ms;
        if (context.minimum < 0.0 || context.minimum > target.latency_ms) context.minimum = target.latency_ms;
        line = brenik::format_text("%zu bytes from %s (%s): icmp_seq=%u ttl=%i time=%.2f ms\n", target.data_len,
                                   context.host, context.address, target.sequence, target.ttl, target.latency_ms);
        record->data_len = static_cast<std::uint32_t>(target.data_len);
        record->receive_ttl = target.ttl;
        record->latency = static_cast<float>(target.latency_ms);
    } else {
        line = brenik::format_text("echo reply from %s (%s): icmp_seq=%u timeout\n", context.host, context.address,
                                   target.sequence);
    }
    record->sequence = target.sequence;
    // The log takes the whole line; the record's fixed field holds what fits.
    LogDebug(__FILE__, __LINE__, "%s", line.c_str());
    std::snprintf(record->status, sizeof record->status, "%s", line.c_str());
    return record;
}

// Splits the nanosecond reading into whole seconds and microseconds, dropping the rest:
// 1,234,567,890 ns gives 1 s and 234,567 us. A negative reading means the clock failed and yields
// no value.
std::optional<PingClock> clock_now() {
    const std::int64_t ns = brenik::timeseam::now_ns();
    if (ns < 0) return std::nullopt;
    return PingClock{ns / kNanosPerSecond, (ns % kNanosPerSecond) / 1000};
}

// The records and contexts of one test, released unless handed over.
struct PingRun {
    _MORIX_NicPingTestResultList* head = nullptr;
    // Filled once before the cycles start; entry i holds the statistics of session target i.
    std::vector<PingContext*> contexts;
    ~PingRun() {
        Nic_FreeNicPingTestResultList(head);
        for (PingContext* c : contexts) context_destroy(c);
    }
    // Takes ownership of the record and links it at the tail, so the list stays in sending order.
    // A null record, from a failed allocation, returns false and leaves the list alone.
    bool append(_MORIX_NicPingTestResultList* record) {
        if (record == nullptr) return false;
        _MORIX_NicPingTestResultList** at = &head;
        while (*at != nullptr) at = &(*at)->next;
        *at = record;
        return true;
    }
};

// Sends the cycles: false when the test ends early (a clock, send or
// allocation failure).
bool run_cycles(morix::seams::PingSession& session, PingRun& run, const NicPingTestParams& parameters) {
    // The interval is in whole seconds and is measured from the start of one cycle to the start of
    // the next.
    const PingSpan interval{static_cast<std::int64_t>(parameters.interval), 0};
    for (std::uint32_t remaining = parameters.opt_count; remaining != 0; --remaining) {
        const std::optional<PingClock> begin = clock_now();
        if (!begin) {
            LogDebug(__FILE__, __LINE__, "gettimeofday");
            return false;
        }
        if (session.send() < 0) {
            LogDebug(__FILE__, __LINE__, "ping_send failed: %s\n", session.error().c_str());
            return false;
        }
        // Read again after every send, because the sequence, TTL and latency belong to that send.
        const std::vector<morix::seams::PingTarget> targets = session.targets();
        for (std::size_t i = 0; i < targets.size() && i < run.contexts.size(); ++i)
            if (!run.append(print_host(targets[i], *run.contexts[i]))) return false;
        // Leaves before the pause, so a count of 3 sleeps twice and the caller does not wait after
        // the last reply.
        if (remaining == 1) break;
        // Taken after sending and recording, so that time_calc can deduct the time this cycle
        // used.
        const std::optional<PingClock> end = clock_now();
        if (!end) {
            LogDebug(__FILE__, __LINE__, "gettimeofday");
            return false;
        }
        PingSpan sleep;
        time_calc(sleep, interval, *begin, *end);
        // The seam's sleep is never cut short: it sleeps the whole span.
        brenik::timeseam::sleep_for(std::chrono::seconds(sleep.sec) + std::chrono::nanoseconds(sleep.nsec));
    }
    return true;
}

// Turns the sums of one context into figures for the log and, if totals is given, for the caller.
// With 4 sent and 3 received the loss is 25 percent. The logged time is the sum of the latencies,
// not the elapsed time.
void store_statistics(const PingContext& context, NicPingTestSummary* totals) {
    const int s = context.sent;
    const int r = context.received;
    // Nothing sent loses nothing.
    const double loss = s == 0 ? 0.0 : static_cast<double>(s - r) * 100.0 / s;
    LogDebug(__FILE__, __LINE__,
             "\n--- %s ping statistics ---\n%i packets transmitted, %i received, %.2f%% packet loss, time %.1fms\n",
             context.host, s, r, loss, context.total);
    if (totals == nullptr) return;
    totals->packets_transmitted = static_cast<std::uint32_t>(s);
    totals->packets_received = static_cast<std::uint32_t>(r);
    totals->percent_packet_loss = static_cast<float>(loss);
    totals->latency_total = static_cast<float>(context.total);
    // Without a reply there is no average to divide out, so the four latency figures in totals
    // keep whatever the caller put there.
    if (r == 0) return;
    // The deviation below is the sample form, dividing by r - 1, which is why a single reply is
    // handled apart. Latencies of 1 and 3 ms give total 4 and squares 10, so (10 * 2 - 16) / (1 *
    // 2) = 2, and the root is about 1.414 ms.
    const double average = context.total / r;
    // One reply deviates from nothing.
    const double deviation =
        r == 1 ? 0.0
               : std::sqrt((context.total_of_squares * r - context.total * context.total) / ((r - 1.0) * r));
    LogDebug(__FILE__, __LINE__, "rtt min/avg/max/sdev = %.3f/%.3f/%.3f/%.3f ms\n", context.minimum, average,
             context.maximum, deviation);
    totals->latency_min = static_cast<float>(context.minimum);
    totals->latency_average = static_cast<float>(average);
    totals->latency_max = static_cast<float>(context.maximum);
    totals->latency_deviation = static_cast<float>(deviation);
}

// Cuts longer text to 1024 characters and always ends it with a null.
void copy_text(char (&field)[1025], const std::string& text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

}  // namespace

// Brings nsec into the range from 0 up to one second by borrowing from or carrying into sec. With
// no second left to borrow, a negative span becomes zero.
void time_normalize(PingSpan& time) {
    while (time.nsec < 0) {
        if (time.sec == 0) {
            time.nsec = 0;
            break;
        }
        --time.sec;
        time.nsec += kNanosPerSecond;
    }
    while (time.nsec >= kNanosPerSecond) {
        ++time.sec;
        time.nsec -= kNanosPerSecond;
    }
}

// Works out what is left of the interval once the cycle's own time is taken off. Begin 10.2 s,
// interval 1 s and end 10.9 s give a deadline of 11.2 s; subtracting leaves 1 s and -700,000,000
// ns, normalized to 0.3 s.
void time_calc(PingSpan& result, const PingSpan& interval, const PingClock& begin, const PingClock& end) {
    result.sec = begin.sec + interval.sec;
    result.nsec = begin.usec * 1000 + interval.nsec;
    time_normalize(result);
    // A cycle that overran its deadline gets a zero span, so the next one starts at once.
    if (end.sec > result.sec || (end.sec == result.sec && end.usec * 1000 > result.nsec)) {
        result = {};
        return;
    }
    result.sec -= end.sec;
    result.nsec -= end.usec * 1000;
    time_normalize(result);
}

// Returns 0 when the host facts are unavailable, 1 for a VMkernel system and 2 for any other.
int CheckESXOSType() {
    const std::optional<morix::seams::HostFacts> facts = morix::seams::host_facts();
    if (!facts) return 0;
    // The system name as a 256-byte buffer holds it.
    return facts->sysname.substr(0, 255) == "VMkernel" ? 1 : 2;
}

_MORIX_NicPingTestResultList* Nic_PingTest(const char* ifName, NicPingTestSummary* totals,
                                           NicPingTestParams parameters) {
    if (parameters.opt_count >= kUnboundedCount) {
        LogDebug(__FILE__, __LINE__, "ping count %u is too large\n", parameters.opt_count);
        return nullptr;
    }
    const std::unique_ptr<morix::seams::PingSession> session = morix::seams::make_ping_session();
    if (!session) {
        LogDebug(__FILE__, __LINE__, "ping_construct failed\n");
        return nullptr;
    }
    // A failure to set the TTL or the device is only logged, and the test goes on.
    if (session->set_ttl(static_cast<int>(parameters.send_ttl)) != 0)
        LogDebug(__FILE__, __LINE__, "Setting TTL to %u failed: %s\n", parameters.send_ttl, session->error().c_str());
    (void)session->set_family(parameters.opt_addrfamily == 4 ? AF_INET : AF_INET6);
    if (ifName != nullptr && session->set_device(ifName) != 0)
        LogDebug(__FILE__, __LINE__, "Setting device failed: %s\n", session->error().c_str());
    // One byte longer than the field and zero-filled, so the text is terminated even when the
    // address fills the whole field.
    char target[sizeof parameters.IpAddressToPing + 1] = {};
    std::memcpy(target, parameters.IpAddressToPing, sizeof parameters.IpAddressToPing);
    if (session->add_host(target) < 0)
        LogDebug(__FILE__, __LINE__, "Adding host `%s' failed: %s\n", target, session->error().c_str());

    PingRun run;
    for (const morix::seams::PingTarget& host : session->targets()) {
        PingContext* context = context_create();
        if (context == nullptr) return nullptr;
        run.contexts.push_back(context);
        copy_text(context->host, host.host);
        copy_text(context->address, host.address);
        LogDebug(__FILE__, __LINE__, "PING %s (%s) %zu bytes of data.\n", context->host, context->address,
                 host.data_len);
    }
    // Also catches a host that could not be added, since that failure is only logged above.
    if (run.contexts.empty()) return nullptr;
    // A test that ends early returns null without writing totals, and the records gathered so far
    // are released with run.
    if (!run_cycles(*session, run, parameters)) return nullptr;
    for (const PingContext* context : run.contexts) store_statistics(*context, totals);
    // Clears head before run is destroyed, so its destructor does not free the list. The caller
    // now owns it and releases it with Nic_FreeNicPingTestResultList. A count of 0 gets here with
    // no records and also returns null.
    return std::exchange(run.head, nullptr);
}

void Nic_FreeNicPingTestResultList(_MORIX_NicPingTestResultList* list) {
    while (list != nullptr) CoreFree(std::exchange(list, list->next));
}

}  // namespace morix::api::nic
