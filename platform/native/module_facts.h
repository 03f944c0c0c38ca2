// --info: what the intro's own module reader makes of a file, told the way a musician asks
// about a module, without running the intro.
#pragma once

#include <cstdio>

#include "platform/native/options.h"

namespace native {

// Reads the music file the intro would open on this machine (MODULE, or the dd-zyk.zyk of the
// DOS directory) with the intro's reader and writes its facts to `out`. The exit status: 0, or
// 1 when the reader refused the file (the reason on standard error).
int print_module_facts(const Options& options, std::FILE* out);

}  // namespace native
