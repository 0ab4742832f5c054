// Exported names of the edgestore subsystem.
#ifndef KORVANE_EDGESTORE_EDGESTORE_H
#define KORVANE_EDGESTORE_EDGESTORE_H

#include "host/host.h"

#endif
