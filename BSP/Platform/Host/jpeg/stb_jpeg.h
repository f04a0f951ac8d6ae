// stb_image (header-only, libstb-dev) as the host's JPEG decoder: JPEG
// only, from memory, its code private to the file that includes this. The
// codec stand-in decodes with it, and tests use it as an outside decoder
// with no Huffman tables of its own to fall back on. The including file is
// compiled with -isystem /usr/include/stb.
#pragma once

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_SIMD
#include <stb_image.h>
