/*
 * Holds a null far address until configure_output points it at real memory.
 */
#include "sound/dma_sample.h"

machine::FarPtr dma_sample = {0, 0};
