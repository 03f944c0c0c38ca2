#include "intro/show.h"

// The picture and its fades are written with the show; until then the screen stays black.
void show_picture() {}
void fade_in_picture() {}
void fade_out_picture() {}
