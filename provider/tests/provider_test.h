// Test support for the provider over the test broker: a stand of one
// broker with the provider's static build linked (its factories, as the
// module exports them), on the provider's schema and host facts a test
// chooses; every schema violation fails the test. A stand belongs in a
// child process of its own (providertest::in_child: fresh root, virtual
// clock, the built-in host, a copy of the SNIA registry), since the
// provider object and the unified API's state are the process's.
#pragma once

#include "api_test_host.h"
#include "provider_broker.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace providertest {

using cmpitest::Value;

// The provider's folders under the test's root, and its properties file
// with `settings` when given (read at the provider's first log line).
inline void prepare_root(std::string_view settings) {
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/log"), false));
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc/cim/brenik"), false));
    if (settings.empty()) return;
    char path[1024];
    ASSERT_EQ(getPropertyFilePath(path, sizeof path), 1);
    ASSERT_TRUE(brenik::files::write_atomic(path, settings));
}

// The body in a child process over the built-in host, with the provider's
// settings.
inline void in_child(const std::function<void()>& body, std::string_view settings = {}) {
    apitest::on_host(nullptr, [&] {
        prepare_root(settings);
        body();
    });
}

// The body in a child process over the host `description`, with the
// provider's settings.
inline void in_child(const bktest::json& description, const std::function<void()>& body,
                     std::string_view settings = {}) {
    apitest::on_host(description, [&] {
        prepare_root(settings);
        body();
    });
}

// The provider's log as it is now ("" when there is none).
inline std::string log_text() { return brenik::files::read_file(provider::LogFilePath()).value_or(""); }

inline bool log_has(std::string_view text) { return log_text().find(text) != std::string::npos; }

// Both switches of the log on.
inline constexpr std::string_view kLogging = "DebugLog=1\nErrorLog=1\n";

class Stand {
public:
    explicit Stand(const Host& host = {}, cmpitest::Modes modes = {}, std::string_view extra_mof = {})
        : broker_(schema(extra_mof), modes) {
        use_host(host);
        const cmpitest::Status linked = link_provider(broker_);
        EXPECT_TRUE(linked.ok()) << linked.msg;
    }
    ~Stand() {
        for (const std::string& violation : broker_.violations()) ADD_FAILURE() << violation;
        EXPECT_EQ(broker_.counts().extended, 0u);
    }
    Stand(const Stand&) = delete;
    Stand& operator=(const Stand&) = delete;

    cmpitest::Broker& broker() { return broker_; }

    cmpitest::Request request(std::string_view class_name,
                              const std::vector<std::pair<std::string, std::string>>& keys = {}) const {
        return cmpitest::Request{broker_.path(class_name, keys)};
    }
    cmpitest::Request method(std::string_view class_name, std::string method) const {
        cmpitest::Request r = request(class_name);
        r.method = std::move(method);
        return r;
    }

    cmpitest::Outcome names(std::string_view class_name) {
        return broker_.enumerate_names(kProvider, request(class_name));
    }
    cmpitest::Outcome instances(std::string_view class_name) {
        return broker_.enumerate(kProvider, request(class_name));
    }
    cmpitest::Outcome get(const cmpitest::Request& r) { return broker_.get(kProvider, r); }
    // A method, with the virtual clock following the calls into the
    // library that sleep on it.
    cmpitest::Outcome invoke(const cmpitest::Request& r) {
        const brenik::testing::ClockFollower follow;
        return broker_.invoke(kProvider, r);
    }

    // Runs a class handler directly on a request's objects; a status it
    // throws is its answer.
    cmpitest::Outcome direct(
        const cmpitest::Request& r,
        const std::function<CmpiStatus(const CmpiBroker&, const cmpitest::RequestObjects&)>& handler) {
        const CmpiBroker broker(broker_.c_broker());
        return broker_.direct(r, [&](const cmpitest::RequestObjects& objects) {
            CmpiStatus answer;
            try {
                answer = handler(broker, objects);
            } catch (const CmpiStatus& thrown) {
                answer = thrown;
            }
            return cmpitest::Status{answer.rc(), answer.msg()};
        });
    }

private:
    cmpitest::Broker broker_;
};

// A method call on the instance `key` of `class_name`.
inline cmpitest::Outcome call_method(Stand& stand, const char* class_name, const std::string& key, std::string method,
                                     std::vector<cmpitest::NamedValue> in = {}) {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", key}});
    r.method = std::move(method);
    r.in = std::move(in);
    return stand.invoke(r);
}

// A method's uint32 return value; ~0 when there is none.
inline std::uint64_t answer(const cmpitest::Outcome& outcome) {
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    if (outcome.data.size() != 1) return ~0ull;
    EXPECT_EQ(outcome.data[0].type, CMPI_uint32);
    return outcome.data[0].as_unsigned();
}

// An output argument of a method; null when it was not set.
inline const Value* out_arg(const cmpitest::Outcome& outcome, std::string_view name) {
    return cmpitest::find_value(outcome.out, name);
}

// An output argument's number; ~0 (and a failure) when it was not set.
inline std::uint64_t out_number(const cmpitest::Outcome& outcome, std::string_view name) {
    const Value* v = out_arg(outcome, name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? ~0ull : v->as_unsigned();
}

}  // namespace providertest
