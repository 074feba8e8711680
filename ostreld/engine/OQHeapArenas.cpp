/*
 * Caps the C library's malloc at one arena through mallopt, so all threads allocate from one heap.
 */
#include "ostreld/engine/OQHeapArenas.h"

#include <malloc.h>

void OQHeapArenas::shareOne()
{
    mallopt(M_ARENA_MAX, 1);
}
