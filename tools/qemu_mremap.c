/* Preloaded by tools/run-arm64 into every arm64 program it runs under qemu-user.
 *
 * qemu 7.2 with a reserved guest address space (which run-arm64 asks for) mishandles an
 * in-place mremap that shrinks a mapping: it re-reserves the pages after the old end instead
 * of the freed tail, unmapping whatever lives there. LuaJIT's allocator shrinks its large
 * blocks that way on arm64, and the heap next to them disappears. An in-place shrink is the
 * same as unmapping the tail, which qemu does right; everything else goes to the kernel. */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void *mremap(void *old, size_t oldSize, size_t newSize, int flags, ...) {
    void *target = NULL;
    if (flags & MREMAP_FIXED) {
        va_list ap;
        va_start(ap, flags);
        target = va_arg(ap, void *);
        va_end(ap);
    }
    if ((flags & (MREMAP_MAYMOVE | MREMAP_FIXED)) == 0 && newSize != 0 && newSize < oldSize) {
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_t keep = (newSize + page - 1) & ~(page - 1);
        if (((uintptr_t)old & (page - 1)) == 0) {
            if (keep < oldSize && munmap((char *)old + keep, oldSize - keep) != 0) return MAP_FAILED;
            return old;
        }
    }
    return (void *)syscall(SYS_mremap, old, oldSize, newSize, flags, target);
}

/* Native programs the tests start (nginx, socat, protoc) must not inherit the preload. */
__attribute__((constructor)) static void forgetPreload(void) { unsetenv("LD_PRELOAD"); }
