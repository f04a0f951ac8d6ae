// The SPI target: CSpiListPage (dialog 1289, the board's SPI image table)
// with its sub-pages CSpiAddPage (1290: burn or verify one image),
// CSpiModifyPage (1292: an image's type) and CSpiErasePage (1291: one image
// or the whole flash); over the vendor commands or the virtual COM port.
#pragma once

#include "image_pages.h"
#include "list_page.h"

namespace brantwick {

class CSpiListPage : public ListPage {
 public:
  explicit CSpiListPage(PageContext& context);

 private:
  void Refresh() override;
};

class CSpiAddPage : public ImageAddPage {
 public:
  CSpiAddPage(PageContext& context, TargetPage* parent);
};

class CSpiModifyPage : public ImageModifyPage {
 public:
  CSpiModifyPage(PageContext& context, TargetPage* parent);
};

class CSpiErasePage : public ImageErasePage {
 public:
  CSpiErasePage(PageContext& context, TargetPage* parent);
};

}  // namespace brantwick
