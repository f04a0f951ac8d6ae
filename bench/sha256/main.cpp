// SHA-256 throughput of the firmware library beside OpenSSL's libcrypto, in
// the same run on the same buffers.
//
//   build/pc/bench/sha256_bench [seconds per measurement, default 0.5]
//
// For fair numbers configure the pc build without sanitizers:
//   cmake --preset pc -DK5T40_SANITIZE=OFF -B build/bench && cmake --build build/bench --target sha256_bench

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sha_hmac.h"

namespace {

using Clock = std::chrono::steady_clock;

void ours(const unsigned char* data, size_t size, unsigned char* digest) {
  sha256(data, digest, static_cast<UINT32>(size));
}

void openssl(const unsigned char* data, size_t size, unsigned char* digest) {
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
}

// Megabytes per second of 'hash' over buffers of 'size' bytes.
double throughput(void (*hash)(const unsigned char*, size_t, unsigned char*), const std::vector<unsigned char>& data,
                  size_t size, double seconds) {
  unsigned char digest[32];
  size_t rounds = 0;
  auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    for (int i = 0; i < 16; ++i) hash(data.data(), size, digest);
    rounds += 16;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  return static_cast<double>(rounds) * static_cast<double>(size) / elapsed.count() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  if (seconds <= 0) seconds = 0.5;
#if defined(__SANITIZE_ADDRESS__)
  std::printf("note: this build has sanitizers on; the library's numbers are not representative\n");
#endif

  std::vector<unsigned char> data(1 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);

  unsigned char a[32], b[32];
  ours(data.data(), data.size(), a);
  openssl(data.data(), data.size(), b);
  if (std::memcmp(a, b, sizeof a) != 0) {
    std::printf("digests differ: the library is wrong\n");
    return 1;
  }

  std::printf("%10s %14s %14s %8s\n", "bytes", "library MB/s", "OpenSSL MB/s", "ratio");
  for (size_t size : {64u, 1024u, 65536u, 1u << 20}) {
    double mine = throughput(ours, data, size, seconds);
    double theirs = throughput(openssl, data, size, seconds);
    std::printf("%10zu %14.1f %14.1f %8.2f\n", size, mine, theirs, theirs / mine);
  }
  std::printf("ratio: OpenSSL throughput / library throughput\n");
  return 0;
}
