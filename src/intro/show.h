// The built-in picture and its palette fades.
#pragma once

void show_picture();
void fade_in_picture();
void fade_out_picture();
