// Writes a settings file that holds the defaults, through the plug-in's own
// settings-writing code, so that the file shipped beside each DLL is the one
// the plug-in itself would create at its first start.
//   default_settings <file.ini>
#include <cstdio>

#include "settings/profile.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: default_settings <file.ini>\n");
        return 2;
    }
    // Written afresh: the profile writer would otherwise merge into an old file.
    std::remove(argv[1]);
    WriteSettings(kDefaultSettings, argv[1]);
    if (!ProfileExists(argv[1])) {
        std::fprintf(stderr, "default_settings: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
