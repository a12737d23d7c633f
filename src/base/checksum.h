// The checksum a backup carries of each of its texts and of its own header,
// so that the next run can tell a whole backup from one a power cut left
// part-written.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvor {

// CRC-32 (the IEEE polynomial, as zip and gzip have it) of the bytes.
std::uint32_t Crc32(std::string_view bytes);

}  // namespace zelvor
