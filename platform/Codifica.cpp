/*
 * Converts text between Windows-1252 bytes and UTF-8 strings. DaWindows1252 turns each byte into a
 * code point: bytes below 0x80 stay the same, bytes 0x80..0x9F go through kAlti, and higher bytes
 * keep their own value. AccodaUtf8 then encodes that code point. AWindows1252 goes the other way:
 * it decodes each UTF-8 sequence and ByteDi maps the code point back to a byte. FuoriDaWindows1252
 * splits the text into characters and round-trips each one through both conversions. Both
 * conversions return a plain copy when the text is all ASCII.
 */
#include "platform/Codifica.h"

#include <algorithm>
#include <cstdint>

namespace {

// Unicode code points of the bytes 0x80..0x9F.
constexpr char32_t kAlti[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks 1 to 4 bytes by the code point's range. For example, 0xE9 is below 0x800, so it gives
// 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void AccodaUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points below 0x80 or in 0xA0..0xFF are already the byte. Any other code point is searched
// in kAlti, and position i gives byte 0x80+i. A code point with no match becomes '?'.
char ByteDi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kAlti[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

namespace {
// The length of the leading run of ASCII bytes, which both encodings write alike.
size_t InizioAscii(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}
}  // namespace

std::string DaWindows1252(std::string_view byte) {
  // All-ASCII input is copied whole and skips the per-byte loop.
  if (InizioAscii(byte) == byte.size()) return std::string(byte);
  std::string out;
  out.reserve(byte.size());
  for (unsigned char b : byte) {
    if (b < 0x80) out += static_cast<char>(b);
    else if (b < 0xA0) AccodaUtf8(out, kAlti[b - 0x80]);
    else AccodaUtf8(out, b);
  }
  return out;
}

std::string AWindows1252(std::string_view s) {
  if (InizioAscii(s) == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // n counts the continuation bytes the lead byte announces. A stray continuation byte or a lead
    // of 0xF8 or more gives 0, which makes the sequence invalid.
    size_t n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    char32_t c = b & (n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07);
    // All n continuation bytes must lie inside the string. For example, a lone 0xC3 at the end has
    // i=0 and n=1, and 1<1 fails, so it becomes '?'.
    bool valido = n > 0 && i + n < s.size();
    for (size_t k = 1; valido && k <= n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) valido = false;
      else c = (c << 6) | (t & 0x3F);
    }
    // A bad sequence writes one '?' and moves on by a single byte, so the next bytes are decoded
    // again on their own.
    if (!valido) {
      out += '?';
      ++i;
      continue;
    }
    // For example, 0xC3 0xA9 gives c=(0x03<<6)|0x29=0xE9, and ByteDi turns that into byte 0xE9.
    out += ByteDi(c);
    i += n + 1;
  }
  return out;
}

std::string FuoriDaWindows1252(std::string_view s) {
  std::string fuori;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // Here n is the whole length of the sequence, and an invalid lead byte counts as 1. The next
    // line clamps n so that a sequence cut short at the end takes only the bytes that are left.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    n = std::min(n, s.size() - i);
    const std::string_view carattere = s.substr(i, n);
    i += n;
    // A character Windows-1252 can hold comes back unchanged from the round trip. One that ByteDi
    // turned into '?' comes back as "?" and so differs.
    if (b < 0x80 || DaWindows1252(AWindows1252(carattere)) == carattere) continue;
    const std::string mostrato = n == 1 ? std::string("?") : std::string(carattere);
    // The find call keeps each character once, in the order it first appears.
    if (fuori.find(mostrato) == std::string::npos) fuori += mostrato;
  }
  return fuori;
}
