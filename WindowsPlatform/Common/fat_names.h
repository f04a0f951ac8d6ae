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

// `name` as FAT compares it: ASCII letters in upper case.
std::string FoldedFatName(std::string name);

// FAT compares names without regard to ASCII case: the first two of
// `names` that it takes for one ("Read.txt", "read.txt"), or nothing.
std::optional<std::pair<std::string, std::string>> SameFatName(const std::vector<std::string>& names);

}  // namespace pc
