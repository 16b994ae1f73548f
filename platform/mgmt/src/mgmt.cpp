// Stand-in of the host's kernel management channel. A user-space caller
// opens a driver interface with a signature that must match what the driver
// registered; each callback then hands the driver exactly the registered size
// of the caller's record, and the caller sees the driver's answer only when
// it was delivered.
#include "vmkapi_mgmt.h"

#include "bksim/driver.h"

// Which sanitizer the channel is built with (GCC names them one way, clang
// the other).
#if defined(__SANITIZE_ADDRESS__)
#define BRENIK_CHANNEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENIK_CHANNEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BRENIK_CHANNEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRENIK_CHANNEL_TSAN 1
#endif
#endif
#ifndef BRENIK_CHANNEL_ASAN
#define BRENIK_CHANNEL_ASAN 0
#else
#include <sanitizer/asan_interface.h>
#endif
#ifndef BRENIK_CHANNEL_TSAN
#define BRENIK_CHANNEL_TSAN 0
#endif

#include <pthread.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct vmk_MgmtUserHandleImpl {
    struct Callback {
        vmk_uint64 id;
        vmk_uint32 size;
        vmk_uint32 type;
    };
    std::string interface_name;
    vmk_uint64 cookie = 0;
    std::vector<Callback> callbacks;

    const Callback* find(vmk_uint64 id) const {
        // No id is registered twice (check_signature): the row at the id's
        // distance from the first is the one when it has the id (signatures
        // list the ids in rising order); else the walk.
        if (!callbacks.empty() && id >= callbacks.front().id) {
            const vmk_uint64 at = id - callbacks.front().id;
            if (at < callbacks.size() && callbacks[at].id == id) return &callbacks[at];
        }
        const auto it =
            std::find_if(callbacks.begin(), callbacks.end(), [id](const Callback& c) { return c.id == id; });
        return it == callbacks.end() ? nullptr : &*it;
    }
};

