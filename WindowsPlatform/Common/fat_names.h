// File names as a FAT volume holds them: what a copy of a host folder onto
// a FAT volume checks before it writes anything of that folder. A name FAT
// cannot hold, or two names it takes for one, would otherwise lose a file
// (one copy replacing the other) or leave the copying tool stuck.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc {

// Whether FAT can hold `name` as a long file name: not empty, no control
// characters and none of " * / : < > ? \ |, and no dot or blank at its end
// (FAT drivers drop those, so "name. " would land on "name").
bool IsFatLongName(const std::string& name);

// `name` (UTF-8) as FAT compares long names: each character of the Basic
// Multilingual Plane in its simple upper case, as a FAT driver's upcase
// table has it ("été.txt" is "ÉTÉ.TXT"). A character without one ("ß"),
// one of another plane and bytes that are not UTF-8 stay as they are.
std::string FoldedFatName(const std::string& name);

// FAT compares names without regard to case: the first two of `names` that
// it takes for one ("Read.txt", "read.txt"; "É.txt", "é.txt"), or nothing.
std::optional<std::pair<std::string, std::string>> SameFatName(const std::vector<std::string>& names);

}  // namespace pc
