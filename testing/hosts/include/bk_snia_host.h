// The SNIA common library for GoogleTest programs: the registry set-up of
// brenik/testing/snia_registry.h, done once per test program, skipping (or
// failing under CI) where no private mount namespace is to be had.
#pragma once

#include "brenik/testing/snia_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace bktest::snia {

using namespace brenik::testing::snia;

// Mounts the fixture and opens libHBAAPI once per test program; skips (or
// fails under CI) where no mount namespace is to be had.
inline Hbaapi* hbaapi() {
    static std::string why = [] {
        const std::string m = mount_fixture();
        return m;
    }();
    static Hbaapi api;
    static bool opened = why.empty() && api.open();
    if (!why.empty()) {
        if (std::getenv("CI") != nullptr) ADD_FAILURE() << "no mount namespace: " << why;
        return nullptr;
    }
    if (!opened) {
        ADD_FAILURE() << "libHBAAPI: " << dlerror();
        return nullptr;
    }
    return &api;
}

}  // namespace bktest::snia

// Skips the test (fails under CI) without a namespace for the fixture.
#define BK_NEED_HBAAPI(api)                                                     \
    bktest::snia::Hbaapi* api = bktest::snia::hbaapi();                         \
    if (api == nullptr) {                                                       \
        if (std::getenv("CI") == nullptr) GTEST_SKIP() << "no mount namespace"; \
        return;                                                                 \
    }
