// Target.ini: the station's settings beside the program. Each setting is a
// section line and a value line:
//
//   [Target]        NAND, SD, SPI or SPIRAW
//   [AdjustTarget]  1: the operator may change the target in the dialog
//   [PostProcess]   1: partition the board's storage after the burn
//   [SelectNo]      0: burn two disk images, 1: copy two folders
//   [Burn_Image_1], [Burn_Image_2], [Copy_Files_1], [Copy_Files_2]: paths
//
// The file is written as the Windows run time's text mode writes it: the
// section lines end in CR CR LF and a blank line follows each entry. The
// reader takes that and files with ordinary line ends.
#pragma once

#include <cstdint>
#include <string>

namespace fenwright {

enum Target : uint8_t { kTargetNand = 0, kTargetSd = 1, kTargetSpi = 2, kTargetSpiRaw = 3 };
// The names of the targets, in the order of their numbers.
constexpr const char* kTargetNames[] = {"NAND", "SD", "SPI", "SPIRAW"};
constexpr int kTargetCount = 4;

// The eight settings (m_target, m_adjust_target, m_post_process,
// m_select_no, m_burn_image_1, m_burn_image_2, m_copy_files_1,
// m_copy_files_2), with the defaults of a station without Target.ini.
struct TargetSettings {
  uint8_t target = kTargetNand;
  int adjust_target = 1;
  int post_process = 0;
  int select_no = 0;
  std::string burn_image_1, burn_image_2;
  std::string copy_files_1, copy_files_2;
  friend bool operator==(const TargetSettings&, const TargetSettings&) = default;
};

// The file beside the program: the folder part of `exe_path` (up to and
// including its last '/') and "Target.ini".
std::string TargetIniPath(const std::string& exe_path);

// The settings the text (as a text-mode read gives it) names on top of
// `settings`: the target becomes NAND unless a [Target] value names
// another; what the text does not name keeps its value.
TargetSettings ParseTargetIni(const std::string& text, TargetSettings settings);
// The text the writer puts in text mode (LF line ends; each becomes CR LF on
// disk).
std::string TargetIniText(const TargetSettings& settings);

}  // namespace fenwright
