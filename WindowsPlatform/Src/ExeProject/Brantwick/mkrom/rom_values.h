// The value parsers and script helpers the three ROM composers share: texts
// of the scripts (mkrom.ini, spirom.ini, nandrom.ini) read as numbers, the
// order of the image sections, where the scripts live, and how an image
// file's name becomes an entry name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ini_file.h"

namespace brantwick {

// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c);
// 3 to 10 characters: "0x" or "0X" and hexadecimal digits.
bool IsHexText(const std::string& text);
// Skips the first two characters (the "0x") and reads up to 8 hexadecimal
// digits; reading stops at the first other character. 0 when nothing
// follows, also for a text shorter than two characters.
uint32_t ParseHexAfterPrefix(const std::string& text);
// "xx:xx:xx:xx:xx:xx" (any separators) or "xxxxxxxxxxxx" into 6 bytes: 0,
// or -1 for another length (nothing stored) or a pair that is not hex (the
// bytes before it stored).
int ParseMacAddress(const std::string& text, uint8_t out[6]);
// Up to four dotted decimal parts, each modulo 256, into the next bytes;
// reading a part stops at its first non-digit. An empty text stores nothing.
void ParseDottedIp(const std::string& text, uint8_t out[4]);
// A decimal number as the C library's atoi reads it (0 without digits).
int32_t ReadDecimal(const std::string& text);

// "Image %d".
std::string ImageSection(int number);
// The place in `keys` of the last type key of the section whose value reads
// as a non-zero decimal; 0 (the first type) when none does.
int TypeFromScript(pc::CIniFile& store, const std::string& section, const char* const* keys, int count);
// A name field: the text's first `size` characters, zero-padded.
void PutName(char* field, size_t size, const std::string& text);

// (start, image number) of the sections "Image 7" down to "Image 0" that
// exist, `key` read as hexadecimal, sorted by start; among equal starts the
// higher number comes first.
using ImageStarts = std::vector<std::pair<uint32_t, int>>;
void ImageOrder(pc::CIniFile& store, const std::string& key, ImageStarts& order);
// The highest start (`key` read as hexadecimal) among the sections
// "Image <highest>" down to "Image 0" that exist, and its number; the lower
// number wins on equal starts. {0, -1} without image sections.
std::pair<uint32_t, int> FindLastImage(pc::CIniFile& store, const std::string& key, int highest = 7);

// The composers' checksum over 32-bit little-endian words: the words summed
// in 64 bits, the carries added back once, the complement. SumWords adds to
// a running sum, so data that comes in pieces sums as one run.
uint64_t SumWords(const uint8_t* words, size_t word_count, uint64_t sum = 0);
uint32_t FoldChecksum(uint64_t sum);
uint32_t RomChecksum(const uint8_t* words, size_t word_count);
uint32_t Le32(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t value);
void PutLe16(uint8_t* p, uint16_t value);

// 1 file, 2 folder, 0 missing, -1 when it cannot be told.
int GetPathKind(const std::string& path);
// `file_name` in the folder "mkrom" beside the program, which is created
// when it is missing.
std::string ScriptPath(const std::string& exe_dir, const std::string& file_name);
// The folder part of a path ("" without one), where a chooser starts.
std::string FolderOf(const std::string& path);
// An image's entry name: the file name up to its last dot (the whole name
// when the dot is missing or first), cut to 31 characters when longer than
// 32 while the family is known, else to 15 when longer than 16.
std::string ImageNameOf(const std::string& path, bool family_known);

}  // namespace brantwick
