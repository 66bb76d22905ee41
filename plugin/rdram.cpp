/*
 * Holds the one global set of RDRAM views and derives its limits from the size.
 */
#include "plugin/rdram.h"

rdram_views g_rdram;

void rdram_views_setup(uint32_t* rdram, uint8_t* hidden, uint32_t size)
{
    g_rdram.rdram_words = rdram;
    g_rdram.rdram_halfwords = reinterpret_cast<uint16_t*>(rdram);
    g_rdram.rdram_bytes = reinterpret_cast<uint8_t*>(rdram);
    g_rdram.rdram_hidden = hidden;
    if (size == 0 || !rdram || !hidden) {
        // Nothing exists: make every view empty so all accesses fall outside.
        g_rdram = rdram_views{};
        return;
    }
    // Limits are last valid indices, not counts: size 0x800000 gives 0x7FFFFF, 0x3FFFFF and
    // 0x1FFFFF.
    g_rdram.byte_limit = size - 1;
    g_rdram.halfword_limit = ((size - 1) >> 1) & 0xFFFFFF;
    g_rdram.word_limit = ((size - 1) >> 2) & 0xFFFFFF;
}

void rdram_views_clear() { g_rdram = rdram_views{}; }
