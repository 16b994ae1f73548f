// bktree: prints the adapter tree of the unified adapter API (libmorix):
// the adapters with serial number, model, type and versions, their physical
// ports and the ports' FC and FCoE functions with names, state, speed and
// target and LUN counts, and their NIC functions with interface name, MAC
// address and link. It starts the library, reads the tree and stops the
// library, all through MORIX_* calls; exits 1 with a line naming the step
// that failed.
#include "morix/morix_api.h"

#include "tree_text.h"

#include <cstdio>
#include <cstring>

namespace {

int fail(const char* step, MorixStatus status) {
    std::fprintf(stderr, "bktree: %s failed (status 0x%08x)\n", step, status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: bktree\n"
                     "Prints the adapters, physical ports and FC and NIC functions that the unified adapter API finds.\n");
        return help ? 0 : 2;
    }
    if (const MorixStatus status = MORIX_Initialize(0, nullptr); status != MORIX_SUCCESS)
        return fail("MORIX_Initialize", status);
    const _morix_list_t* tree = MORIX_GetAdapterList();
    if (tree == nullptr) {
        MORIX_Uninitialize();
        std::fprintf(stderr, "bktree: MORIX_GetAdapterList failed (no adapter tree)\n");
        return 1;
    }
    std::fputs(bktools::tree_text(tree).c_str(), stdout);
    if (const MorixStatus status = MORIX_Uninitialize(); status != MORIX_SUCCESS)
        return fail("MORIX_Uninitialize", status);
    return 0;
}
