/*
 * Turns a command word and up to two path arguments into calls of the FAT library, and prints
 * through one replaceable output function. ShellCommand finds the word's index, has MakeTarget
 * build a wide path and an 8-bit name for each argument, then switches on the index to the method
 * or library call that does the work. WRTST also relies on shared state: SetHostFile must name the
 * source beforehand, and the result stays readable afterwards. Methods that open a file, a search
 * or a disk list close or release what they got before they return.
 */
#include "command_shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ansi_text.h"
#include "zebfat_pc.h"

namespace quillmark {

namespace {

// The commands by index; "X:" alone (a drive and a colon) is index 24.
constexpr const char* kCommands[] = {"?",      "HELP",  "DIR",   "TYPE",  "CD",   "DEL",  "COPY", "MKDIR",
                                     "MD",     "RMDIR", "RD",    "RENAME", "CMP", "DS",   "RDTST", "WRTST",
                                     "APTST",  "RAWRD", "DISK",  "DF",    "FORMAT", "DELA", "DIRS", "RAWWD"};
constexpr int kDriveCommand = 24;

// The order must match kCommands entry for entry, because Lookup returns a table index and
// ShellCommand compares it with these values; a name inserted in one place only would shift the
// commands after it.
enum Command : int {
  kQuestion, kHelp, kDir, kType, kCd, kDel, kCopy, kMkdir, kMd, kRmdir, kRd, kRename, kCmp, kDs, kRdtst,
  kWrtst, kAptst, kRawrd, kDisk, kDf, kFormat, kDela, kDirs, kRawwd,
};

constexpr const char* kHelpText =
    "QZFile Command Shell Command List -\n"
    "    <HELP/?>    command help\n"
    "    <DIR>       list files under the current directory\n"
    "    <TYPE>      print file contents on console\n"
    "    <CD>        change directory\n"
    "    <DEL>       delete a file\n"
    "    <COPY>      copy a file\n"
    "    <MKDIR/MD>  build an empty directory\n"
    "    <RMDIR/RD>  remove an empty directory\n"
    "    <RENAME>    rename a file\n"
    "    <CMP>       compare two file\n"
    "    <DS>        dump current disk sector\n"
    "    <RDTST>     read speed test\n"
    "    <WRTST>     write speed test\n"
    "    <APTST>     file append test\n"
    "    <DISK>      print disk information\n"
    "    <x:>        change working drive, where x is the drive character\n\n\n";

constexpr size_t kMaxPathChars = 519;   // a drive's directory, a backslash and the rest
constexpr size_t kMaxWideUnits = 259;   // and a terminator: 260
constexpr size_t kCopyPiece = 65536;    // WRTST's pieces
constexpr INT kAppendTarget = 15360;    // APTST's bytes
constexpr INT kTypePiece = 128;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return text;
}

// Matches without regard to case, so "wrtst" gives 15. The table is searched first; a drive such
// as "d:" matches no entry there and gives 24, and anything else gives -1.
int Lookup(const std::string& command) {
  std::string upper = Upper(command);
  for (int i = 0; i < (int)(sizeof kCommands / sizeof kCommands[0]); ++i)
    if (upper == kCommands[i]) return i;
  if (upper.size() == 2 && upper[1] == ':' && upper[0] >= 'A' && upper[0] <= 'Z') return kDriveCommand;
  return -1;
}

// Name and extension of a short name, padded ("." and ".." as they are).
void SplitShortName(const char* short_name, std::string& name, std::string& ext) {
  name = short_name;
  ext.clear();
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot != 0) {
    ext = name.substr(dot + 1);
    name.resize(dot);
  }
  // Padding only lengthens: "README.TXT" becomes "README" with two spaces and "TXT", while a part
  // already longer than 8 or 3 characters is kept whole.
  name.resize(name.size() < 8 ? 8 : name.size(), ' ');
  ext.resize(ext.size() < 3 ? 3 : ext.size(), ' ');
}

}  // namespace

