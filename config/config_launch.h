// SPDX-License-Identifier: MIT
#pragma once

// Hides the main window and shows the configuration dialog of model 1 ("7310设置",
// CONFIG1) or model 2 ("73HX设置", CONFIG2), not modal, loading it if needed.
void openConfigDialog(int model);
