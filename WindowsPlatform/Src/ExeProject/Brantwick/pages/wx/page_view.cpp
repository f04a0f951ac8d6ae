#include "page_view.h"

#include "column_sort_list_view.h"
#include "page_layouts.h"

namespace brantwick {

namespace {

// The panel of a dialog number without a layout.
const wxSize kEmptySize{700, 260};

}  // namespace

PageView* PageViews::Find(int dialog_id) const {
  auto found = views_.find(dialog_id);
  return found == views_.end() ? nullptr : found->second;
}

void PageViews::Shutdown() {
  for (auto& [id, view] : views_) view->Services().Shutdown();
}

PageView::PageView(wxWindow* parent, int dialog_id, PageViews& views)
    : dialog_id_(dialog_id), views_(views), panel_(new wxPanel(parent, wxID_ANY)), composers_(panel_) {
  panel_->SetName(PageClassName(dialog_id));
  if (const PageLayout* layout = PageLayoutOf(dialog_id)) {
    has_layout_ = true;
    for (const ControlSpec& control : layout->controls) AddControl(panel_, control);
    panel_->SetSize(layout->width, layout->height);
  } else {
    panel_->SetSize(kEmptySize);
  }
  panel_->Hide();
  ui_ = std::make_shared<pc::WxUiServices>(panel_);
  views_.views_[dialog_id_] = this;
}

PageView::~PageView() {
  views_.views_.erase(dialog_id_);
  ui_->Shutdown();
  // The panel lives on until wx destroys it: its clicks go nowhere now.
  if (logic_) {
    for (auto type : {wxEVT_BUTTON, wxEVT_CHECKBOX, wxEVT_RADIOBUTTON}) panel_->Unbind(type, &PageView::OnClick, this);
  }
}

void PageView::OnClick(wxCommandEvent& event) {
  if (logic_) logic_->OnCommand(event.GetId());
}

void PageView::Redraw() {
  panel_->Refresh(true);
  panel_->Update();
}

PageWindow* PageView::Attach(TargetPage& logic) {
  if (!has_layout_) return nullptr;
  logic_ = &logic;
  // Every click of this page's own controls goes to its logic (and no
  // further: a sub-page's clicks never reach its list page).
  for (auto type : {wxEVT_BUTTON, wxEVT_CHECKBOX, wxEVT_RADIOBUTTON}) panel_->Bind(type, &PageView::OnClick, this);
  return this;
}

pc::CColumnSortList& PageView::List(int id) {
  auto* view = dynamic_cast<pc::ColumnSortListView*>(panel_->FindWindow(id));
  if (!view) view = new pc::ColumnSortListView(panel_, id, wxDefaultPosition, wxSize(0, 0));
  return view->List();
}

pc::Rect PageView::ControlRect(int id) {
  wxWindow* control = panel_->FindWindow(id);
  if (!control) return {};
  const wxRect r = control->GetRect();
  return {r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
}

std::unique_ptr<Page> PageView::CreatePage(int dialog_id) {
  return std::make_unique<PageView>(panel_, dialog_id, views_);
}

}  // namespace brantwick
