#include "config/config_launch.h"

// Placeholder until the configuration dialogs land.
void openConfigDialog(int) {}
