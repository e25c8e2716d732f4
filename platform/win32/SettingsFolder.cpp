#include <vessaro/SettingsFolder.h>

// Placeholder until the settings folder is implemented: nothing is accepted.
extern "C" int VessaroSetSettingsFolder(const char*) { return 0; }
