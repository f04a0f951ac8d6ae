/*
 * Formats printf-style text without a buffer for the whole result, passing each character to a
 * caller's output function. FormatText copies plain characters and hands each "%" item to
 * FormatItem, which reads the layout and takes the argument. Numbers are built in a small local
 * array, then padded and sent by the same routine as strings. Both functions advance one shared
 * argument list, so items must be handled in order.
 */
#include "qz_format.h"

namespace qz {
namespace {

constexpr UINT32 kMaxNumberWidth = 80;  // a wider number is printed unpadded
constexpr CHAR kDigits[] = "0123456789ABCDEF";

struct Layout {
  CHAR pad = ' ';
  bool left = false;
  UINT32 width = 0;
};

void pad_to(const Layout& layout, UINT32 length, PutChar put) {
  for (UINT32 i = length; i < layout.width; ++i) put(layout.pad);
}

// 'text' of 'length' characters, padded to the width on the proper side.
void emit(const Layout& layout, const CHAR* text, UINT32 length, PutChar put) {
  if (!layout.left) pad_to(layout, length, put);
  for (UINT32 i = 0; i < length; ++i) put(text[i]);
  if (layout.left) pad_to(layout, length, put);
}

// Digits are made lowest first; decimal numbers get "," between groups of
// three. The padding goes outside the sign.
void emit_number(Layout layout, UINT32 magnitude, bool negative, UINT32 base, PutChar put) {
  // Sixteen is enough: the longest results are 14 characters for -2,147,483,648 and 11 digits in
  // octal. Base 2 would not fit.
  CHAR reversed[16];
  UINT32 length = 0;
  UINT32 in_group = 0;
  do {
    // The comma is added only when another digit follows, so 999 stays plain and 1000 becomes
    // 1,000.
    if (base == 10 && in_group == 3) {
      reversed[length++] = ',';
      in_group = 0;
    }
    reversed[length++] = kDigits[magnitude % base];
    magnitude /= base;
    ++in_group;
  } while (magnitude != 0);
  if (negative) reversed[length++] = '-';

  CHAR text[16];
  for (UINT32 i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  if (layout.width > kMaxNumberWidth) layout.width = 0;
  emit(layout, text, length, put);
}

UINT32 string_length(const CHAR* s) {
  UINT32 length = 0;
  while (s[length] != 0) ++length;
  return length;
}

}  // namespace

const CHAR* FormatItem(const CHAR* item, va_list* args, PutChar put) {
  Layout layout;
  // The zero is recognised only before the minus. In "%-05d" it is read as part of the width, and
  // the padding is spaces.
  if (*item == '0') {
    layout.pad = '0';
    ++item;
  }
  if (*item == '-') {
    layout.left = true;
    ++item;
  }
  while (*item >= '0' && *item <= '9') layout.width = layout.width * 10 + static_cast<UINT32>(*item++ - '0');

  const CHAR conversion = *item;
  if (conversion == 0) return item;  // cut off by the end of the text: stay on the terminator
  ++item;

  switch (conversion) {
    case '%':
      put('%');
      break;
    case 'c': {
      CHAR ch = static_cast<CHAR>(va_arg(*args, int) & 0x7F);
      emit(layout, &ch, 1, put);
      break;
    }
    case 's': {
      const CHAR* text = va_arg(*args, const CHAR*);
      if (text == nullptr) text = "(null)";
      emit(layout, text, string_length(text), put);
      break;
    }
    case 'd':
    case 'i': {
      INT32 value = va_arg(*args, INT32);
      // Negating in unsigned arithmetic also covers the lowest value, whose magnitude 2147483648
      // does not fit in INT32.
      UINT32 magnitude = value < 0 ? 0u - static_cast<UINT32>(value) : static_cast<UINT32>(value);
      emit_number(layout, magnitude, value < 0, 10, put);
      break;
    }
    case 'u':
      emit_number(layout, va_arg(*args, UINT32), false, 10, put);
      break;
    case 'o':
      emit_number(layout, va_arg(*args, UINT32), false, 8, put);
      break;
    case 'x':
    case 'X':
      emit_number(layout, va_arg(*args, UINT32), false, 16, put);
      break;
    default:
      (void)va_arg(*args, UINT32);  // an unknown conversion still takes its argument
      break;
  }
  return item;
}

void FormatText(PutChar put, const CHAR* format, va_list args) {
  va_list walk;
  // Where va_list is an array type, a parameter of that type is really a pointer, and its address
  // would not be a va_list*. The local copy has the right type.
  va_copy(walk, args);
  while (*format != 0) {
    if (*format == '%')
      format = FormatItem(format + 1, &walk, put);
    else
      put(*format++);
  }
  va_end(walk);
}

}  // namespace qz
