// Exported names of the layout subsystem.
#ifndef KORVANE_LAYOUT_LAYOUT_H
#define KORVANE_LAYOUT_LAYOUT_H

#include "host/host.h"

#endif
