// --info: what the intro's own module reader makes of a file, told the way a musician asks
// about a module, without running the intro: as text for people, or with --json as one JSON
// object for a script.
#pragma once

#include <cstdio>
#include <string>

#include "platform/native/options.h"

namespace native {

// Reads the music file the intro would open on this machine (MODULE, or the music file of the
// DOS directory) with the intro's reader and writes its facts to `out`. The exit status: 0; 1
// when the intro cannot use the file (why: on standard error, or in the JSON object); 2 when
// --start-order names no entry of its song.
int print_module_facts(const Options& options, std::FILE* out);

// Why --start-order cannot start this module's song, or "" when it can. A module the intro
// cannot read passes: the intro says so itself when it runs.
std::string check_start_order(const Options& options);

}  // namespace native