namespace {

using Handle = vmk_MgmtUserHandleImpl;

#ifdef BRENIK_STRICT_CHANNEL
constexpr bool kStrictChannel = true;
#else
constexpr bool kStrictChannel = false;
#endif

// A caller that registers a record off the driver's table or calls a
// callback it never registered has a programming error; test builds stop
// there, with the reason, instead of letting it look like a driver answer.
[[noreturn]] void abort_misuse(const std::string& message) {
    std::fprintf(stderr, "vmkmgmt: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

// Open handles. Shared ownership lets one thread destroy a handle while
// another is still inside a callback on it.
class HandleTable {
public:
    Handle* add(std::shared_ptr<Handle> handle) {
        std::lock_guard lock(mutex_);
        Handle* key = handle.get();
        handles_.emplace(key, std::move(handle));
        return key;
    }
    std::shared_ptr<Handle> find(Handle* key) {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(key);
        return it == handles_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Handle> remove(Handle* key) {
        std::lock_guard lock(mutex_);
        const auto it = handles_.find(key);
        if (it == handles_.end()) return nullptr;
        auto handle = std::move(it->second);
        handles_.erase(it);
        return handle;
    }

    // Held across a fork (see handles()).
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
    std::map<Handle*, std::shared_ptr<Handle>> handles_;
};

HandleTable& handles() {
    // Never destroyed: a library thread may close its handle while the
    // process exits.
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* const table = [] {
        HandleTable* made = ::new (storage) HandleTable();
        // A fork while another thread looks up a handle must not leave the
        // child's table locked.
        ::pthread_atfork([] { handles().lock(); }, [] { handles().unlock(); }, [] { handles().unlock(); });
        return made;
    }();
    return *table;
}

std::string bounded(const char* text, std::size_t capacity) { return std::string(text, strnlen(text, capacity)); }

// Compares the caller's signature with the driver's registration and, when
// they match, lists the registered callbacks.
VMK_ReturnStatus check_signature(const vmk_MgmtApiSignature& sig, const bksim::InterfaceSpec& spec,
                                 std::vector<Handle::Callback>& out) {
    const std::string name(spec.name);
    if (bounded(sig.vendor, VMK_MGMT_VENDOR_LEN) != spec.vendor || sig.version != spec.version ||
        sig.numCallbacks != spec.callbacks.size())
        return VMK_MGMT_BAD_SIGNATURE;
    if (sig.numCallbacks > 0 && sig.callbacks == nullptr) return VMK_MGMT_BAD_PARAM;
    for (const vmk_MgmtCallbackInfo& cb : std::span(sig.callbacks, sig.numCallbacks)) {
        const auto driver = std::find_if(spec.callbacks.begin(), spec.callbacks.end(),
                                         [&](const bksim::CallbackSpec& s) { return s.id == cb.callbackId; });
        if (driver == spec.callbacks.end()) return VMK_MGMT_BAD_SIGNATURE;
        if (std::any_of(out.begin(), out.end(), [&](const Handle::Callback& c) { return c.id == cb.callbackId; }))
            return VMK_MGMT_BAD_SIGNATURE;
        if (cb.location != VMK_MGMT_CALLBACK_KERNEL || cb.synchronous != 1 || cb.numParams != 1)
            return VMK_MGMT_BAD_SIGNATURE;
        if (cb.paramSizes[0] != driver->size || cb.paramTypes[0] != driver->param_type) {
            if (kStrictChannel)
                abort_misuse("interface \"" + name + "\" callback " + std::to_string(cb.callbackId) +
                             ": signature registers a parameter of " + std::to_string(cb.paramSizes[0]) +
                             " bytes, type " + std::to_string(cb.paramTypes[0]) + "; the driver's is " +
                             std::to_string(driver->size) + " bytes, type " + std::to_string(driver->param_type));
            return VMK_MGMT_BAD_SIGNATURE;
        }
        out.push_back({cb.callbackId, driver->size, driver->param_type});
    }
    return VMK_OK;
}

const Handle::Callback* registered_callback(const Handle& handle, vmk_uint64 callback_id) {
    const Handle::Callback* cb = handle.find(callback_id);
    if (cb == nullptr && kStrictChannel)
        abort_misuse("callback " + std::to_string(callback_id) + " is not registered on interface \"" +
                     handle.interface_name + "\"");
    return cb;
}

#if !BRENIK_CHANNEL_TSAN
// The kernel reads and writes the whole registered size of the caller's
// record: a record shorter than the driver's shows under AddressSanitizer as
// it would in the copies.
void check_whole_record(const vmk_uint8* caller, std::size_t size) {
#if BRENIK_CHANNEL_ASAN
    if (const void* bad = __asan_region_is_poisoned(const_cast<vmk_uint8*>(caller), size)) {
        std::fprintf(stderr, "vmkmgmt: the caller's record of %zu bytes is not all addressable\n", size);
        __asan_describe_address(const_cast<void*>(bad));
        std::abort();
    }
#else
    (void)caller;
    (void)size;
#endif
}
#endif

VMK_ReturnStatus invoke_record(const Handle& handle, const Handle::Callback& cb, void* record) {
    auto* caller = static_cast<vmk_uint8*>(record);
#if !BRENIK_CHANNEL_TSAN
    // An in-out record is served in place: the driver writes a record only
    // when it answers the call (a transport failure or a closed interface
    // leaves it as it was), so the caller sees what the copies would give.
    // Flash records are 2 MiB, and two copies cost more than the call.
    if (cb.type == VMK_MGMT_PARAM_INOUT) {
        check_whole_record(caller, cb.size);
        return bksim::invoke(handle.interface_name, cb.id, std::span<vmk_uint8>(caller, cb.size));
    }
#endif
    // An out-only record starts zeroed whatever the caller's buffer holds.
    // (Under ThreadSanitizer every record goes through the copies, so that a
    // race on any byte of it shows.) The driver-side buffer is kept per
    // thread: records reach 1 MiB, and a fresh allocation per call costs more
    // than the call itself.
    thread_local std::vector<vmk_uint8> buffer;
    if (buffer.size() < cb.size) buffer.resize(cb.size);
    const std::span<vmk_uint8> kernel(buffer.data(), cb.size);
    if (cb.type == VMK_MGMT_PARAM_INOUT)
        std::memcpy(kernel.data(), caller, cb.size);
    else
        std::memset(kernel.data(), 0, cb.size);
    const VMK_ReturnStatus status = bksim::invoke(handle.interface_name, cb.id, kernel);
    if (status == VMK_OK) std::memcpy(caller, kernel.data(), cb.size);
    return status;
}

}  // namespace

extern "C" {

VMK_ReturnStatus vmk_MgmtUserInit(const vmk_MgmtApiSignature* signature, vmk_uint64 cookie,
                                  vmk_MgmtUserHandle* handle) {
    if (signature == nullptr || handle == nullptr) return VMK_MGMT_BAD_PARAM;
    try {
        const std::string name = bounded(signature->name, VMK_MGMT_NAME_LEN);
        const bksim::InterfaceSpec* spec = bksim::find_interface(name);
        if (spec == nullptr) return VMK_MGMT_NOT_FOUND;
        auto opened = std::make_shared<Handle>();
        opened->interface_name = name;
        opened->cookie = cookie;
        if (const VMK_ReturnStatus status = check_signature(*signature, *spec, opened->callbacks); status != VMK_OK)
            return status;
        if (const VMK_ReturnStatus status = bksim::open_interface(name); status != VMK_OK) return status;
        *handle = handles().add(std::move(opened));
        return VMK_OK;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vmkmgmt: init failed: %s\n", e.what());
        return VMK_MGMT_BAD_PARAM;
    }
}

VMK_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId, vmk_uint64 callbackId,
                                               vmk_uint32 argCount, ...) {
    (void)instanceId;  // one driver instance serves every port
    const std::shared_ptr<Handle> opened = handles().find(handle);
    if (!opened) return VMK_MGMT_BAD_PARAM;
    const Handle::Callback* cb = registered_callback(*opened, callbackId);
    if (cb == nullptr || argCount != 1) return VMK_MGMT_BAD_PARAM;
    va_list args;
    va_start(args, argCount);
    void* record = va_arg(args, void*);
    va_end(args);
    if (record == nullptr) return VMK_MGMT_BAD_PARAM;
    try {
        return invoke_record(*opened, *cb, record);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vmkmgmt: callback %llu failed: %s\n", static_cast<unsigned long long>(callbackId),
                     e.what());
        return VMK_MGMT_BAD_PARAM;
    }
}

VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle) {
    const std::shared_ptr<Handle> closed = handles().remove(handle);
    if (!closed) return VMK_MGMT_BAD_PARAM;
    bksim::close_interface(closed->interface_name);
    return VMK_OK;
}

}  // extern "C"
