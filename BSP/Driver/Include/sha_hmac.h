/*
 * SHA-256 and HMAC-SHA-256 over memory buffers.
 *
 * sha256_init, any number of sha256_update calls, then sha256_final give the
 * digest of everything fed in; sha256 does the three at once. hmacsha256 is
 * the keyed hash of RFC 2104 over SHA-256, for keys and texts of any length.
 *
 * Valid C99 and C++.
 */
#ifndef K5T40_SHA_HMAC_H
#define K5T40_SHA_HMAC_H

#include "k5t40_base.h"

K5T40_EXTERN_C_BEGIN

#define SHA256_BLOCK_SIZE 64  /* bytes per compression */
#define SHA256_DIGEST_SIZE 32 /* bytes of a digest */

typedef struct {
  UINT8 data[SHA256_BLOCK_SIZE]; /* block being filled */
  UINT32 datalen;                /* bytes in data */
  UINT32 bitlen[2];              /* bits of the full blocks hashed so far, low word first */
  UINT32 state[8];               /* hash words */
} SHA256_CTX;

void sha256_init(SHA256_CTX *ctx);
void sha256_update(SHA256_CTX *ctx, const UINT8 *data, UINT32 len);
/* Writes the 32-byte digest (big-endian words); the context is used up. */
void sha256_final(SHA256_CTX *ctx, UINT8 *hash);
/* One compression of the 64-byte block 'data' into the hash words. */
void sha256_transform(SHA256_CTX *ctx, const UINT8 *data);
/* Digest of 'length' bytes at 'text1' into 'output' (32 bytes). */
void sha256(const UINT8 *text1, UINT8 *output, UINT32 length);

/* HMAC-SHA-256 of 'text' under 'key' into 'digest' (32 bytes); returns 0. */
INT hmacsha256(const UINT8 *key, UINT32 key_len, const UINT8 *text, UINT32 text_len, UINT8 *digest);

K5T40_EXTERN_C_END

#endif /* K5T40_SHA_HMAC_H */
