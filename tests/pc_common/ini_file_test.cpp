// CIniFile: reading, lookups, stores, writing, and the composers' extensions.

#include "ini_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"
#include "text_file.h"

namespace {

using pc::CIniFile;

// Tests the ini store mostly by way of real files in a temporary folder. Read writes the given
// bytes, points ini at them and reads them in, and Written goes the other way, from the store to
// the file's bytes. Both use one path and one store, and reading adds to what the store holds, so
// a test that needs an empty store mid-way has to replace ini. GoogleTest builds a new fixture for
// each test, so neither files nor values carry over.
class IniFileTest : public testing::Test {
 protected:
  // Writes `bytes` as the file and reads it into ini.
  bool Read(const std::string& bytes) {
    std::ofstream(path(), std::ios::binary) << bytes;
    ini.SetPath(path());
    return ini.ReadFile();
  }
  std::string path() const { return (dir / "test.ini").string(); }
  // WriteFile goes to the path set in ini, but the bytes are read from path(), so a test must set
  // that path before calling this.
  std::string Written() {
    ini.WriteFile();
    return pc::ReadBinaryFile(path()).value_or("<none>");
  }

  TempDir dir;
  CIniFile ini;
};

TEST_F(IniFileTest, ReadsLinesAsTheyStand) {
  // Blanks around names and values are kept, and the first "=" splits a line, so k=a=b gives the
  // value a=b. The line abc has no "=": it gets an empty name and loses its first character. The
  // header [[S]] names S, and [] goes back to the section without a name.
  ASSERT_TRUE(
      Read("top=1\r\n[A]\r\nx=1\r\n\r\n[B]\r\n k = v \r\nk=a=b\r\nabc\r\n[A]\r\ny=2\r\n[[S]]\r\nz=3\r\n[]\r\nw=4\n"));
  struct Case {
    const char *section, *name, *value;
  } cases[] = {
      {"", "top", "1"},  {"A", "x", "1"}, {"A", "y", "2"}, {"B", " k ", " v "},
      {"B", "k", "a=b"}, {"B", "", "bc"}, {"S", "z", "3"}, {"", "w", "4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.GetValue(c.section, c.name), c.value) << c.section << "/" << c.name;
  }
  // The second header of A found the first section: sections "", A, B, S.
  EXPECT_EQ(ini.FindKey("A"), 1);
  EXPECT_EQ(ini.FindKey("S"), 3);
  EXPECT_EQ(ini.NumValues("A"), 2);
  EXPECT_EQ(ini.GetError(), "");
}

// An editor's UTF-8 byte-order mark does not hide the first section.
TEST_F(IniFileTest, ByteOrderMarkBeforeTheFirstSection) {
  ASSERT_TRUE(Read("\xEF\xBB\xBF[Image 1]\r\nimage_name=boot.bin\r\n"));
  EXPECT_EQ(ini.GetValue("Image 1", "image_name"), "boot.bin");
  EXPECT_EQ(ini.SectionMask("Image "), 1u << 1);
}

TEST_F(IniFileTest, LookupFailuresSetTheirTexts) {
  ASSERT_TRUE(Read("[A]\r\nx=1\r\n"));
  EXPECT_EQ(ini.GetValue("a", "x"), "");  // names are case-sensitive
  EXPECT_EQ(ini.GetError(), "Unable to locate specified key.");
  EXPECT_EQ(ini.GetValue("A", "y"), "");
  EXPECT_EQ(ini.GetError(), "Unable to locate specified value.");
  EXPECT_EQ(ini.GetValue("A", "x"), "1");
  EXPECT_EQ(ini.GetError(), "Unable to locate specified value.");  // kept until the next failure
  // Index -1 is what FindKey returns for a missing section, so its result can be passed on
  // unchecked.
  EXPECT_EQ(ini.FindValue(-1, "x"), -1);
}

TEST_F(IniFileTest, SetValueCreatesOnlyWhenAsked) {
  EXPECT_FALSE(ini.SetValue("A", "x", "1", false));
  // The refused store must not leave an empty section behind.
  EXPECT_EQ(ini.FindKey("A"), -1);
  EXPECT_TRUE(ini.SetValue("A", "x", "1", true));
  EXPECT_FALSE(ini.SetValue("A", "y", "2", false));
  EXPECT_TRUE(ini.SetValue("A", "x", "3", false));
  EXPECT_EQ(ini.GetValue("A", "x"), "3");
  // A refused SetValue reports only through its result and sets no error text.
  EXPECT_EQ(ini.GetError(), "");
}

TEST_F(IniFileTest, MissingFileLeavesTheStoreAsItWas) {
  ini.SetValue("A", "x", "1", true);
  ini.SetPath((dir / "absent.ini").string());
  EXPECT_FALSE(ini.ReadFile());
  EXPECT_EQ(ini.GetError(), "Unable to open ini file.");
  EXPECT_EQ(ini.GetValue("A", "x"), "1");
}

TEST_F(IniFileTest, ReadingAddsToTheStore) {
  ini.SetValue("A", "x", "old", true);
  ini.SetValue("A", "keep", "k", true);
  ASSERT_TRUE(Read("[A]\r\nx=new\r\n[B]\r\ny=1\r\n"));
  EXPECT_EQ(ini.GetValue("A", "x"), "new");
  EXPECT_EQ(ini.GetValue("A", "keep"), "k");
  EXPECT_EQ(ini.GetValue("B", "y"), "1");
}

TEST_F(IniFileTest, OverlongLineEndsTheReading) {
  for (size_t length : {2047u, 5000u}) {
    CIniFile fresh;
    // Reading adds to the store, so it is emptied to keep values of the earlier round from
    // affecting this one.
    ini = fresh;
    // ReadFile still succeeds: the values before the long line are kept, and that line and those
    // after it are dropped.
    ASSERT_TRUE(Read("[A]\r\nx=1\r\n" + std::string(length, 'v') + "\r\ny=2\r\n")) << length;
    EXPECT_EQ(ini.GetValue("A", "x"), "1");
    EXPECT_EQ(ini.FindValue(ini.FindKey("A"), "y"), -1) << length;
  }
  // One character less is an ordinary line.
  ASSERT_TRUE(Read("[A]\r\n" + std::string(2046, 'v') + "\r\ny=2\r\n"));
  EXPECT_EQ(ini.GetValue("A", "y"), "2");
}

TEST_F(IniFileTest, WritesSectionsWithValuesInOrderWithCrLf) {
  ini.SetPath(path());
  ini.SetValue("", "top", "1", true);
  ini.SetValue("Empty", "gone", "x", true);
  ini.DeleteValue("Empty", "gone");
  ini.SetValue("B", "k", "a=b", true);
  ini.SetValue("B", " s ", " t ", true);
  // The section without a name is written under the header [], each section ends with a blank
  // line, and a section with no values is left out.
  EXPECT_EQ(Written(), "[]\r\ntop=1\r\n\r\n[B]\r\nk=a=b\r\n s = t \r\n\r\n");
  // Read back, the empty section is gone for good.
  CIniFile again;
  again.SetPath(path());
  ASSERT_TRUE(again.ReadFile());
  EXPECT_EQ(again.FindKey("Empty"), -1);
  EXPECT_EQ(again.GetValue("B", " s "), " t ");
}

TEST_F(IniFileTest, WriteFailureIsSilent) {
  // The folder does not exist, so the file cannot be created.
  ini.SetPath((dir / "no-such-folder" / "x.ini").string());
  ini.SetValue("A", "x", "1", true);
  EXPECT_FALSE(ini.WriteFile());
  EXPECT_EQ(ini.GetError(), "");
}

TEST_F(IniFileTest, DeleteValueAndSectionTakeTheFirstMatchOnly) {
  ASSERT_TRUE(Read("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n"));
  EXPECT_TRUE(ini.DeleteValue("A", "x"));
  // Deleting x moves the later values down, so y goes from index 1 to index 0.
  EXPECT_EQ(ini.ValueName("A", 0), "y");
  EXPECT_FALSE(ini.DeleteValue("A", "x"));
  EXPECT_FALSE(ini.DeleteValue("C", "x"));
  EXPECT_TRUE(ini.DeleteValue("A", "y"));
  EXPECT_EQ(ini.NumValues("A"), 0);
  EXPECT_NE(ini.FindKey("A"), -1);  // the section stays, empty
  EXPECT_FALSE(ini.DeleteSection("b"));
  EXPECT_TRUE(ini.DeleteSection("B"));
  EXPECT_EQ(ini.FindKey("B"), -1);
  // Asking about a missing section or an index past the end gives 0 or an empty text.
  EXPECT_EQ(ini.NumValues("B"), 0);
  EXPECT_EQ(ini.ValueName("B", 0), "");
  EXPECT_EQ(ini.ValueName("A", 5), "");
}

TEST_F(IniFileTest, SectionMask) {
  ASSERT_TRUE(
      Read("[Image 0]\r\na=1\r\n[Image 3]\r\na=1\r\n[Image 3]\r\nb=1\r\n[Image]\r\na=1\r\n"
           "[Target Image]\r\na=1\r\n[Boot Image]\r\na=1\r\n[Image 31]\r\na=1\r\n[Image 32]\r\na=1\r\n"
           "[Image -1]\r\na=1\r\n[Image 99999999999999999999]\r\na=1\r\n[ImageX7]\r\na=1\r\n"));
  // Both sections named Image 3 share bit 3. The numbers 32, -1 and the one with twenty digits lie
  // outside 0 to 31 and add no bit of their own.
  EXPECT_EQ(ini.SectionMask("Image "), (1u << 0) | (1u << 3) | (1u << 31));
  EXPECT_EQ(ini.SectionMask("Image"), (1u << 0) | (1u << 3) | (1u << 31));
  // Deleting renumbers nothing: the mask loses the bit and keeps the others.
  EXPECT_TRUE(ini.DeleteSection("Image 3"));
  EXPECT_EQ(ini.SectionMask("Image "), (1u << 0) | (1u << 31));
  EXPECT_EQ(CIniFile().SectionMask("Image "), 0u);
  // A name shorter than five characters counts only against as short a prefix.
  CIniFile short_names;
  short_names.SetValue("Im", "a", "1", true);
  EXPECT_EQ(short_names.SectionMask("Image"), 0u);
  // With nothing after the prefix the number counts as 0, hence bit 0.
  EXPECT_EQ(short_names.SectionMask("Im"), 1u);
}

}  // namespace
