// CIniFile and Python's configparser agree on simple files: one header per
// section, name=value lines without blanks at the ends, no values before the
// first header. Each reads what the other wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "ini_file.h"
#include "temp_dir.h"

namespace {

// configparser keeping names as they are and '%' plain.
const char* kDumpScript = R"(
import configparser, sys
cp = configparser.RawConfigParser(delimiters=('=',))
cp.optionxform = str
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    cp.read_file(f)
for s in cp.sections():
    for k, v in cp.items(s):
        print(s + '\t' + k + '\t' + v)
)";

// Setting optionxform to str keeps the capital in Beta, which configparser would otherwise lower.
// Without space_around_delimiters=False the lines would read "alpha = 1", and CIniFile keeps such
// blanks as part of the name and value.
const char* kWriteScript = R"(
import configparser, sys
cp = configparser.RawConfigParser(delimiters=('=',))
cp.optionxform = str
cp['First'] = {'alpha': '1', 'Beta': 'x y z', 'path': '/a b/c.bin'}
cp['Image 3'] = {'image_name': 'boot.bin', 'image_exec_addr': '0x800000', 'pct': '50%'}
cp['Last'] = {'k': 'v=w'}
with open(sys.argv[1], 'w', encoding='latin-1', newline='\r\n') as f:
    cp.write(f, space_around_delimiters=False)
)";

// Returns what the command prints on standard output. A failing command is reported as a test
// failure, but its output still comes back.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The pipe is read to its end first, since pclose waits for the command and gives its exit
  // status.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string Script(const TempDir& dir, const char* name, const char* text) {
  std::string path = (dir / name).string();
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before Python opens it.
  std::ofstream(path) << text;
  return path;
}

// The store as the dump script prints it.
std::string Dump(pc::CIniFile& ini, const std::vector<std::pair<std::string, std::vector<std::string>>>& layout) {
  std::string out;
  for (const auto& [section, names] : layout) {
    // A value missing from the store comes out as an empty field, which then differs from Python's
    // line.
    for (const auto& name : names) out += section + "\t" + name + "\t" + ini.GetValue(section, name) + "\n";
  }
  return out;
}

// The order counts, because the dumps are compared as whole texts and configparser lists sections
// and names in file order. A section or name added to one side must be added here at the same
// place.
const std::vector<std::pair<std::string, std::vector<std::string>>> kLayout = {
    {"First", {"alpha", "Beta", "path"}},
    {"Image 3", {"image_name", "image_exec_addr", "pct"}},
    {"Last", {"k"}},
};

TEST(IniFileOracle, ConfigparserReadsWhatCIniFileWrites) {
  TempDir dir;
  pc::CIniFile ini;
  ini.SetPath((dir / "ours.ini").string());
  ini.SetValue("First", "alpha", "1", true);
  ini.SetValue("First", "Beta", "x y z", true);
  ini.SetValue("First", "path", "/a b/c.bin", true);
  ini.SetValue("Image 3", "image_name", "boot.bin", true);
  ini.SetValue("Image 3", "image_exec_addr", "0x800000", true);
  ini.SetValue("Image 3", "pct", "50%", true);
  ini.SetValue("Last", "k", "v=w", true);
  ASSERT_TRUE(ini.WriteFile());
  std::string script = Script(dir, "dump.py", kDumpScript);
  // Python reads the file from disk while Dump asks the store in memory, so equal texts show that
  // nothing changed in writing.
  EXPECT_EQ(RunCommand("python3 " + script + " " + ini.GetPath()), Dump(ini, kLayout));
}

TEST(IniFileOracle, CIniFileReadsWhatConfigparserWrites) {
  TempDir dir;
  std::string file = (dir / "theirs.ini").string();
  RunCommand("python3 " + Script(dir, "write.py", kWriteScript) + " " + file);
  pc::CIniFile ini;
  ini.SetPath(file);
  ASSERT_TRUE(ini.ReadFile());
  // Here both sides have parsed the same file, each with its own reader.
  EXPECT_EQ(RunCommand("python3 " + Script(dir, "dump.py", kDumpScript) + " " + file), Dump(ini, kLayout));
  EXPECT_EQ(ini.GetValue("Last", "k"), "v=w");
  EXPECT_EQ(ini.SectionMask("Image "), 1u << 3);
}

}  // namespace
