#include "intro/scroller.h"

// Written with the show; until then the show ends at once.
void run_scroller() {}
