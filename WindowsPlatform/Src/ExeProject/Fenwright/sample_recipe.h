// The sample recipe that the program writes for its simulated board: a
// loader, a logo, an execute file and one DATA image, each with a start
// block of its own on the NAND (the loader at the start, where the board
// puts it), and the sizes of the two volumes that post-processing makes.
#pragma once

#include <filesystem>

namespace fenwright {

// Fenwright.ini and the files it names in `folder`, each written only when
// missing.
void WriteSampleRecipe(const std::filesystem::path& folder);

}  // namespace fenwright
