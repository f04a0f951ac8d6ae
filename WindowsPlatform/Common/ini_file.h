// CIniFile: the settings files of the PC programs. An in-memory store of
// sections, each an ordered list of name=value pairs, read whole from a text
// file and written back whole (CR LF line ends, 8-bit text passed through).
//
// Order of use: SetPath, ReadFile, GetValue/SetValue..., WriteFile when
// something changed. Names compare exactly (case-sensitive, untrimmed); with
// duplicates the first match wins. Nothing is ever sorted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class CIniFile {
 public:
  CIniFile() = default;
  virtual ~CIniFile() = default;

  void SetPath(const std::string& path) { path_ = path; }
  const std::string& GetPath() const { return path_; }
  // Text of the last failure of ReadFile or GetValue; empty until one.
  const std::string& GetError() const { return error_; }

  // Adds the file's content to the store (overwriting or extending, never
  // removing). False, with the store untouched, when it cannot be opened.
  bool ReadFile();
  // Rewrites the file from the store; sections without values are left out.
  // A failure is silent. Returns whether the file was written (callers may
  // ignore it).
  bool WriteFile() const;

  int FindKey(const std::string& key) const;
  int FindValue(int key_index, const std::string& name) const;
  std::string GetValue(const std::string& key, const std::string& name);
  bool SetValue(const std::string& key, const std::string& name, const std::string& value, bool create);

  // Extensions of the writer's build, for the ROM composers' scripts.
  // A missing section counts 0 values; a name out of range is "".
  int NumValues(const std::string& key) const;
  std::string ValueName(const std::string& key, int index) const;
  bool DeleteValue(const std::string& key, const std::string& name);
  bool DeleteSection(const std::string& key);
  // Bit n set for every section "<prefix>n" (first five characters compared)
  // with 0 <= n <= 31; other numbers set nothing.
  uint32_t SectionMask(const std::string& prefix) const;

 private:
  struct Key {
    std::vector<std::string> values;
    std::vector<std::string> names;
  };

  std::string path_;
  std::vector<Key> keys_;
  std::vector<std::string> names_;
  std::string error_;
};

}  // namespace pc
