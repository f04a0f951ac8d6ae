// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104).

#include "sha_hmac.h"

#include <cstring>

namespace {

// Computes SHA-256 digests, in pieces or in one call, and builds a keyed digest on top of them. A
// context goes through sha256_init, any number of sha256_update calls and one sha256_final; it
// carries the running state, the bytes of an unfinished block and the bit count. Each full block
// is mixed into the state by sha256_transform, and the final step pads what is left. hmacsha256
// runs this sequence twice, feeding the first digest into the second run.
constexpr UINT32 kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr UINT32 kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr UINT8 kInnerPad = 0x36;
constexpr UINT8 kOuterPad = 0x5C;

// n must be 1 to 31, as a shift by 32 is undefined.
inline UINT32 rotr(UINT32 x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Reading byte by byte gives the same word on any byte order and needs no alignment.
inline UINT32 load_be32(const UINT8* p) {
  return (UINT32)p[0] << 24 | (UINT32)p[1] << 16 | (UINT32)p[2] << 8 | (UINT32)p[3];
}

inline void store_be32(UINT8* p, UINT32 v) {
  p[0] = (UINT8)(v >> 24);
  p[1] = (UINT8)(v >> 16);
  p[2] = (UINT8)(v >> 8);
  p[3] = (UINT8)v;
}

// The 64-bit bit count is kept as two words, low first.
void add_bits(SHA256_CTX* ctx, UINT32 bits) {
  UINT32 low = ctx->bitlen[0] + bits;
  // A sum smaller than the old low word has wrapped: 0xFFFFFE00 + 512 becomes 0 and carries 1 into
  // the high word.
  if (low < ctx->bitlen[0]) ++ctx->bitlen[1];
  ctx->bitlen[0] = low;
}

}  // namespace

extern "C" {

void sha256_transform(SHA256_CTX* ctx, const UINT8* data) {
  UINT32 w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
  // Stretches the 16 message words to 64, each built from words 2, 7, 15 and 16 places back, so
  // the order must be ascending.
  for (int i = 16; i < 64; ++i) {
    UINT32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    UINT32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }

  UINT32 a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  UINT32 e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
  for (int i = 0; i < 64; ++i) {
    UINT32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
    UINT32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The rounds worked on copies; adding them to the old state chains this block to those before
  // it.
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
  ctx->state[5] += f;
  ctx->state[6] += g;
  ctx->state[7] += h;
}

void sha256_init(SHA256_CTX* ctx) {
  ctx->datalen = 0;
  ctx->bitlen[0] = 0;
  ctx->bitlen[1] = 0;
  std::memcpy(ctx->state, kInitialHash, sizeof kInitialHash);
}

// Between calls datalen stays below 64, and bitlen counts only the blocks already transformed.
// From an empty context, 100 bytes transform 64 directly and keep 36 for later.
void sha256_update(SHA256_CTX* ctx, const UINT8* data, UINT32 len) {
  while (len > 0) {
    UINT32 room = SHA256_BLOCK_SIZE - ctx->datalen;
    UINT32 piece = len < room ? len : room;
    if (ctx->datalen == 0 && piece == SHA256_BLOCK_SIZE) {
      sha256_transform(ctx, data);  // a whole block straight from the caller's buffer
    } else {
      std::memcpy(ctx->data + ctx->datalen, data, piece);
      ctx->datalen += piece;
      if (ctx->datalen < SHA256_BLOCK_SIZE) return;
      sha256_transform(ctx, ctx->data);
    }
    ctx->datalen = 0;
    add_bits(ctx, SHA256_BLOCK_SIZE * 8);
    data += piece;
    len -= piece;
  }
}

void sha256_final(SHA256_CTX* ctx, UINT8* hash) {
  UINT32 used = ctx->datalen;
  // Counts the bytes still waiting in the buffer, before the padding makes used larger than the
  // message.
  add_bits(ctx, used * 8);
  ctx->data[used++] = 0x80;
  // The last 8 bytes of the block hold the length. With 55 bytes waiting, the 0x80 makes 56 and
  // all fits; with 56 it makes 57, so this block is filled with zeros and the length goes into
  // another.
  if (used > SHA256_BLOCK_SIZE - 8) {  // no room for the length: one more block
    std::memset(ctx->data + used, 0, SHA256_BLOCK_SIZE - used);
    sha256_transform(ctx, ctx->data);
    used = 0;
  }
  std::memset(ctx->data + used, 0, SHA256_BLOCK_SIZE - 8 - used);
  // The length is stored big-endian, so the high word goes first although bitlen keeps it second.
  store_be32(ctx->data + 56, ctx->bitlen[1]);
  store_be32(ctx->data + 60, ctx->bitlen[0]);
  sha256_transform(ctx, ctx->data);
  for (int i = 0; i < 8; ++i) store_be32(hash + 4 * i, ctx->state[i]);
}

// Takes the output before the length, unlike hmacsha256, where each length follows its buffer.
void sha256(const UINT8* text1, UINT8* output, UINT32 length) {
  SHA256_CTX ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, text1, length);
  sha256_final(&ctx, output);
}

// Keys longer than a block are hashed down first (RFC 2104), and the text is
// streamed into the inner hash, so neither length is limited.
INT hmacsha256(const UINT8* key, UINT32 key_len, const UINT8* text, UINT32 text_len, UINT8* digest) {
  UINT8 block_key[SHA256_BLOCK_SIZE] = {0};
  // A key of 64 bytes is used as it is; one of 65 becomes a 32-byte digest followed by 32 zeros.
  // An empty key skips the copy, so its pointer is not read.
  if (key_len > SHA256_BLOCK_SIZE) {
    sha256(key, block_key, key_len);
  } else if (key_len > 0) {
    std::memcpy(block_key, key, key_len);
  }

  UINT8 pad[SHA256_BLOCK_SIZE];
  UINT8 inner[SHA256_DIGEST_SIZE];
  SHA256_CTX ctx;

  for (int i = 0; i < SHA256_BLOCK_SIZE; ++i) pad[i] = block_key[i] ^ kInnerPad;
  sha256_init(&ctx);
  sha256_update(&ctx, pad, sizeof pad);
  sha256_update(&ctx, text, text_len);
  sha256_final(&ctx, inner);

  for (int i = 0; i < SHA256_BLOCK_SIZE; ++i) pad[i] = block_key[i] ^ kOuterPad;
  // Starting afresh is required, because sha256_final leaves the finished state and count in the
  // context.
  sha256_init(&ctx);
  sha256_update(&ctx, pad, sizeof pad);
  sha256_update(&ctx, inner, sizeof inner);
  // The digest is written only after key and text have been read, so it may share their memory.
  sha256_final(&ctx, digest);
  return 0;
}

}  // extern "C"
