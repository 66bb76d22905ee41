// The memory and registers of an emulated host, laid out the way the Mupen64Plus
// core hands them to a video plugin: RDRAM, DMEM and IMEM as host-order 32-bit
// words, the ROM header, and one 32-bit word per register. Used by the tools and
// tests that play the host themselves.
#pragma once
#include <mupen64plus/m64p_plugin.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <sys/mman.h>

struct host_memory {
    static constexpr uint32_t rdram_bytes = 0x800000;
    static constexpr uint32_t rdram_words = rdram_bytes / 4;

    // Console words in host order. Zero-filled pages mapped for this host alone:
    // making one costs nothing until it is written, and zero_rdram() gives the
    // written pages back.
    std::span<uint32_t> rdram = map_rdram();
    uint32_t dmem[1024] = {};
    uint32_t imem[1024] = {};
    uint8_t header[64] = {};
    uint32_t mi_intr = 0;
    uint32_t dpc[8] = {}; // start, end, current, status, clock, bufbusy, pipebusy, tmem
    uint32_t vi[14] = {}; // VI_STATUS_REG .. VI_Y_SCALE_REG

    host_memory() = default;
    host_memory(const host_memory&) = delete;
    host_memory& operator=(const host_memory&) = delete;
    ~host_memory() { munmap(rdram.data(), rdram_bytes); }

    // Sets all of RDRAM to zero, in proportion to what was written.
    void zero_rdram()
    {
        if (madvise(rdram.data(), rdram_bytes, MADV_DONTNEED) != 0) {
            std::perror("host_memory: zeroing RDRAM");
            std::abort();
        }
    }

    // A GFX_INFO record pointing at this memory, with the given interrupt check.
    GFX_INFO gfx_info(void (*check_interrupts)())
    {
        GFX_INFO info{};
        info.HEADER = header;
        info.RDRAM = reinterpret_cast<unsigned char*>(rdram.data());
        info.DMEM = reinterpret_cast<unsigned char*>(dmem);
        info.IMEM = reinterpret_cast<unsigned char*>(imem);
        info.MI_INTR_REG = &mi_intr;
        unsigned int** dp[8] = {&info.DPC_START_REG,   &info.DPC_END_REG,     &info.DPC_CURRENT_REG,
                                &info.DPC_STATUS_REG,  &info.DPC_CLOCK_REG,   &info.DPC_BUFBUSY_REG,
                                &info.DPC_PIPEBUSY_REG, &info.DPC_TMEM_REG};
        for (int i = 0; i < 8; i++)
            *dp[i] = &dpc[i];
        unsigned int** v[14] = {&info.VI_STATUS_REG,  &info.VI_ORIGIN_REG,         &info.VI_WIDTH_REG,
                                &info.VI_INTR_REG,    &info.VI_V_CURRENT_LINE_REG, &info.VI_TIMING_REG,
                                &info.VI_V_SYNC_REG,  &info.VI_H_SYNC_REG,         &info.VI_LEAP_REG,
                                &info.VI_H_START_REG, &info.VI_V_START_REG,        &info.VI_V_BURST_REG,
                                &info.VI_X_SCALE_REG, &info.VI_Y_SCALE_REG};
        for (int i = 0; i < 14; i++)
            *v[i] = &vi[i];
        info.CheckInterrupts = check_interrupts;
        return info;
    }

private:
    static std::span<uint32_t> map_rdram()
    {
        void* p = mmap(nullptr, rdram_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("host_memory: mapping RDRAM");
            std::abort();
        }
        return {static_cast<uint32_t*>(p), rdram_words};
    }
};
