// Copies between the program's data segment and any memory below 1 MB
// (wrapping at 1 MB): to_far writes n bytes of near to phys, else reads them.
#pragma once
#include <cstdint>

void far_copy(uint32_t phys, void* near, uint32_t n, bool to_far);
