// Big blocks of memory are made of large pages. A file's text and its index
// of lines are touched page by page as they are filled: in small pages that
// is thousands of faults, in large ones a few. So a big block starts on a
// large page and is a whole number of them, with the system asked to back
// it so (only a hint). Linked into programs, not libraries.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// The address sanitizer keeps its own books on every allocation.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

constexpr std::size_t kLargePage = 2 * 1024 * 1024;

void* Allocate(std::size_t size) {
  const bool big = size >= 2 * kLargePage;
  if (big && size > SIZE_MAX - kLargePage) throw std::bad_alloc();
  const std::size_t whole_pages = (size + kLargePage - 1) & ~(kLargePage - 1);
  for (;;) {
    void* block =
        big ? std::aligned_alloc(kLargePage, whole_pages) : std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
#if defined(MADV_HUGEPAGE)
      if (big) madvise(block, whole_pages, MADV_HUGEPAGE);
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
