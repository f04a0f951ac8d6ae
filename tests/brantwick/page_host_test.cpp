// CPageHost: pages made once, placed in the frame, shown one at a time.

#include <gtest/gtest.h>

#include "fake_pages.h"
#include "page_host.h"

namespace {

using brantwick::CPageHost;

TEST(PageHost, PlacesPagesCentredOrAtTheCorner) {
  FakePageWindows windows;
  CPageHost host;
  host.SetFrameRect(windows.frame);
  ASSERT_TRUE(host.AddPage(129, windows));
  EXPECT_EQ(windows.pages[0]->x, 10);
  EXPECT_EQ(windows.pages[0]->y, 40);
  host.SetCenter(true);
  ASSERT_TRUE(host.AddPage(136, windows));
  EXPECT_EQ(windows.pages[1]->x, 10 + (500 - 300) / 2);
  EXPECT_EQ(windows.pages[1]->y, 40 + (400 - 200) / 2);
  windows.fail = true;
  EXPECT_FALSE(host.AddPage(141, windows));
  EXPECT_EQ(host.GetPageCount(), 2);
}

TEST(PageHost, ShowsOnePageAtATime) {
  FakePageWindows windows;
  CPageHost host;
  EXPECT_FALSE(host.ShowPage(-1));  // no pages yet
  for (int id : {129, 136, 141}) host.AddPage(id, windows);
  EXPECT_TRUE(host.ShowPage(-1));  // none shown yet: page 0
  EXPECT_EQ(windows.Shown(), std::vector<int>{0});
  EXPECT_TRUE(host.ShowPage(2));
  EXPECT_EQ(windows.Shown(), std::vector<int>{2});
  EXPECT_EQ(windows.pages[2]->redraws, 1);
  EXPECT_TRUE(host.ShowPage(-1));  // the current page again
  EXPECT_EQ(host.GetCurrent(), 2);
  EXPECT_FALSE(host.ShowPage(3));
  EXPECT_EQ(host.GetCurrent(), 2);
  windows.pages[1]->window = false;
  EXPECT_FALSE(host.ShowPage(1));  // no window to show
  EXPECT_FALSE(host.ShowPage(0));  // the current one has none to hide
}

TEST(PageHost, FactoryClassNames) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {{129, "CSdramPage"},  {1294, "CSdListPage"}, {1291, "CSpiErasePage"}, {1299, "CSdFormatPage"},
               {131, "CNorAddPage"}, {140, "CDialog"},      {0, "CDialog"}};
  for (const auto& c : cases) EXPECT_STREQ(brantwick::PageClassName(c.id), c.name) << c.id;
}

}  // namespace
