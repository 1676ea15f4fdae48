// The contracts' one translation unit: every record's offsets and sizes are checked here, once,
// in each build that compiles the contracts.
#include "kolv/record_layout.h"