CommandShell::CommandShell(Output output) : output_(std::move(output)) {
  if (!output_) output_ = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
}

void CommandShell::Print(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  output_(text);
}

// Puts a relative argument after its drive and a backslash: "SUB\A.TXT" becomes "C:\SUB\A.TXT"
// with the name "A.TXT", and "d:A.TXT" becomes "D:\A.TXT". A missing argument gives "C:\" and an
// empty name, which NameOf passes on as null.
INT CommandShell::MakeTarget(const char* argument, Target& target) const {
  std::string arg = argument != nullptr ? argument : "";
  std::string rest = arg;
  char drive = 'C';  // the current drive at every call
  std::string path;
  bool has_drive = arg.size() >= 2 && arg[1] == ':';
  if (has_drive) {
    drive = Upper(arg.substr(0, 1))[0];
    rest = arg.substr(2);
  }
  // This test comes first, so a drive outside C to L falls back to "C:" whatever follows the
  // colon; the name below is still taken from the rest.
  if (has_drive && (drive < 'C' || drive > 'L')) {
    path = "C:";  // the current directory
  } else if (!rest.empty() && rest[0] == '\\') {
    path = arg;
  } else {
    path = std::string(1, drive) + ":\\" + rest;  // the drive's directory is "X:"
  }
  // Too long a path is refused rather than cut, which would name another file.
  if (path.size() > kMaxPathChars || !AnsiToWide(path, kMaxWideUnits, target.path)) return FAT_ERR_NAME_TOO_LONG;
  // The 8-bit name is the last component only, never a host path.
  size_t slash = rest.find_last_of('\\');
  target.name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  return 0;
}

INT CommandShell::ShellCommand(const std::string& command, const char* argument1, const char* argument2) {
  int index = Lookup(command);
  if (index < 0) {
    Print("Command not found!\n");
    return FAT_ERR_NOT_SUPPORTED;
  }
  Target t1, t2;
  // Both arguments are resolved before any command runs, so one that does not fit changes nothing
  // in the image; a missing one passes as "C:\".
  INT ret = MakeTarget(argument1, t1);
  if (ret == 0) ret = MakeTarget(argument2, t2);
  if (ret < 0) {
    // WRTST's caller reads WrtstResult, so an early refusal must be stored too, or the value of
    // the previous file would stand.
    if (index == kWrtst) wrtst_result_ = ret;
    return ret;
  }
  switch (index) {
    case kQuestion:
    case kHelp:
      Help();
      return 0;
    case kDir:
      Dir(t1);
      return 0;
    case kType:
      return Type(t1);
    case kDel:
      return fsDeleteFile(t1.path.data(), NameOf(t1));
    case kMkdir:
    case kMd:
      return fsMakeDirectory(t1.path.data(), NameOf(t1));
    case kWrtst:
      return wrtst_result_ = WriteTest(t1);
    case kAptst:
      return AppendTest(t1);
    case kDisk:
      Disks();
      return 0;
    case kDf:
      FatCache();
      return 0;
    case kFormat:
      return Format();
    case kDirs:
      DirectoryInfo(t1);
      return 0;
    // These words are known to Lookup, so they differ from an unknown word only in the text
    // printed; the code returned is the same.
    default:  // CD, COPY, RMDIR, RD, RENAME, CMP, DS, RDTST, RAWRD, DELA, RAWWD, X:
      Print("Unknown command!\n");
      return FAT_ERR_NOT_SUPPORTED;
  }
}

void CommandShell::Help() { output_(kHelpText); }

void CommandShell::DiskSize() {
  UINT32 block = 0, free_kb = 0, size_kb = 0;
  fsDiskFreeSpace('C', &block, &free_kb, &size_kb);
  Print("\nDisk Size: %d Kbytes, Free Space: %d KBytes\n", (int)size_kb, (int)free_kb);
}

