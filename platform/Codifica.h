// The one pair of conversions between the Windows-1252 bytes of every file and wire value of the
// system and the UTF-8 strings held in memory and written in the source.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// controls of the same value, so every byte string survives a round trip unchanged. A character
// that Windows-1252 cannot hold becomes "?", the usual replacement of an ANSI conversion; invalid
// UTF-8 bytes become "?" too.
#pragma once
#include <string>
#include <string_view>

std::string DaWindows1252(std::string_view byte);
std::string AWindows1252(std::string_view utf8);
// The characters of the UTF-8 text that Windows-1252 cannot hold (each once, in the order they
// come; an invalid byte as "?"): empty when the text survives AWindows1252 and DaWindows1252.
std::string FuoriDaWindows1252(std::string_view utf8);
