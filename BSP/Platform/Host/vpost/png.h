// A minimal PNG writer for snapshots: 8-bit RGB, no filtering, the image
// data in stored (uncompressed) deflate blocks inside a zlib stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::png {

// 'rgb' holds width x height pixels of three bytes, row by row.
std::vector<std::uint8_t> encode(unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb);
// False when the file cannot be written.
bool write(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const std::uint8_t* data, std::size_t size);

}  // namespace sim::png
