// Functions shared by the files of the data-file layer (not part of the engine's interface).
#pragma once

#include "engine/data4.h"

// Closes a data file whose user count reached 0: header write when dirty, memo file, data file.
// Returns 0 or the first error met; every step runs.
int dfile4close(TABLEFILE4* d);

// Releases every lock the handle holds, whatever unlockAuto says (used when the handle is closed).
int dfile4unlockAll(TABLE4* data);
