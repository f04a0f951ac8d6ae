#include "fat_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace fixtures {
namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Removes the folders a test asked for once it has passed; a failed test
// keeps them to be looked at.
class TempDirCleaner : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!info.result()->Failed()) {
      std::error_code ignored;
      for (const std::filesystem::path& dir : dirs) std::filesystem::remove_all(dir, ignored);
    }
    dirs.clear();
  }
  std::vector<std::filesystem::path> dirs;
};

// The listener, appended once; the test framework owns it.
TempDirCleaner& cleaner() {
  static TempDirCleaner* listener = [] {
    auto* l = new TempDirCleaner;
    testing::UnitTest::GetInstance()->listeners().Append(l);
    return l;
  }();
  return *listener;
}

}  // namespace

Result run(const std::string& command) {
  std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  Result r{-1, ""};
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string must(const std::string& command) {
  Result r = run(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
  return r.out;
}

std::string temp_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "fixture";
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zebfat-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (info != nullptr) cleaner().dirs.push_back(dir);  // a suite's own folder outlives its tests
  return dir.string();
}

void blank_image(const std::string& path, std::uint64_t sectors) {
  std::filesystem::remove(path);
  { std::ofstream create(path, std::ios::binary); }
  std::filesystem::resize_file(path, sectors * 512);
}

void mkfs(const std::string& path, std::uint64_t offset, std::uint64_t sectors, const std::string& options) {
  must("mkfs.fat " + options + " --offset=" + std::to_string(offset) + " " + quote(path) + " " +
       std::to_string(sectors / 2));
}

void sfdisk(const std::string& path, const std::string& script) {
  must("printf '%s' " + quote(script) + " | sfdisk -q " + quote(path));
}

std::string volume(const std::string& path, std::uint64_t offset) {
  return offset == 0 ? path : path + "@@" + std::to_string(offset * 512);
}

void put_file(const std::string& vol, const std::string& dos_path, const std::string& content) {
  std::string local = std::filesystem::path(vol.substr(0, vol.find("@@"))).parent_path() / "put.tmp";
  {
    std::ofstream out(local, std::ios::binary);
    out << content;
  }
  must("mcopy -o -i " + quote(vol) + " " + quote(local) + " " + quote("::" + dos_path));
}

void make_dir(const std::string& vol, const std::string& dos_path) {
  must("mmd -i " + quote(vol) + " " + quote("::" + dos_path));
}

std::string get_file(const std::string& vol, const std::string& dos_path) {
  std::string local = std::filesystem::path(vol.substr(0, vol.find("@@"))).parent_path() / "get.tmp";
  std::filesystem::remove(local);
  must("mcopy -n -i " + quote(vol) + " " + quote("::" + dos_path) + " " + quote(local));
  std::ifstream in(local, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> minfo(const std::string& vol) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(must("minfo -i " + quote(vol) + " ::"));
  std::string line;
  static const std::regex field(R"(^([a-zA-Z ()]+?)\s*[:=]\s*"?([^"]*)\"?$)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, field)) fields[m[1]] = m[2];
  }
  return fields;
}

std::vector<std::uint32_t> chain(const std::string& vol, const std::string& dos_path) {
  std::string out = must("mshowfat -i " + quote(vol) + " " + quote("::" + dos_path));
  std::vector<std::uint32_t> clusters;
  static const std::regex run(R"(<(\d+)(?:-(\d+))?>)");
  for (std::sregex_iterator it(out.begin(), out.end(), run), end; it != end; ++it) {
    std::uint32_t first = (std::uint32_t)std::stoul((*it)[1]);
    std::uint32_t last = (*it)[2].matched ? (std::uint32_t)std::stoul((*it)[2]) : first;
    for (std::uint32_t c = first; c <= last; ++c) clusters.push_back(c);
  }
  return clusters;
}

std::vector<SfdiskPartition> partitions(const std::string& path) {
  std::string out = must("sfdisk -J " + quote(path));
  std::vector<SfdiskPartition> parts;
  static const std::regex entry(R"re("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"([0-9a-f]+)")re");
  for (std::sregex_iterator it(out.begin(), out.end(), entry), end; it != end; ++it)
    parts.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), (*it)[3]});
  return parts;
}

std::string fsck_problems(const std::string& path) {
  Result r = run("fsck.fat -n " + quote(path));
  if (r.status == 0) return "";
  return r.out.empty() ? "fsck.fat failed" : r.out;
}

std::string fsck_remarks(const std::string& path) {
  Result r = run("fsck.fat -n " + quote(path));
  std::string remarks, line;
  std::istringstream lines(r.out);
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("fsck.fat ", 0) != 0 && line.rfind(path + ": ", 0) != 0) remarks += line + "\n";
  if (r.status != 0 && remarks.empty()) return "fsck.fat failed";
  return remarks;
}

std::string table_problems(const std::string& path) {
  // sfdisk -V exits with 0 also when it finds errors.
  Result r = run("sfdisk -V " + quote(path));
  if (r.status == 0 && r.out.find("No errors detected") != std::string::npos) return "";
  return r.out.empty() ? "sfdisk -V failed" : r.out;
}

}  // namespace fixtures
