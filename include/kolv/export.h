// Marks the extern "C" entry points that a shared object exports; everything else stays hidden.
#pragma once

#if defined(__cplusplus)
#define KOLV_EXTERN_C extern "C"
#else
#define KOLV_EXTERN_C extern
#endif

// Every shared object is built with hidden visibility, so an export must say so itself; the host
// resolves these by their plain names with dlsym.
#define KOLV_EXPORT KOLV_EXTERN_C __attribute__((visibility("default")))
