// Burn throughput of a 64 MB NAND image to the simulated board over both
// links (the vendor commands on its drive, 64 KB pieces; its virtual COM
// port, 4096-byte blocks each acknowledged), beside a plain file copy of the
// same bytes on this machine. The board's pause before the status read
// (100 ms) counts, as it does for a user. See README.md for a build without
// sanitizers.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <unistd.h>

#include "disk_transfers.h"
#include "fake_ui_services.h"
#include "simulated_board.h"
#include "vcom_transfers.h"

namespace {

constexpr uint64_t kImageBytes = 64ull << 20;

double Seconds(const std::function<bool()>& job, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Row(const char* name, double seconds, double reference, bool ok) {
  const double mb = static_cast<double>(kImageBytes) / (1 << 20);
  std::printf("%-34s %8.3f s %9.1f MB/s   x%.3f of the copy%s\n", name, seconds, mb / seconds, reference / seconds,
              ok ? "" : "   FAILED");
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("k5t40-transfer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto image = dir / "image.bin";
  {
    std::vector<uint8_t> bytes(kImageBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }

  bool ok = false;
  const double copy = Seconds(
      [&] {
        return std::filesystem::copy_file(image, dir / "copy.bin", std::filesystem::copy_options::overwrite_existing);
      },
      ok);

  boardsim::SimulatedBoardOptions options;
  options.config.stage = boardsim::Stage::kWriter;
  options.vcom = true;
  boardsim::SimulatedBoard sim(pc::DefaultClock(), options);
  auto links = sim.Links();
  writer::BoardLink link;
  link.family_known = true;
  link.chip_family = 1;
  int error = 0;
  link.device_handles.push_back(links.opener->Open(pc::device::DrivePath("simboard0"), error));
  pc::FakeUiServices ui;
  pc::LogFile log;
  pc::TraceConsole console;
  pc::ManualResetEvent abort, shutdown;
  writer::CVcomPort port(&ui, links.open_serial(), links.flash_method);
  const writer::TransferContext context{ui, 1, log, console, pc::DefaultClock(), abort, shutdown, &port};
  writer::NORBOOT_NAND_HEAD kept;

  std::printf("Burning a %llu MB NAND image to the simulated board\n",
              static_cast<unsigned long long>(kImageBytes >> 20));
  Row("plain file copy (reference)", copy, copy, ok);
  const double disk = Seconds(
      [&] { return writer::NandImageBurnDisk(link, context, image.string(), {1, "disk", 0, 0, 0}, kept); }, ok);
  Row("vendor commands (64 KB pieces)", disk, copy, ok);
  const double vcom = Seconds(
      [&] {
        return writer::NandImageBurnVcom(context, sim.vcom()->PortPath(), image.string(), {2, "vcom", 0, 0, 1024},
                                         kept);
      },
      ok);
  Row("virtual COM port (4 KB blocks)", vcom, copy, ok);

  std::filesystem::remove_all(dir);
  return 0;
}
