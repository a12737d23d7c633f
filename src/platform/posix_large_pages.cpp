// Big blocks of memory ask the system for large pages. A file's text and
// its index of lines are touched page by page as they are filled: in small
// pages that is thousands of faults, in large ones a few. Only a hint; the
// blocks are the allocator's as always. Linked into programs, not libraries.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// The address sanitizer keeps its own books on every allocation.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;

void* Allocate(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
#if defined(MADV_HUGEPAGE)
      // Only the large pages wholly inside the block.
      const auto start = reinterpret_cast<std::uintptr_t>(block);
      const std::uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
      const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
      if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#endif
