// The target pages over the real board connection and the simulated board,
// headless: the main window connected over the board's drive or its virtual
// COM port, the pages made with their logic, and the test acting as the
// window's thread (clicks, posted tasks) while the jobs run on their own
// workers against the board.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "page_ids.h"
#include "scenario.h"

namespace brantwick {

enum class Link { kDisk, kVcom };
inline const char* LinkName(Link link) { return link == Link::kDisk ? "disk" : "vcom"; }

class PageScenario {
 public:
  explicit PageScenario(Link link, boardsim::BoardConfig config = {})
      : s({.config = config, .vcom = link == Link::kVcom}, clock) {
    s.Start();
  }

  // Connected as asked, the pages made.
  bool Connected(Link link) {
    const ConnectionState& state = s.dlg.State();
    return (link == Link::kDisk ? state.disk_connected : state.vcom_connected) &&
           s.dlg.PageHost().GetPageCount() == 8;
  }

  FakePage& Page(int dialog_id) {
    FakePage* page = s.windows.Find(dialog_id);
    EXPECT_NE(page, nullptr) << dialog_id;
    return *page;
  }
  template <class Logic>
  Logic& LogicOf(int dialog_id) {
    return *dynamic_cast<Logic*>(Page(dialog_id).logic);
  }
  pc::FakeUiServices& Ui(int dialog_id) { return Page(dialog_id).ui; }

  // Shows page `number` of the main window as a target change does, then
  // runs what the pages posted (their refreshes).
  void ShowPage(int number) {
    s.dlg.PageHost().ShowPage(number);
    RunPosted();
  }
  // What the window and every page posted to the window's thread.
  void RunPosted() {
    for (int round = 0; round < 4; ++round) {
      s.ui.RunPosted();
      for (FakePage* page : s.windows.All()) page->ui.RunPosted();
    }
  }
  void Click(int dialog_id, int id) { Page(dialog_id).logic->OnCommand(id); }
  // Waits for the page's job, then runs what it posted.
  void Finish(int dialog_id) {
    Page(dialog_id).logic->JoinWorker();
    RunPosted();
  }
  void ClickAndFinish(int dialog_id, int id) {
    Click(dialog_id, id);
    Finish(dialog_id);
  }
  void Choose(int dialog_id, int browse_id, const std::string& path) {
    Ui(dialog_id).QueueFile(path);
    Click(dialog_id, browse_id);
  }

  std::vector<std::string> Boxes(int dialog_id) {
    std::vector<std::string> texts;
    for (const auto& box : Ui(dialog_id).MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // The table of a list page, row by row.
  std::vector<std::vector<std::string>> Rows(int dialog_id, int table_id) {
    const pc::CColumnSortList& table = Page(dialog_id).lists[table_id];
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table.GetItemCount(); ++r) rows.push_back(table.GetRow(r).texts);
    return rows;
  }
  // The board's transcript lines that begin with `prefix`.
  std::vector<std::string> BoardLines(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& line : board().Transcript())
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(s.dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (s.dir / name).string();
  }
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 12));
    return v;
  }

  // What a window showed of some controls, in order: its message boxes and
  // the enable states and texts of `ids` ("Enable 1066 0", "SetText 1066
  // Abort", "MessageBox Burn successfully").
  // Only what came after the first `from` calls of the window's log.
  static std::vector<std::string> Trail(const pc::FakeUiServices& ui, std::initializer_list<int> ids,
                                        size_t from = 0) {
    std::vector<std::string> trail;
    const std::vector<std::string> log = ui.Log();
    for (size_t i = from; i < log.size(); ++i) {
      const std::string& entry = log[i];
      bool keep = entry.rfind("MessageBox ", 0) == 0;
      for (int id : ids) {
        const std::string number = " " + std::to_string(id) + " ";
        keep = keep || ((entry.rfind("Enable", 0) == 0 || entry.rfind("SetText", 0) == 0) &&
                        entry.find(number) == entry.find(' '));
      }
      if (keep) trail.push_back(entry);
    }
    return trail;
  }
  std::vector<std::string> Trail(int dialog_id, std::initializer_list<int> ids, size_t from = 0) {
    return Trail(Ui(dialog_id), ids, from);
  }
  size_t LogSize(int dialog_id) { return Ui(dialog_id).Log().size(); }

  boardsim::Board& board() { return s.board(); }
  // Main window.
  pc::FakeUiServices& main() { return s.ui; }

  pc::ManualClock clock;
  Scenario s;
};

}  // namespace brantwick
