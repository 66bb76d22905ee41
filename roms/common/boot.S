/* Boot stub, run from SP DMEM: copies the program from the cartridge into RDRAM with
   one PI DMA and jumps to its entry point. */
    .section .boot, "ax"
    .set noreorder
    .set noat
    .global boot_stub
boot_stub:
    lui     $t0, 0xA460                 /* PI registers */
    la      $t1, __program_phys
    sw      $t1, 0x00($t0)              /* PI_DRAM_ADDR */
    la      $t1, __program_rom
    sw      $t1, 0x04($t0)              /* PI_CART_ADDR */
    la      $t1, __program_size_m1
    sw      $t1, 0x0C($t0)              /* PI_WR_LEN: cartridge to RDRAM, length - 1 */
1:  lw      $t1, 0x10($t0)              /* PI_STATUS: DMA or IO busy */
    andi    $t1, $t1, 3
    bnez    $t1, 1b
    nop
    la      $t0, _start
    jr      $t0
    nop