void CommandShell::Dir(Target& t) {
  DiskSize();
  FILE_FIND_T find;
  std::memset(&find, 0, sizeof find);
  if (fsFindFirst(t.path.data(), NameOf(t), &find) < 0) {
    Print("No File in Disk\n");
  } else {
    // fsFindFirst has already filled in the first entry, so the body runs once before fsFindNext
    // is asked for another.
    do {
      std::string name, ext;
      SplitShortName(find.szShortName, name, ext);
      std::string long_name = WideToAnsi(find.suLongName);
      // Adding 80 and keeping two digits places the year in 2000 to 2099: a stored 45 gives 125 %
      // 100 = 25, so 2025.
      int year = 2000 + (find.ucWDateYear + 80) % 100;
      if (find.ucAttrib & FA_DIR) {
        Print("%s %s      <DIR>  %02d-%02d-%04d  %02d:%02d  %s\n", name.c_str(), ext.c_str(), find.ucWDateMonth,
              find.ucWDateDay, year, find.ucWTimeHour, find.ucWTimeMin, long_name.c_str());
      } else {
        Print("%s %s %10d %02d-%02d-%04d  %02d:%02d %s\n", name.c_str(), ext.c_str(), (int)find.n64FileSize,
              find.ucWDateMonth, find.ucWDateDay, year, find.ucWTimeHour, find.ucWTimeMin, long_name.c_str());
      }
    } while (fsFindNext(&find) == 0);
    fsFindClose(&find);
  }
  DiskSize();
}

INT CommandShell::Type(Target& t) {
  INT h = fsOpenFile(t.path.data(), NameOf(t), FS_OPEN_READ);
  if (h < 0) return h;
  UINT8 piece[kTypePiece];
  INT got = 0;
  std::string text;
  // Reading stops at an error or at zero bytes. Bytes from 127 up are dropped, and the rest is
  // gathered so that the output function gets it in a single call.
  while (fsReadFile(h, piece, kTypePiece, &got) == 0 && got > 0)
    for (INT i = 0; i < got; ++i)
      if (piece[i] < 127) text += (char)piece[i];
  output_(text);
  return fsCloseFile(h);
}

INT CommandShell::WriteTest(Target& t) {
  INT h = fsOpenFile(t.path.data(), NameOf(t), FS_OPEN_CREATE | FS_OPEN_TRUNCATE);
  if (h < 0) return h;
  // A host file that cannot be opened or read fails the copy: the result is
  // never a stale one of an earlier file.
  FILE* host = std::fopen(host_file_.c_str(), "rb");
  if (host == nullptr) {
    Print("Open file failed in write file");
    fsCloseFile(h);
    return FAT_ERR_READ_DENIED;
  }
  INT result = 0;
  long size = std::fseek(host, 0, SEEK_END) == 0 ? std::ftell(host) : -1;
  if (size < 0 || std::fseek(host, 0, SEEK_SET) != 0) result = FAT_ERR_READ_DENIED;
  std::vector<UINT8> piece(kCopyPiece);
  for (long copied = 0; result == 0 && copied < size;) {
    size_t got = std::fread(piece.data(), 1, piece.size(), host);
    if (got == 0) {
      if (std::ferror(host)) result = FAT_ERR_READ_DENIED;
      break;
    }
    INT put = 0;
    result = fsWriteFile(h, piece.data(), (INT)got, &put);
    // A write can report success and still take fewer bytes than offered; that is turned into a
    // full disk so that a cut file does not pass as copied.
    if (result == 0 && put != (INT)got) result = FAT_ERR_DISK_FULL;
    copied += (long)got;
  }
  std::fclose(host);
  INT closed = fsCloseFile(h);
  // The first failure wins; without one the close decides, so a copy counts as good only once the
  // file has closed without an error.
  return result < 0 ? result : closed;
}

