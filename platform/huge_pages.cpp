/*
 * Shrinks a byte range inward to whole pages and passes what is left to madvise, or does nothing
 * where MADV_HUGEPAGE is undefined.
 */
#include "platform/huge_pages.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void AdviseHugePages(void* begin, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start: with 4096-byte pages, begin 5000 and 10000 bytes give
    // from 8192 and to 12288.
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace platform
