// The command shell of the PC build of the FAT library: the Convert flow
// drives the library through it, on drive C of the image disk. Results and
// listings are printed (to standard output unless told otherwise), which the
// dialog program never shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zebfat.h"

namespace quillmark {

class CommandShell {
 public:
  using Output = std::function<void(const std::string&)>;

  // Prints to standard output when 'output' is empty.
  explicit CommandShell(Output output = {});

  // Runs one command (upper- or lower-case) with up to two arguments: paths
  // of the image, "x:" selecting drive x (C to L), else under drive C. The
  // result is the library's for the commands that change the image (DEL,
  // MD, WRTST, APTST, FORMAT), 0 for the listings, a negative code for an
  // unknown command or a path that does not fit.
  INT ShellCommand(const std::string& command, const char* argument1 = nullptr, const char* argument2 = nullptr);

  // Prints text where the shell prints.
  void Write(const std::string& text) { output_(text); }

  // WRTST copies this host file into the image and keeps its result.
  void SetHostFile(const std::string& path) { host_file_ = path; }
  INT WrtstResult() const { return wrtst_result_; }

 private:
  struct Target {
    std::vector<CHAR> path;  // UTF-16, terminated
    std::string name;        // 8-bit name: the argument's last component
  };
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  INT MakeTarget(const char* argument, Target& target) const;
  CHAR* NameOf(Target& target) { return target.name.empty() ? nullptr : target.name.data(); }

  void Help();
  void Dir(Target& t);
  void DiskSize();
  INT Type(Target& t);
  INT WriteTest(Target& t);
  INT AppendTest(Target& t);
  void Disks();
  void FatCache();
  INT Format();
  void DirectoryInfo(Target& t);

  Output output_;
  std::string host_file_;
  INT wrtst_result_ = 0;
};

}  // namespace quillmark
