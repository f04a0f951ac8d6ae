// The console's formatting: the C library's results on the standard subset,
// its own deviations on the rest.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "qz_format.h"

namespace {

std::string g_out;
void collect(CHAR ch) { g_out += ch; }

std::string format(const char* text, ...) {
  g_out.clear();
  va_list args;
  va_start(args, text);
  qz::FormatText(collect, text, args);
  va_end(args);
  return g_out;
}

template <class... Args>
void expect_like_glibc(const char* text, Args... args) {
  char expected[256];
  std::snprintf(expected, sizeof expected, text, args...);
  EXPECT_EQ(format(text, args...), expected) << "format \"" << text << "\"";
}

template <class... Args>
void expect_text(const std::string& expected, const char* text, Args... args) {
  EXPECT_EQ(format(text, args...), expected) << "format \"" << text << "\"";
}

TEST(ConsoleFormat, StandardSubsetMatchesTheCLibrary) {
  expect_like_glibc("%d", 0);
  expect_like_glibc("%d|%i", 42, 999);
  expect_like_glibc("%d", -7);
  expect_like_glibc("%d", -999);
  expect_like_glibc("[%5d] [%-5d] [%05d]", 42, 42, 42);
  expect_like_glibc("%02d:%02d:%05d", 7, 5, 123);
  expect_like_glibc("%u %u", 7u, 999u);
  expect_like_glibc("%o %o %o", 0u, 8u, 0777u);
  expect_like_glibc("%X %02X %08X", 0xABCDu, 5u, 0xBEEFu);
  expect_like_glibc("%x %02x %08x", 0x19u, 7u, 0x12345678u);  // no letter digits
  expect_like_glibc("%c[%3c][%-3c]", 'A', 'b', 'c');
  expect_like_glibc("%s[%5s][%-5s][%s]", "text", "ab", "ab", "");
  expect_like_glibc("100%% sure %d", 1);
  expect_like_glibc("a%sb%dc%Xd", "x", 5, 0xAu);
}

TEST(ConsoleFormat, OwnDeviations) {
  // Decimal digits in groups of three.
  expect_text("1,234,567", "%d", 1234567);
  expect_text("-1,234,567", "%d", -1234567);
  expect_text("1,000", "%i", 1000);
  expect_text("4,294,967,295", "%u", 0xFFFFFFFFu);
  expect_text("-2,147,483,648", "%d", INT_MIN);
  expect_text("001,000", "%07d", 1000);
  // Upper-case hexadecimal for %x.
  expect_text("FF", "%x", 255u);
  // Padding goes before the sign, and after the digits when left-aligned.
  expect_text("00-42", "%05d", -42);
  expect_text("4200|", "%0-4d|", 42);
  // A width above 80 is ignored for numbers, not for text.
  expect_text("42", "%100d", 42);
  expect_text("[" + std::string(79, ' ') + "7]", "[%80u]", 7u);
  expect_text("[7]", "[%81u]", 7u);
  expect_text(std::string(98, ' ') + "ab", "%100s", "ab");
  // %c keeps the low seven bits.
  expect_text("A", "%c", 0xC1);
  // An unknown letter takes its argument and prints nothing.
  expect_text("a b 7", "a%y b %d", 5, 7);
  // An item cut off by the end of the text prints nothing.
  expect_text("ab", "ab%", 1);
  expect_text("ab", "ab%05", 1);
  expect_text("(null)", "%s", static_cast<const char*>(nullptr));
}

}  // namespace
