// Forwarding doubles of the FC library's region entries, for answers the
// simulated driver never gives: "flashed but not activated" (0x20000100) or
// any other scripted status from the two region writers, and a layout
// without regions. Unscripted calls go on to the library.
//
// The header defines the entries themselves: include it in exactly one
// source file of a test executable. The executable's definitions stand in
// front of the library's for every caller in the process (and its children).
#pragma once

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include <dlfcn.h>

#include <atomic>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace sdregion {

using WriterEntry = SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32);
using LayoutEntry = SDStatusCode (*)(int, SD_UINT16, SDM_OPT_ROM_LAYOUT*);

template <class Fn>
Fn next_entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The script and the record of one writer entry.
class WriterDouble {
public:
    // The next calls answer these statuses in turn, then the library does.
    // A scripted 0x20000100 writes first (the data is in flash, as the
    // status says) and is answered only when the write succeeded; every
    // other scripted status is answered without a write.
    void script(std::initializer_list<SDStatusCode> answers) {
        const std::lock_guard lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    // DisableReset of every call since the last clear, scripted or not.
    std::vector<SD_UINT16> reset_words() const {
        const std::lock_guard lock(mutex_);
        return reset_words_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        answers_.clear();
        reset_words_.clear();
    }

    // One call of the entry; `next` is the library's.
    SDStatusCode call(WriterEntry next, int device, SD_UINT16 disable_reset, SD_UINT8* buffer, SD_UINT32 size,
                      SD_UINT32 region) {
        return run(disable_reset, true, [&] { return next(device, disable_reset, buffer, size, region); });
    }

    // One call of any entry: `forward` calls the library. With
    // `acts_before_not_activated` a scripted 0x20000100 lets the library act
    // first (a write); without it the answer stands alone (a reload the
    // driver refused).
    template <class Forward>
    SDStatusCode run(SD_UINT16 disable_reset, bool acts_before_not_activated, Forward forward) {
        bool scripted = false;
        SDStatusCode answer = SD_ERR_NONE;
        {
            const std::lock_guard lock(mutex_);
            reset_words_.push_back(disable_reset);
            if (!answers_.empty()) {
                scripted = true;
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        if (scripted && (answer != SD_ERR_NOT_ACTIVATED || !acts_before_not_activated)) return answer;
        const SDStatusCode status = forward();
        return scripted && status == SD_ERR_NONE ? answer : status;
    }

private:
    mutable std::mutex mutex_;
    std::deque<SDStatusCode> answers_;
    std::vector<SD_UINT16> reset_words_;
};

inline WriterDouble& ex2() {
    static WriterDouble writer;
    return writer;
}
inline WriterDouble& ex() {
    static WriterDouble writer;
    return writer;
}

// The NVRAM commit's entries (defined only with SDREGION_NVRAM_DOUBLES, for
// the executables that do not stand in for them otherwise): SDUpdateNVRam's
// record holds DisableReset, SDReloadNvramAndInitFw's the port number.
inline WriterDouble& nvram_update() {
    static WriterDouble writer;
    return writer;
}
inline WriterDouble& nvram_reload() {
    static WriterDouble reload;
    return reload;
}

// While set, every adapter's layout has no regions.
inline std::atomic<bool>& empty_layout() {
    static std::atomic<bool> on{false};
    return on;
}

}  // namespace sdregion

extern "C" SDStatusCode SDUpdateOptionRomEx2(int Device, SD_UINT16 DisableReset, SD_UINT8* pBuffer,
                                             SD_UINT32 BufferSize, SD_UINT32 Region) {
    static const auto next = sdregion::next_entry<sdregion::WriterEntry>("SDUpdateOptionRomEx2");
    return sdregion::ex2().call(next, Device, DisableReset, pBuffer, BufferSize, Region);
}

extern "C" SDStatusCode SDUpdateOptionRomEx(int Device, SD_UINT16 DisableReset, SD_UINT8* pBuffer, SD_UINT32 BufferSize,
                                            SD_UINT32 Region) {
    static const auto next = sdregion::next_entry<sdregion::WriterEntry>("SDUpdateOptionRomEx");
    return sdregion::ex().call(next, Device, DisableReset, pBuffer, BufferSize, Region);
}

extern "C" SDStatusCode SDGetOptionRomLayout(int Device, SD_UINT16 HbaDevPortNum, SDM_OPT_ROM_LAYOUT* pLayout) {
    if (sdregion::empty_layout() && pLayout != nullptr) {
        // What the library answers for an adapter without a layout table.
        pLayout->Size = 0;
        pLayout->NoOfRegions = 0;
        return SD_ERR_NONE;
    }
    static const auto next = sdregion::next_entry<sdregion::LayoutEntry>("SDGetOptionRomLayout");
    return next(Device, HbaDevPortNum, pLayout);
}

#ifdef SDREGION_NVRAM_DOUBLES
extern "C" SDStatusCode SDUpdateNVRam(int Device, SD_UINT16 DisableReset, SD_UINT32 Mode, SD_UINT8* pBuffer,
                                      SD_UINT32 BufferSize) {
    using Entry = SDStatusCode (*)(int, SD_UINT16, SD_UINT32, SD_UINT8*, SD_UINT32);
    static const auto next = sdregion::next_entry<Entry>("SDUpdateNVRam");
    return sdregion::nvram_update().run(DisableReset, true,
                                        [&] { return next(Device, DisableReset, Mode, pBuffer, BufferSize); });
}

extern "C" SDStatusCode SDReloadNvramAndInitFw(int Device, SD_UINT16 HbaDevPortNum) {
    using Entry = SDStatusCode (*)(int, SD_UINT16);
    static const auto next = sdregion::next_entry<Entry>("SDReloadNvramAndInitFw");
    return sdregion::nvram_reload().run(HbaDevPortNum, false, [&] { return next(Device, HbaDevPortNum); });
}
#endif
