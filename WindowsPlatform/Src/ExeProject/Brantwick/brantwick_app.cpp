// CBrantwickApp: starts the main window; the program ends when it closes.
//
//   brantwick                       a board on USB (vendor commands need
//                                   access to its sg node: root or a udev rule)
//   brantwick --simulated-board [--family=0..3] [--revision=1|2]
//             [--link=disk|vcom] [--stage=boot|writer]
//                                   the simulated board; the program then works
//                                   in the folder "simulated-board" beside
//                                   itself, with stand-ins of the board's
//                                   firmware files and DDR parameter file

#include <wx/app.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "brantwick_dlg.h"
#include "brantwick_frame.h"
#include "device_numbering.h"
#include "program_folder.h"
#include "sg_scsi_device.h"
#include "simulated_board.h"
#include "updatepmp.h"
#include "usb_board_connection.h"

namespace brantwick {

class CBrantwickApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName(kAppTitle);
    SetAppDisplayName(kAppTitle);
    writer::SetProgramTitle(kAppTitle);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].ToStdString());

    std::string exe_dir = pc::ProgramFolder();
    pc::device::DeviceLinks links{&opener_, &devices_, {}, nullptr};
    const auto simulated = std::find(args.begin(), args.end(), "--simulated-board");
    if (simulated != args.end()) {
      args.erase(simulated);
      boardsim::SimulatedBoardOptions options;
      std::string error;
      if (!boardsim::ParseSimulatedBoardOptions(args, options, error)) return Usage(error);
      exe_dir += "simulated-board/";
      // An image downloaded with "Download and run" runs: the board leaves
      // the bus and comes back as the writer a few seconds later, so that
      // the reconnect can be seen by hand.
      options.config.runs_downloaded_image = true;
      options.config.image_run_delay_ms = 3000;
      simulated_ = boardsim::StartProgramBoard(options, exe_dir, error);
      if (!simulated_) return Usage(error);
      links = simulated_->Links();
    } else if (!args.empty()) {
      return Usage("unknown argument: " + args.front());
    }
    board_ = std::make_unique<UsbBoardConnection>(links, DeviceNumbering::DefaultPath());
    auto* frame = new BrantwickFrame(*board_, exe_dir);
    frame->Start();
    return true;
  }

 private:
  static bool Usage(const std::string& error) {
    std::fprintf(stderr,
                 "brantwick: %s\n"
                 "usage: brantwick [--simulated-board [--family=0..3] [--revision=1|2] [--link=disk|vcom] "
                 "[--stage=boot|writer]]\n",
                 error.c_str());
    return false;
  }

  pc::device::SgDeviceOpener opener_;
  pc::device::SysfsDeviceSource devices_;
  std::unique_ptr<boardsim::SimulatedBoard> simulated_;
  std::unique_ptr<UsbBoardConnection> board_;
};

}  // namespace brantwick

wxIMPLEMENT_APP(brantwick::CBrantwickApp);
