// dma_sample: the two bytes the Sound Blaster's DMA channel fetches over and over, byte 0 alone
// in mono, byte 0 then byte 1 in stereo. The DMA controller reads them by their physical
// address, so they are the machine's own memory, reached as far memory: the first two bytes of
// the program's block for DMA. configure_output places them before anything stores into them.
#pragma once

#include "machine/machine.h"

extern machine::FarPtr dma_sample;
