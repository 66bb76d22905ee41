/* Program entry: interrupts off (the programs poll MI_INTR), a stack, a cleared bss, main. */
    .section .start, "ax"
    .set noreorder
    .set noat
    .global _start
_start:
    mfc0    $t0, $12                    /* Status: clear IE */
    li      $t1, ~1
    and     $t0, $t0, $t1
    mtc0    $t0, $12
    nop
    li      $sp, 0x800FFFF0
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
3:  b       3b
    nop
