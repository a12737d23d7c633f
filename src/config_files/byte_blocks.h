// Sixteen bytes compared at once through the compilers' vector types (GCC
// and Clang both have them: SSE2 on x86-64, plain code where there is no
// vector unit), so that scanning a file is not one branch per byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelvor {

inline constexpr std::size_t kBlockSize = 16;

// One or two byte values; a single value is held twice.
struct BytePair {
  unsigned char a, b;
};

// The bytes b with (b | mask) == value: one byte, or two that differ in a
// single bit such as the two letter cases of most code pages, or more.
struct ByteClass {
  unsigned char mask, value;
};

namespace block_detail {

// The vectors stay inside these functions: passing one by value would
// change the calling convention of a build without SSE.
using Block = unsigned char __attribute__((vector_size(kBlockSize)));

inline Block In(const char* bytes, BytePair pair) {
  Block block;
  std::memcpy(&block, bytes, kBlockSize);
  return reinterpret_cast<Block>(block == (Block{} + pair.a)) |
         reinterpret_cast<Block>(block == (Block{} + pair.b));
}

inline Block In(const char* bytes, ByteClass set) {
  Block block;
  std::memcpy(&block, bytes, kBlockSize);
  return reinterpret_cast<Block>((block | set.mask) == (Block{} + set.value));
}

// Bit i for byte i of a mask of 0xFF and 0 bytes.
inline std::uint32_t Bits(Block mask) {
#if defined(__SSE2__)
  using SignedBlock = char __attribute__((vector_size(kBlockSize)));
  return static_cast<std::uint32_t>(
      __builtin_ia32_pmovmskb128(reinterpret_cast<SignedBlock>(mask)));
#else
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  if ((half[0] | half[1]) == 0) return 0;
  // The multiplication gathers the top bit of each byte into the top byte.
  const auto gather = [](std::uint64_t x) {
    return static_cast<std::uint32_t>(((x & 0x8080808080808080u) * 0x0002040810204081u) >> 56);
  };
  return gather(half[0]) | gather(half[1]) << 8;
#endif
}

}  // namespace block_detail

// Bit i is set when byte i of the sixteen at `bytes` is one of `pair`.
inline std::uint32_t BlockBytesIn(const char* bytes, BytePair pair) {
  return block_detail::Bits(block_detail::In(bytes, pair));
}

// Bit i is set when byte i at `x` is in `cx` and byte i at `y` in `cy`.
inline std::uint32_t BlockBytesInBoth(const char* x, ByteClass cx, const char* y, ByteClass cy) {
  return block_detail::Bits(block_detail::In(x, cx) & block_detail::In(y, cy));
}

}  // namespace zelvor
