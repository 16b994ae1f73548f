/* A program of its own that uses the installed libmorix through its
 * exported names only: it points the engine at the installed library folder
 * (where the adapter properties file lies), rebuilds the inventory and
 * prints one line per adapter entry:
 *   <supported|unsupported> TAB <serial number> TAB <WWPN> TAB <description>
 * usage: outside_program <installed library folder>/ */
#include <morix/adapterlist.h>
#include <morix/ossimpl.h>
#include <morix/rebuild.h>
#include <morix/tuvoprefs.h>

#include <stdio.h>
#include <string.h>

/* A text field that may fill its array unterminated. */
#define FIELD(entry, field) (int)strnlen((entry)->field, sizeof (entry)->field), (entry)->field

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <installed library folder>/\n", argv[0]);
        return 2;
    }
    /* The engine's console log would interleave with the listing. */
    g_bOperateInQuietMode = 1;
    if (TUVOSetInstallationDir(argv[1]) != 0 || TUVOReinitializeDevices() != 0) {
        fprintf(stderr, "outside_program: the inventory rebuild failed\n");
        return 1;
    }
    const AdapterList *list = GetAdapterList();
    for (const AdapterListEntry *entry = list->Head; entry != NULL; entry = entry->Next)
        printf("%s\t%.*s\t%.*s\t%.*s\n", entry->EnableStatus ? "supported" : "unsupported", FIELD(entry, SerialNumber),
               FIELD(entry, WWPNText), FIELD(entry, Description));
    return 0;
}
