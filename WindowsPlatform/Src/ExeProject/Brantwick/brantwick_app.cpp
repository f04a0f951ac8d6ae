// CBrantwickApp: starts the main window; the program ends when it closes.

#include <wx/app.h>

#include "brantwick_dlg.h"
#include "brantwick_frame.h"
#include "fake_board_connection.h"
#include "program_folder.h"

namespace brantwick {

class CBrantwickApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName(kAppTitle);
    SetAppDisplayName(kAppTitle);
    auto* frame = new BrantwickFrame(board_, pc::ProgramFolder());
    frame->Start();
    return true;
  }

 private:
  // Until the device layer exists the writer sees no board.
  FakeBoardConnection board_;
};

}  // namespace brantwick

wxIMPLEMENT_APP(brantwick::CBrantwickApp);
