// The provider benchmarks' folders: the provider's log, settings and state
// stay out of the host's folders, under a private BRENIK_ROOT unless one is
// set.
#pragma once

#include "brenik/paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

// False when the private root or its log folder cannot be made.
inline bool use_private_root() {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        char dir[] = "/tmp/bench-provider-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return false;
        ::setenv("BRENIK_ROOT", dir, 1);
    }
    return brenik::paths::make_dirs(brenik::paths::resolve("/var/log"), false);
}

// Runs `body` in a child process of its own (the provider and the library
// are the process's): false when it cannot start or does not exit with 0.
template <class Body>
bool run_in_child(Body&& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The benchmarks registered so far, run with the program's arguments.
inline int run_registered(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
