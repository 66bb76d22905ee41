/* Console registers, the memory map of the test programs and small helpers. */
#ifndef QUARNEL_ROM_N64_H
#define QUARNEL_ROM_N64_H

typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;
typedef unsigned long long uint64_t;

#define REG32(a) (*(volatile uint32_t*)(a))

/* RDP command registers */
#define DPC_START_REG REG32(0xA4100000)
#define DPC_END_REG REG32(0xA4100004)
#define DPC_CURRENT_REG REG32(0xA4100008)
#define DPC_STATUS_REG REG32(0xA410000C)

/* MIPS interface */
#define MI_INIT_MODE_REG REG32(0xA4300000)
#define MI_INTR_REG REG32(0xA4300008)
#define MI_INTR_MASK_REG REG32(0xA430000C)
#define MI_INTR_VI 0x08u
#define MI_INTR_DP 0x20u
#define MI_CLEAR_DP_INTR 0x0800u

/* Video interface, in register order */
#define VI_BASE 0xA4400000u
#define VI_REG(i) REG32(VI_BASE + 4u * (i))
#define VI_CONTROL 0
#define VI_ORIGIN 1
#define VI_WIDTH 2
#define VI_INTR 3
#define VI_V_CURRENT 4
#define VI_TIMING 5
#define VI_V_SYNC 6
#define VI_H_SYNC 7
#define VI_LEAP 8
#define VI_H_START 9
#define VI_V_START 10
#define VI_V_BURST 11
#define VI_X_SCALE 12
#define VI_Y_SCALE 13

/* Memory map (physical addresses): the program lives below 1 MiB. */
#define FB0_ADDR 0x00100000u
#define FB1_ADDR 0x00230000u
#define ZBUF_ADDR 0x00360000u

/* Uncached pointer to a physical address or to a program object. */
#define UNCACHED(p) ((void*)(((uint32_t)(p) & 0x1FFFFFFFu) | 0xA0000000u))
#define PHYS(p) ((uint32_t)(p) & 0x1FFFFFFFu)

void* memset(void* d, int c, unsigned int n);
void* memcpy(void* d, const void* s, unsigned int n);

/* A deterministic pseudo-random sequence for test patterns. */
uint32_t pattern_random(uint32_t* seed);
/* Sine of angle (256 steps per turn), scaled to -256..256. */
int32_t sin256(uint32_t angle);
int32_t cos256(uint32_t angle);

#endif
