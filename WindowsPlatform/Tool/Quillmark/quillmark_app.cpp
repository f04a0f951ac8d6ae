// CQuillmarkApp: starts the main window; the program ends when it closes.

#include <wx/app.h>

#include "program_folder.h"
#include "quillmark_dlg.h"
#include "quillmark_frame.h"

namespace quillmark {

class CQuillmarkApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName(kDialogCaption);
    SetAppDisplayName(kDialogCaption);
    auto* frame = new QuillmarkFrame(pc::ProgramFolder());
    frame->Start();
    return true;
  }
};

}  // namespace quillmark

wxIMPLEMENT_APP(quillmark::CQuillmarkApp);
