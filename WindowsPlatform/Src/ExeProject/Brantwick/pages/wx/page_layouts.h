// The controls of each target page's window, as its dialog template lays
// them out.
#pragma once

#include <vector>

#include "control_layout.h"

namespace brantwick {

struct PageLayout {
  int dialog;
  int width, height;
  std::vector<ControlSpec> controls;
};

// The layout of a page dialog; nullptr for a number that has none.
const PageLayout* PageLayoutOf(int dialog_id);

}  // namespace brantwick
