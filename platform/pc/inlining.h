// Where GCC and clang, which compiles the web page, want different inlining on the per-sample
// path. Clang settles its inlining across files at the link, and the page's compiler then
// wraps every call in a frame of its own, with every value the caller keeps spilled around it:
// what GCC does well to keep apart, the page pays for as a call.
#pragma once

#ifdef __clang__
#define ZYK_INLINE_FOR_CLANG [[gnu::always_inline]]
#define ZYK_APART_BUT_FOR_CLANG [[gnu::always_inline]]
#else
#define ZYK_INLINE_FOR_CLANG
#define ZYK_APART_BUT_FOR_CLANG [[gnu::noinline]]
#endif
