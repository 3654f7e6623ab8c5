// Shared between the engine's allocation files; not part of the engine's interface.
#pragma once

#include <cstddef>

// calloc(1, size), except when the test seam (u4allocTestFail) makes this call fail: then null.
void* mem4rawAlloc(std::size_t size);
