#include "write_failure.h"

#include <cstdio>

namespace quillmark {

namespace {

struct Cause {
  INT code;
  const char* words;
};

// The codes the shell's MD and WRTST, the format, the label and the last
// flush return in a Convert. The root of a FAT12/16 volume has a fixed
// number of entries, and every name the copy makes takes two or more.
constexpr Cause kCauses[] = {
    {FAT_ERR_DIR_FULL, "Root directory full"},
    {FAT_ERR_DISK_FULL, "Volume full"},
    {FAT_ERR_NAME_TOO_LONG, "Path too long"},
    {FAT_ERR_INVALID_NAME, "Name not allowed in FAT"},
    {FAT_ERR_MKDIR_FAILED, "Name already taken in the image"},
    {FAT_ERR_READ_DENIED, "Host file cannot be read"},
    {FAT_ERR_DISK_IO, "Image disk cannot be read or written"},
};

}  // namespace

std::string WriteFailureCause(INT code) {
  for (const Cause& cause : kCauses)
    if (cause.code == code) return cause.words;
  return "";
}

std::string WriteDataFailed(INT code, const std::string& entry) {
  char text[64];
  std::snprintf(text, sizeof text, "Write Data to RAM Disk Failed [Error Code:0x%x]", (unsigned)code);
  std::string cause = WriteFailureCause(code);
  std::string where = !cause.empty() && !entry.empty() ? cause + ": " + entry : cause + entry;
  return where.empty() ? text : text + ("\n" + where);
}

std::string LabelRefused(const std::string& label) {
  return "Volume label \"" + label +
         "\" not allowed in FAT: a label may not hold \" * + , . / : ; < = > ? [ \\ ] | or control characters, "
         "nor begin with a blank";
}

}  // namespace quillmark
