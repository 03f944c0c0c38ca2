// Where GCC and clang, which compiles the web page, want different choices on the per-sample
// path, each named for what the place is. The inlining differs for one reason: the browser's
// compiler gives every call of the page a frame of its own and spills around it every value
// the caller keeps, and a function apart on a path that can reach the host's poll is one that
// the page's stack switching must instrument. What GCC does well to keep apart, the page pays
// for as a call.
#pragma once

// A printer port's step on the routes that play a sample on two sides (a box of a pair, the
// stereo DAC's latches): inline for GCC, which puts it only into the timer routines' few
// writes; apart for clang, where every port write of the intro is inline and each would carry
// a copy of it into the page.
#ifdef __clang__
#define ZYK_TWO_SIDED_DAC_STEP [[gnu::noinline]]
#else
#define ZYK_TWO_SIDED_DAC_STEP [[gnu::always_inline]]
#endif

// Whether __builtin_constant_p knows a port a caller gave as a constant (machine::out8). GCC
// settles it after the link-time inlining, where the caller's constants are in sight; clang
// settles it before, where it would always say no, so there the writes are told apart at run
// time: the speaker's ports by their numbers, which on the page costs less than the bus, and
// the printer registers as Pc::port_out says.
namespace pc {
#ifdef __clang__
constexpr bool kConstantPortsKnown = false;
#else
constexpr bool kConstantPortsKnown = true;
#endif
}  // namespace pc
