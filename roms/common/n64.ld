/* ROM image layout: the header at 0x0, the boot stub at 0x40 (run by the console from
   SP DMEM at 0xA4000040), the program from ROM offset 0x1000, linked to run at 0x80001000. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    .header 0x00000000 : AT(0x00000000) { KEEP(*(.header)) }
    .boot 0xA4000040 : AT(0x00000040) { KEEP(*(.boot)) }

    .text 0x80001000 : AT(0x00001000)
    {
        __program_start = .;
        KEEP(*(.start))
        *(.text .text.*)
        *(.rodata .rodata.* .rodata1)
        *(.data .data.* .sdata .sdata.*)
        . = ALIGN(8);
        __program_end = .;
    }

    .bss (NOLOAD) : ALIGN(16)
    {
        __bss_start = .;
        *(.sbss .sbss.* .bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }

    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.eh_frame*) *(.mdebug*) }
}

__program_rom = 0x10001000;
__program_phys = __program_start & 0x1FFFFFFF;
__program_size_m1 = __program_end - __program_start - 1;
