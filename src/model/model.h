// Exported names of the model subsystem.
#ifndef KORVANE_MODEL_MODEL_H
#define KORVANE_MODEL_MODEL_H

#include "host/host.h"

#endif
