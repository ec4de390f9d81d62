// VIZAD_READS_WHOLE_BLOCKS marks a function whose vector loads read the whole
// aligned blocks that hold a NUL-terminated text: bytes before the text and
// past its NUL that cannot fault (an aligned block lies in one page) and that
// the function masks off. An address sanitizer would report those bytes as
// outside the text, so its builds leave the marked functions' reads
// unchecked; everything else stays checked. Used by the entry prefilter's
// measuring scan (literal/PairScanLoop.h) and the lanes it loads through.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VIZAD_READS_WHOLE_BLOCKS __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIZAD_READS_WHOLE_BLOCKS __attribute__((no_sanitize_address))
#endif
#endif
#ifndef VIZAD_READS_WHOLE_BLOCKS
#define VIZAD_READS_WHOLE_BLOCKS
#endif
