// The eight output devices and the route that hands each mixed sample to the chosen one.
#pragma once

// Fixes the output route for PlayerConfig.device, once, before playback starts.
void configure_output();
