/* The few library functions the compiler may call, and test-pattern helpers. */
#include "n64.h"

void* memset(void* d, int c, unsigned int n)
{
    /* The volatile pointer keeps the compiler from turning this loop back into a call to memset,
       which would recurse. */
    volatile uint8_t* p = (volatile uint8_t*)d;
    while (n--)
        *p++ = (uint8_t)c;
    return d;
}

/* Copies upwards, so an overlapping destination must lie below the source. */
void* memcpy(void* d, const void* s, unsigned int n)
{
    volatile uint8_t* p = (volatile uint8_t*)d;
    const uint8_t* q = (const uint8_t*)s;
    while (n--)
        *p++ = *q++;
    return d;
}

uint32_t pattern_random(uint32_t* seed)
{
    *seed = *seed * 1103515245u + 12345u;
    /* The upper half is returned because the low bits of such a generator repeat after short
       periods. */
    return *seed >> 16;
}

/* sin(i * 90 / 64 degrees) * 256 for i = 0..64 */
static const int16_t quarter_sine[65] = {
    0,   6,   13,  19,  25,  31,  38,  44,  50,  56,  62,  68,  74,  80,  86,  92,  98,
    104, 109, 115, 121, 126, 132, 137, 142, 147, 152, 157, 162, 167, 172, 177, 181, 185,
    190, 194, 198, 202, 206, 209, 213, 216, 220, 223, 226, 229, 231, 234, 237, 239, 241,
    243, 245, 247, 248, 250, 251, 252, 253, 254, 255, 255, 256, 256, 256};

/* Folds the angle into the first quarter by symmetry: 100 reads entry 28 and gives 162. Entry 64
   is needed for the peaks at 64 and 192. */
int32_t sin256(uint32_t angle)
{
    angle &= 255;
    if (angle < 64)
        return quarter_sine[angle];
    if (angle < 128)
        return quarter_sine[128 - angle];
    if (angle < 192)
        return -quarter_sine[angle - 128];
    return -quarter_sine[256 - angle];
}

int32_t cos256(uint32_t angle) { return sin256(angle + 64); }

/* 64-bit division for the triangle set-up (the toolchain's own runtime library is built
   for a newer MIPS revision than the VR4300). */
uint64_t __udivdi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);

/* Binary long division, one quotient bit per step from the top; a zero divisor gives all ones. */
uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    if (d == 0)
        return ~0ull;
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; i--) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ull << i;
        }
    }
    return q;
}

/* Divides the magnitudes and restores the sign, so -7 / 2 gives -3. Negating as unsigned avoids
   signed overflow for the most negative input. */
int64_t __divdi3(int64_t n, int64_t d)
{
    int negative = (n < 0) != (d < 0);
    uint64_t un = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
    uint64_t ud = d < 0 ? 0 - (uint64_t)d : (uint64_t)d;
    uint64_t q = __udivdi3(un, ud);
    return negative ? -(int64_t)q : (int64_t)q;
}
