/* The cartridge header. ROM_NAME (a string of up to 20 characters) and ROM_COUNTRY
   (a character: 'E' for an NTSC console, 'P' for PAL) come from the build. */
    .section .header, "a"
header_start:
    .word 0x80371240            /* PI domain 1 timing; also the image's byte-order mark */
    .word 0x0000000F            /* clock rate */
    .word _start                /* entry point */
    .word 0x0000144C            /* release */
    .word 0, 0                  /* checksums: the program is not checked by an emulated boot */
    .word 0, 0
    .ascii ROM_NAME
    .org 0x34, 0x20
    .word 0
    .byte 0, 0, 0
    .byte 'N'                   /* media: cartridge */
    .ascii "QR"                 /* cartridge id */
    .byte ROM_COUNTRY
    .byte 0                     /* version */
