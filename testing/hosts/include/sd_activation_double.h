// A forwarding double of the FC library's online activation, for answers the
// simulated driver never gives (0x20000063, a chip that keeps resetting) or
// gives only at a moment a test cannot pick: the next calls answer a script,
// then the library does. Every call is counted, scripted or not.
//
// The header defines the entry itself: include it in exactly one source file
// of a test executable. The executable's definition stands in front of the
// library's for every caller in the process (and its children).
#pragma once

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <dlfcn.h>

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <mutex>

namespace sdactivation {

using ActivationEntry = SDStatusCode (*)(int);

class ActivationDouble {
public:
    // The next calls answer these statuses in turn, without reaching the
    // library; then the library answers.
    void script(std::initializer_list<SDStatusCode> answers) {
        const std::lock_guard lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    // The next `times` calls answer `status`.
    void repeat(SDStatusCode status, std::size_t times) {
        const std::lock_guard lock(mutex_);
        answers_.insert(answers_.end(), times, status);
    }
    // Calls since the last clear, scripted or not.
    std::size_t calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    // Scripted answers not yet given.
    std::size_t pending() const {
        const std::lock_guard lock(mutex_);
        return answers_.size();
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        answers_.clear();
        calls_ = 0;
    }

    SDStatusCode call(ActivationEntry next, int device) {
        {
            const std::lock_guard lock(mutex_);
            ++calls_;
            if (!answers_.empty()) {
                const SDStatusCode answer = answers_.front();
                answers_.pop_front();
                return answer;
            }
        }
        return next(device);
    }

private:
    mutable std::mutex mutex_;
    std::deque<SDStatusCode> answers_;
    std::size_t calls_ = 0;
};

inline ActivationDouble& activation() {
    static ActivationDouble double_;
    return double_;
}

}  // namespace sdactivation

extern "C" SDStatusCode SDOnlineActivateFlashUpdate(int Device) {
    static const auto next =
        reinterpret_cast<sdactivation::ActivationEntry>(dlsym(RTLD_NEXT, "SDOnlineActivateFlashUpdate"));
    return sdactivation::activation().call(next, Device);
}
