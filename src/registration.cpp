// Registers every host entry point with R, with argument types for the .C ones so
// R rejects a call of the wrong shape before it reaches the library. Dynamic lookup
// stays on: change-statistic terms are found by name with R_FindSymbol.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "distributions/distributions.h"
#include "edgestore/edgestore.h"
#include "engine/engine.h"
#include "host/host.h"
#include "layout/layout.h"
#include "model/model.h"
#include "samplers/samplers.h"

// Each subsystem lists its entry points in routines.inc:
//   KV_C_ROUTINE(name, type, type, ...)   a .C routine and its argument types
//   KV_C_ROUTINE_UNTYPED(name, count)     a .C routine taking an argument of any type
//                                         (R's registration has no "any" type)
//   KV_CALL_ROUTINE(name, argument count) a .Call routine

#define KV_C_ROUTINE(name, ...) \
  static R_NativePrimitiveArgType name##_types[] = {__VA_ARGS__};
#define KV_C_ROUTINE_UNTYPED(name, count)
#define KV_CALL_ROUTINE(name, count)
#include "distributions/routines.inc"
#include "edgestore/routines.inc"
#include "engine/routines.inc"
#include "host/routines.inc"
#include "layout/routines.inc"
#include "model/routines.inc"
#include "samplers/routines.inc"
#undef KV_C_ROUTINE
#undef KV_C_ROUTINE_UNTYPED
#undef KV_CALL_ROUTINE

#define KV_C_ROUTINE(name, ...)                                               \
  {#name, reinterpret_cast<DL_FUNC>(&name),                                   \
   static_cast<int>(sizeof(name##_types) / sizeof(R_NativePrimitiveArgType)), \
   name##_types},
#define KV_C_ROUTINE_UNTYPED(name, count) \
  {#name, reinterpret_cast<DL_FUNC>(&name), count, nullptr},
#define KV_CALL_ROUTINE(name, count)
static const R_CMethodDef c_routines[] = {
#include "distributions/routines.inc"
#include "edgestore/routines.inc"
#include "engine/routines.inc"
#include "host/routines.inc"
#include "layout/routines.inc"
#include "model/routines.inc"
#include "samplers/routines.inc"
    {nullptr, nullptr, 0, nullptr}};
#undef KV_C_ROUTINE
#undef KV_C_ROUTINE_UNTYPED
#undef KV_CALL_ROUTINE

#define KV_C_ROUTINE(name, ...)
#define KV_C_ROUTINE_UNTYPED(name, count)
#define KV_CALL_ROUTINE(name, count) {#name, reinterpret_cast<DL_FUNC>(&name), count},
static const R_CallMethodDef call_routines[] = {
#include "distributions/routines.inc"
#include "edgestore/routines.inc"
#include "engine/routines.inc"
#include "host/routines.inc"
#include "layout/routines.inc"
#include "model/routines.inc"
#include "samplers/routines.inc"
    {nullptr, nullptr, 0}};
#undef KV_C_ROUTINE
#undef KV_C_ROUTINE_UNTYPED
#undef KV_CALL_ROUTINE

extern "C" __attribute__((visibility("default"))) void R_init_korvane(DllInfo* dll) {
  R_registerRoutines(dll, c_routines, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
  kv::host::initialise();
}