INT CommandShell::AppendTest(Target& t) {
  INT h = fsOpenFile(t.path.data(), NameOf(t), FS_OPEN_APPEND);
  if (h < 0) return h;
  UINT8 letters[26];
  for (int i = 0; i < 26; ++i) letters[i] = (UINT8)('A' + i);
  INT ret = 0;
  // The limit is tested before each alphabet and none is split: with full writes, 590 of them give
  // 15340 bytes, still below 15360, so a 591st brings the total to 15366.
  for (INT written = 0; ret == 0 && written < kAppendTarget;) {
    INT put = 0;
    ret = fsWriteFile(h, letters, 26, &put);
    written += put;
  }
  INT closed = fsCloseFile(h);
  return ret < 0 ? ret : closed;
}

void CommandShell::Disks() {
  PDISK_T* list = fsGetFullDiskInfomation();
  int i = 0;
  for (PDISK_T* d = list; d != nullptr; d = d->ptPDiskAllLink, ++i) {
    Print("\n\n=== Disk %d (%s) ======================\n", i, (d->nDiskType & 0x4000) ? "USB" : "IDE");
    Print("    name:     [%.32s%.32s]\n", d->szManufacture, d->szProduct);
    Print("    head:     [%d]\n", d->nHeadNum);
    Print("    sector:   [%d]\n", d->nSectorNum);
    Print("    cylinder: [%d]\n", d->nCylinderNum);
    Print("    size:     [%d kB]\n", (int)(d->uDiskSize / 1024));
    int j = 1;
    for (PARTITION_T* p = d->ptPartList; p != nullptr; p = p->ptNextPart, ++j) {
      Print("\n    --- Partition %d --------------------\n", j);
      Print("        active: [%s]\n", (p->ucState & 0x80) ? "Yes" : "No");
      // 2048 sectors of 512 bytes make one megabyte, so 204800 sectors show as 100 MB.
      Print("        size:   [%d MB]\n", (int)(p->uTotalSecN / 2048));
      Print("        start:  [%d]\n", (int)p->uStartSecN);
      Print("        type:   ");
      if (p->ptLDisk == nullptr) {
        Print("[Unknown]\n");
        continue;
      }
      switch (p->ptLDisk->ucFileSysType) {
        case 12:
          Print("[FAT12]\n");
          break;
        case 16:
          Print("[FAT16]\n");
          break;
        case 32:
          Print("[FAT32]\n");
          break;
        case 64:
          Print("[NTFS]\n");
          break;
        default:
          Print("[???????]\n");
          break;
      }
      Print("        drive:  [%c]\n", (char)p->ptLDisk->nDriveNo);
    }
  }
  // The partitions are reached through the disk records, so the list is released only after both
  // loops are done with it.
  fsReleaseDiskInformation(list);
}

void CommandShell::FatCache() {
  Print("Disk Dirty SectorNo\n");
  Print("---- ----- -------- \n");
  INT drive = 0;
  BOOL dirty = FALSE;
  UINT32 sector = 0;
  // One line per entry; a free entry has no drive and shows a blank.
  for (INT i = 0; fsFatCacheEntry(i, &drive, &dirty, &sector); ++i)
    Print("%c    %d     %d\n", drive != 0 ? (char)drive : ' ', (int)dirty, (int)sector);
}

// Formats the first disk of the list and no other. The code is kept in a variable because the list
// must outlive the format call and still be released before returning.
INT CommandShell::Format() {
  PDISK_T* list = fsGetFullDiskInfomation();
  if (list == nullptr) return FAT_ERR_NO_DISK;
  INT ret = fsFormatFlashMemoryCard(list);  // works on the live record the copy names
  fsReleaseDiskInformation(list);
  return ret;
}

void CommandShell::DirectoryInfo(Target& t) {
  INT files = 0, dirs = 0;
  UINT64 total = 0;
  fsGetDirectoryInfo(t.path.data(), NameOf(t), &files, &dirs, &total, TRUE);
  Print("File = %d, Dir = %d, Total Size = %d\n", (int)files, (int)dirs, (int)total);
}

}  // namespace quillmark
