// Fenwright's program: the application reads Target.ini, runs the dialog and
// writes the settings back when the operator leaves it with Save.
//
//   fenwright                       boards on USB (vendor commands need access
//                                   to the board's sg node: root or a udev rule)
//   fenwright --simulated-board [--family=1..3] [--revision=1|2] [--stage=boot|writer]
//                                   the simulated board; the program then works
//                                   in the folder "simulated-board" beside
//                                   itself (Target.ini, the recipe and
//                                   stand-ins of the board's files, and a
//                                   sample recipe with its files); the board
//                                   is plugged in a moment after the station
//                                   has looked at what was present at start,
//                                   and programmed from the recipe
//
// The device layer's traces go to the standard output.

#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "fenwright_app.h"
#include "fenwright_frame.h"
#include "program_folder.h"
#include "sample_recipe.h"
#include "sg_scsi_device.h"
#include "simulated_board.h"
#include "updatepmp.h"

namespace fenwright {

// The production writer's simulated board sends SPI image starts in 64 KB
// blocks.
constexpr uint32_t kSpiStartUnit = 0x10000;
// The simulated board comes on the bus this long after the station has
// looked at what was present at start.
constexpr int kPlugInMs = 1500;

class FenwrightProgram : public wxApp {
 public:
  bool OnInit() override {
    SetAppName(kAppTitle);
    SetAppDisplayName(kAppTitle);
    writer::SetProgramTitle(kAppTitle);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].ToStdString());

    std::string folder = pc::ProgramFolder();
    pc::device::DeviceLinks links{&opener_, &devices_, {}, nullptr, &volumes_};
    const auto simulated = std::find(args.begin(), args.end(), "--simulated-board");
    if (simulated != args.end()) {
      args.erase(simulated);
      boardsim::SimulatedBoardOptions options;
      std::string error;
      if (!boardsim::ParseSimulatedBoardOptions(args, options, error) || options.vcom || options.config.family == 0)
        return Usage(error.empty() ? "the production writer takes a board of family 1 to 3 on its drive" : error);
      options.config.spi_start_unit = kSpiStartUnit;
      folder += "simulated-board/";
      simulated_ = boardsim::StartProgramBoard(options, folder, error);
      if (!simulated_) return Usage(error);
      WriteSampleRecipe(folder);
      links = simulated_->Links();
      // Off the bus until the station waits for it (below).
      simulated_->board().Unplug();
      plug_in_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { simulated_->board().Replug(); });
    } else if (!args.empty()) {
      return Usage("unknown argument: " + args.front());
    }
    app_ = std::make_unique<CFenwrightApp>(folder + "fenwright");
    auto* frame = new FenwrightFrame(app_->ModuleDir(), links);
    writer::SetTraceConsole(&frame->Dlg().Console());
    frame->Dlg().Console().Open();
    app_->BeforeDialog(frame->Dlg());
    // A board plugged in before the dialog's first poll would count as
    // present at start and never be programmed; however long the window
    // takes to show, it comes once that poll has looked.
    if (simulated_) frame->Dlg().on_first_poll = [this] { plug_in_.StartOnce(kPlugInMs); };
    frame->on_end = [this, frame](int result) {
      writer::SetTraceConsole(nullptr);
      if (!app_->AfterDialog(frame->Dlg(), result))
        std::fprintf(stderr, "fenwright: cannot write %s\n", TargetIniPath(app_->ModuleDir()).c_str());
    };
    frame->Start();
    return true;
  }

 private:
  static bool Usage(const std::string& error) {
    std::fprintf(stderr,
                 "fenwright: %s\n"
                 "usage: fenwright [--simulated-board [--family=1..3] [--revision=1|2] [--stage=boot|writer]]\n",
                 error.c_str());
    return false;
  }

  pc::device::SgDeviceOpener opener_;
  pc::device::SysfsDeviceSource devices_;
  pc::device::ByLabelVolumes volumes_{devices_};
  wxTimer plug_in_;
  std::unique_ptr<boardsim::SimulatedBoard> simulated_;
  std::unique_ptr<CFenwrightApp> app_;
};

}  // namespace fenwright

wxIMPLEMENT_APP(fenwright::FenwrightProgram);
