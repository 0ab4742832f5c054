// Exported names of the distributions subsystem.
#ifndef KORVANE_DISTRIBUTIONS_DISTRIBUTIONS_H
#define KORVANE_DISTRIBUTIONS_DISTRIBUTIONS_H

#include "host/host.h"

#endif
