// The ICMP echo seam bound to the simulated host's echo responder: a ping
// session whose sends take the targets' round trips (or the library's
// time-out) of virtual time, and whose options are refused as the ping
// library refuses them (a TTL outside 1 to 255).
#pragma once

#include "seams.h"

#include "bksim/echo.h"
#include "brenik/timeseam.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace apitest {

// What the sessions of a test were asked: the last options set.
struct EchoOptions {
    int ttl = 255;
    int family = 0;
    std::string device;
    int sends = 0;
};

class EchoSession final : public morix::seams::PingSession {
public:
    explicit EchoSession(EchoOptions& options) : options_(options) {}
    int set_ttl(int ttl) override {
        if (ttl < 1 || ttl > 255) return fail("invalid TTL");
        options_.ttl = ttl;
        return 0;
    }
    int set_family(int family) override {
        options_.family = family;
        return 0;
    }
    int set_device(const char* device) override {
        options_.device = device;
        return 0;
    }
    int add_host(const char* host) override {
        if (!bksim::has_echo_target(host)) return fail("unknown host");
        targets_.push_back({host, bksim::echo(host, 1)->address});
        return 0;
    }
    // Every target's answer; the send lasts as long as the slowest reply,
    // or the time-out when one is missing.
    int send() override {
        ++options_.sends;
        double waited = 0.0;
        ++sequence_;
        for (morix::seams::PingTarget& t : targets_) {
            const bksim::EchoAnswer answer = bksim::echo(t.host, sequence_).value_or(bksim::EchoAnswer{});
            t.sequence = sequence_;
            t.latency_ms = answer.latency_ms;
            t.ttl = answer.ttl;
            t.data_len = answer.data_len;
            waited = std::max(waited, answer.latency_ms < 0 ? bksim::kEchoTimeoutMs : answer.latency_ms);
        }
        brenik::timeseam::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(waited * 1000)));
        return 0;
    }
    std::vector<morix::seams::PingTarget> targets() override { return targets_; }
    std::string error() override { return error_; }

private:
    int fail(std::string text) {
        error_ = std::move(text);
        return -1;
    }
    EchoOptions& options_;
    std::vector<morix::seams::PingTarget> targets_;
    std::uint32_t sequence_ = 0;
    std::string error_;
};

// Binds the seam to the responder for its scope.
class EchoResponder {
public:
    EchoResponder() {
        morix::seams::set_ping_factory([this] { return std::make_unique<EchoSession>(options); });
    }
    ~EchoResponder() { morix::seams::set_ping_factory({}); }
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;
    EchoOptions options;
};

}  // namespace apitest
