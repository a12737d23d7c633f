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

namespace block_detail {

// Vectors go by reference only: by value they would change the calling
// convention of a build without SSE.
using Block = unsigned char __attribute__((vector_size(kBlockSize)));

}  // namespace block_detail

// The bytes b with (b | mask) == value: one byte, or two that differ in a
// single bit such as the two letter cases of most code pages, or more. Both
// are kept spread over a whole block, ready for comparing.
class ByteClass {
 public:
  ByteClass() = default;
  ByteClass(unsigned char mask, unsigned char value)
      : mask_(mask + block_detail::Block{}), value_(value + block_detail::Block{}) {}
  const block_detail::Block& Mask() const { return mask_; }
  const block_detail::Block& Value() const { return value_; }

 private:
  block_detail::Block mask_{}, value_{};
};

namespace block_detail {

inline void Load(const char* bytes, Block& block) { std::memcpy(&block, bytes, kBlockSize); }

// Bit i for byte i of a mask of 0xFF and 0 bytes.
inline std::uint32_t Bits(const Block& mask) {
#if defined(__SSE2__)
  using SignedBlock = char __attribute__((vector_size(kBlockSize)));
  return static_cast<std::uint32_t>(
      __builtin_ia32_pmovmskb128(reinterpret_cast<const SignedBlock&>(mask)));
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

// The line break bytes of blocks, and whether any of them held a NUL.
class BreakScan {
 public:
  // Bit i of cr and lf is set when byte i of the sixteen at `bytes` is CR
  // or LF.
  void Scan(const char* bytes, std::uint32_t& cr, std::uint32_t& lf) {
    block_detail::Block block;
    block_detail::Load(bytes, block);
    using block_detail::Block;
    cr = block_detail::Bits(reinterpret_cast<Block>(block == (Block{} + '\r')));
    lf = block_detail::Bits(reinterpret_cast<Block>(block == (Block{} + '\n')));
    nul_ |= reinterpret_cast<Block>(block == Block{});
  }
  bool SawNul() const { return block_detail::Bits(nul_) != 0; }

 private:
  block_detail::Block nul_{};
};

// A place passes when its byte is in `first` and the byte `reach` places on
// is in `last`.
struct PairProbe {
  ByteClass first, last;
  std::size_t reach = 0;
};

namespace block_detail {

inline void Passing(const Block& at_block, const char* block, const PairProbe& probe,
                    Block& passing) {
  Block far;
  Load(block + probe.reach, far);
  passing = reinterpret_cast<Block>((at_block | probe.first.Mask()) == probe.first.Value()) &
            reinterpret_cast<Block>((far | probe.last.Mask()) == probe.last.Value());
}

}  // namespace block_detail

// Bit i is set when place i of the sixteen from `block` passes the probe.
inline std::uint32_t BlockPassing(const char* block, const PairProbe& probe) {
  block_detail::Block at_block, passing;
  block_detail::Load(block, at_block);
  block_detail::Passing(at_block, block, probe, passing);
  return block_detail::Bits(passing);
}

namespace block_detail {

// Whether any of the sixteen places from `block` passes any of the probes:
// one test of the block for all of them.
inline const PairProbe& Of(const PairProbe& probe) { return probe; }
inline const PairProbe& Of(const PairProbe* probe) { return *probe; }

template <typename Probe>
bool AnyPassing(const char* block, const Probe* probes, std::size_t count) {
  Block at_block, any{};
  Load(block, at_block);
  for (std::size_t i = 0; i < count; ++i) {
    Block passing;
    Passing(at_block, block, Of(probes[i]), passing);
    any |= passing;
  }
  return Bits(any) != 0;
}

// The probes held by value, a fixed number of them, so that the loop below
// keeps them in registers instead of loading them for every block.
template <std::size_t N>
std::size_t DownToPassing(const char* bytes, std::size_t end, const PairProbe* const* probes) {
  PairProbe held[N];
  for (std::size_t i = 0; i < N; ++i) held[i] = *probes[i];
  for (; end >= kBlockSize; end -= kBlockSize) {
    if (AnyPassing(bytes + end - kBlockSize, held, N)) break;
  }
  return end;
}

}  // namespace block_detail

// Where, going down from `end` a block at a time, the first block stands in
// which a place passes any of the probes: the new end, the block being the
// sixteen bytes before it; less than a block when there is none.
inline std::size_t DownToPassing(const char* bytes, std::size_t end, const PairProbe* const* probes,
                                 std::size_t count) {
  using block_detail::DownToPassing;
  switch (count) {
    case 1:
      return DownToPassing<1>(bytes, end, probes);
    case 2:
      return DownToPassing<2>(bytes, end, probes);
    case 3:
      return DownToPassing<3>(bytes, end, probes);
    case 4:
      return DownToPassing<4>(bytes, end, probes);
    case 5:
      return DownToPassing<5>(bytes, end, probes);
    default:
      break;
  }
  for (; end >= kBlockSize; end -= kBlockSize) {
    if (block_detail::AnyPassing(bytes + end - kBlockSize, probes, count)) break;
  }
  return end;
}

}  // namespace zelvor
