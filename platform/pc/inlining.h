// Where GCC and clang, which compiles the web page, want different inlining on the per-sample
// path. The browser's compiler gives every call of the page a frame of its own and spills
// around it every value the caller keeps: what GCC does well to keep apart, the page pays for
// as a call.
#pragma once

#ifdef __clang__
#define ZYK_INLINE_FOR_CLANG [[gnu::always_inline]]
#define ZYK_APART_BUT_FOR_CLANG [[gnu::always_inline]]
#else
#define ZYK_INLINE_FOR_CLANG
#define ZYK_APART_BUT_FOR_CLANG [[gnu::noinline]]
#endif
