// SHA-256 and HMAC-SHA-256 against the published examples and against
// Python's hashlib/hmac and OpenSSL run at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sha_hmac.h"
#include "tool_output.h"

namespace {

using Bytes = std::vector<UINT8>;

// Every test turns a message, and for HMAC a key, into a lower-case hex digest through sha_hex or
// hmac_hex and compares it with a fixed string or with a line printed by an outside tool. For the
// sweeps both sides build their input from the same formula, so no test data is stored. The
// outside tools must be installed; where one does not run, the test fails. Results are matched to
// inputs by line order, so the loops here and in the scripts must run alike.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The test message of a sweep: byte i is (7 i + 3) mod 256, as the Python
// oracle builds it too.
Bytes pattern(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<UINT8>(7 * i + 3);
  return bytes;
}
// The expression uses n without defining it; each script has to bind n first, by a loop, an
// assignment or a lambda parameter.
constexpr const char* kPythonPattern = "bytes((7*i+3)%256 for i in range(n))";

std::string sha_hex(const Bytes& message) {
  UINT8 digest[SHA256_DIGEST_SIZE];
  // An empty message is passed as length 0 with a data pointer that may be null.
  sha256(message.data(), digest, static_cast<UINT32>(message.size()));
  return to_hex(digest, sizeof digest);
}

std::string hmac_hex(const Bytes& key, const Bytes& text) {
  UINT8 digest[SHA256_DIGEST_SIZE];
  EXPECT_EQ(
      hmacsha256(key.data(), static_cast<UINT32>(key.size()), text.data(), static_cast<UINT32>(text.size()), digest),
      0);
  return to_hex(digest, sizeof digest);
}

TEST(Sha256, PublishedExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The 56-byte message leaves no room in its block for the padding byte and the 8-byte length (56
  // + 1 + 8 = 65), so a second block is needed. The million bytes fill exactly 15625 blocks, and
  // the padding gets one of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha_hex(text_bytes(c.message)), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, EveryLengthUpTo130MatchesHashlib) {
  bool ok = false;
  // The sweep passes both points where padding spills over, 55 to 56 and 119 to 120 bytes, and the
  // block edges at 64 and 128.
  auto expected =
      lines_of(tool_output(std::string("python3 -c 'import hashlib\nfor n in range(131): print(hashlib.sha256(") +
                               kPythonPattern + ").hexdigest())'",
                           &ok));
  ASSERT_TRUE(ok) << "python3 not available";
  // The count is checked before the loop indexes the lines, as a short output would be read past
  // its end.
  ASSERT_EQ(expected.size(), 131u);
  for (size_t n = 0; n <= 130; ++n) EXPECT_EQ(sha_hex(pattern(n)), expected[n]) << n << " bytes";
}

TEST(Sha256, ChunkedUpdatesGiveTheOneShotDigest) {
  const Bytes message = pattern(1000);
  const std::string whole = sha_hex(message);
  bool ok = false;
  std::string oracle = lines_of(tool_output(std::string("python3 -c 'import hashlib\nn=1000\nprint(hashlib.sha256(") +
                                                kPythonPattern + ").hexdigest())'",
                                            &ok))
                           .at(0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(whole, oracle);

  // Pieces that start and end inside blocks, on block edges, and empty ones.
  const std::vector<std::vector<UINT32>> plans = {{1}, {3, 0, 61}, {63, 1}, {64}, {65, 127}, {55, 9, 200}, {999, 1}};
  for (const auto& plan : plans) {
    SHA256_CTX ctx;
    sha256_init(&ctx);
    size_t at = 0;
    for (size_t step = 0; at < message.size(); ++step) {
      // A plan is repeated until the message is used up, and the last piece is cut to what
      // remains: {65, 127} takes 192 bytes a round, so after 960 bytes the next 65 become 40. A
      // piece of 0 leaves the position as it is, so a plan needs at least one other size for the
      // loop to end.
      UINT32 piece = std::min<UINT32>(plan[step % plan.size()], static_cast<UINT32>(message.size() - at));
      sha256_update(&ctx, message.data() + at, piece);
      at += piece;
    }
    UINT8 digest[SHA256_DIGEST_SIZE];
    sha256_final(&ctx, digest);
    EXPECT_EQ(to_hex(digest, sizeof digest), whole) << "first piece " << plan[0];
  }
}

// RFC 4231 test cases 1-7, each checked against OpenSSL's HMAC.
TEST(HmacSha256, Rfc4231CasesMatchOpenssl) {
  Bytes counting;  // case 4's key: 0x01..0x19
  for (UINT8 b = 1; b <= 25; ++b) counting.push_back(b);
  struct Case {
    Bytes key;
    Bytes text;
    const char* published;  // from the RFC; case 5 is published truncated to 128 bits
  };
  const Case cases[] = {
      {Bytes(20, 0x0b), text_bytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {text_bytes("Jefe"), text_bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {counting, Bytes(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Bytes(20, 0x0c), text_bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {Bytes(131, 0xaa), text_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Bytes(131, 0xaa),
       text_bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
                  "to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };

  const std::string data_path = testing::TempDir() + "hmac_case.bin";
  int number = 0;
  for (const Case& c : cases) {
    ++number;
    // The stream is a temporary that is destroyed at the end of this statement, which writes out
    // and closes the file before openssl reads it.
    std::ofstream(data_path, std::ios::binary).write(reinterpret_cast<const char*>(c.text.data()), c.text.size());
    bool ok = false;
    std::string out = tool_output(
        "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + to_hex(c.key.data(), c.key.size()) + " " + data_path, &ok);
    ASSERT_TRUE(ok) << "openssl not available";
    // The digest follows the last "= " in the output, and its 32 bytes are 64 hex digits.
    std::string oracle = out.substr(out.rfind("= ") + 2, 64);
    std::string ours = hmac_hex(c.key, c.text);
    EXPECT_EQ(ours, oracle) << "case " << number;
    // Comparing just the published length lets the truncated case 5 match on its 32 digits; the
    // full digest is covered by the comparison with openssl.
    EXPECT_EQ(ours.substr(0, std::string(c.published).size()), c.published) << "case " << number;
  }
  std::remove(data_path.c_str());
}

// Keys and texts on both sides of the block size and of the old 192-byte text
// limit, against Python's hmac.
TEST(HmacSha256, AnyKeyAndTextLengthMatchesPython) {
  const std::vector<size_t> key_lengths = {0, 1, 32, 63, 64, 65, 130};
  const std::vector<size_t> text_lengths = {0, 1, 55, 64, 192, 193, 500};
  // The lengths in the script repeat the two vectors above and must stay equal to them, in the
  // same order. The key is reversed so that key and text do not begin with the same bytes, which
  // would hide a mix-up of the two.
  std::string script = "import hmac,hashlib\nP=lambda n:" + std::string(kPythonPattern) +
                       "\nfor k in (0,1,32,63,64,65,130):\n for t in (0,1,55,64,192,193,500):\n"
                       "  print(hmac.new(P(k)[::-1],P(t),hashlib.sha256).hexdigest())";
  bool ok = false;
  auto expected = lines_of(tool_output("python3 -c '" + script + "'", &ok));
  ASSERT_TRUE(ok) << "python3 not available";
  ASSERT_EQ(expected.size(), key_lengths.size() * text_lengths.size());
  size_t row = 0;
  for (size_t k : key_lengths) {
    Bytes key = pattern(k);
    Bytes reversed(key.rbegin(), key.rend());
    // The script prints all texts for one key before it goes to the next key, so one running row
    // number fits this nesting, 49 rows in all.
    for (size_t t : text_lengths) EXPECT_EQ(hmac_hex(reversed, pattern(t)), expected[row++]) << k << "/" << t;
  }
}

}  // namespace
