/*
 * Handles the dialog's actions and splits a conversion in two: OnConvert builds the image on the
 * calling thread, then StartFinishing hands it to a thread that scrambles it if asked, gives it
 * the output's name and sums it. 'generation_' grows with a new output or run, and a checksum that
 * carries an older number is dropped. 'cancel_' stops the thread's work and silences its messages
 * when the dialog closes. OnGenerateForm works only while the stored checksum belongs to the
 * current output path.
 */
#include "quillmark_dlg.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "checksum.h"
#include "quillmark_ids.h"
#include "request_form.h"
#include "scramble.h"

namespace quillmark {

namespace {

constexpr int kDefaultSizeMB = 64;
constexpr const char* kInformation = "Information";
constexpr const char* kCustomerName = "Customer Name";

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A customer name becomes part of a file name: it must not lead elsewhere.
bool IsSafeFileNamePart(const std::string& name) {
  // An empty name passes, so OnGenerateForm tests for that first; "A..B" is refused although it
  // holds no slash.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

std::string LocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // 'tm_year' counts from 1900 and 'tm_mon' from 0; nothing is padded, so 100, 0 and 5 give
  // "2000.1.5".
  std::snprintf(text, sizeof text, "%d.%d.%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

CQuillmarkDlg::CQuillmarkDlg(pc::UiServices& ui, std::string exe_dir, CrtRand& rand,
                             std::function<std::string()> today, CommandShell::Output shell_output)
    : ui_(ui),
      exe_dir_(std::move(exe_dir)),
      rand_(rand),
      today_(std::move(today)),
      shell_output_(std::move(shell_output)) {}

// A std::thread that is destroyed while joinable ends the program, and this one works on the
// dialog's members. Setting 'cancel_' first shortens the wait.
CQuillmarkDlg::~CQuillmarkDlg() {
  cancel_.Set();
  if (finishing_.joinable()) finishing_.join();
}

void CQuillmarkDlg::OnInitDialog() {
  ui_.SetText(kIdLabel, label_);
  ui_.SetText(kIdLabel2, label2_);
  ui_.SetCheck(kIdEncryption, encryption_);
  ui_.SetCheck(kIdWithMbr, with_mbr_);
  ui_.SetCheck(kIdSpecial, special_);
  ui_.SetCheck(kIdOneFat, true);
  OnOneFat();
  // 'exe_dir_' must end with a slash, as the name is simply appended.
  info_ini_.SetPath(exe_dir_ + "Info.ini");
  if (info_ini_.ReadFile()) {
    std::string customer = info_ini_.GetValue(kInformation, kCustomerName);
    if (!customer.empty()) ui_.SetText(kIdCustomer, customer);
  }
  ui_.SetText(kIdSize, std::to_string(kDefaultSizeMB));
  SetChecksumUnknown(kUnknownChecksum);
  ui_.Enable(kIdEncryptionBrowse, false);
  ui_.Enable(kIdKeyPath, false);
}

bool CQuillmarkDlg::OnSysCommand(unsigned id) {
  // Windows uses the low four bits of a system command's id itself, so they are masked out. False
  // leaves the command to the caller.
  if ((id & 0xFFF0) != kIdmAboutBox) return false;
  if (show_about) show_about();
  return true;
}

void CQuillmarkDlg::OnOneFat() {
  two_volumes_ = false;
  for (int id : {kIdSize2, kIdSourcePath2, kIdBrowseSource2, kIdLabel2}) ui_.Enable(id, false);
  ui_.Enable(kIdWithMbr, true);
}

// 'with_mbr_' keeps its value but has no effect now: ImageBuilder tests 'two_volumes' first.
void CQuillmarkDlg::OnTwoFats() {
  two_volumes_ = true;
  for (int id : {kIdSize2, kIdSourcePath2, kIdBrowseSource2, kIdLabel2}) ui_.Enable(id, true);
  ui_.Enable(kIdWithMbr, false);
}

void CQuillmarkDlg::OnEncryption() {
  // The flag is flipped, not read from the control, so this must run exactly once for each click.
  encryption_ = !encryption_;
  ui_.Enable(kIdEncryptionBrowse, encryption_);
  ui_.Enable(kIdKeyPath, encryption_);
}

void CQuillmarkDlg::OnEncryptionBrowse() {
  pc::FileChoice choice;
  choice.open = true;
  choice.title = "Select an Encryption file...";
  choice.filter = "All Files (*.*)|*.*||";
  choice.folder = FolderOf(key_path_);
  if (auto path = ui_.ChooseFile(choice)) {
    key_path_ = *path;
    ui_.SetText(kIdKeyPath, key_path_);
  }
}

void CQuillmarkDlg::ChooseSource(int path_id) {
  auto folder = ui_.ChooseFolder("Select a directory...", "");
  ui_.SetText(path_id, folder.value_or(""));
}

void CQuillmarkDlg::OnBrowseSource() { ChooseSource(kIdSourcePath); }
void CQuillmarkDlg::OnBrowseSource2() { ChooseSource(kIdSourcePath2); }

void CQuillmarkDlg::OnBrowseOutput() {
  pc::FileChoice choice;
  choice.open = false;  // a new file may be named
  choice.title = "Choose a file ...";
  choice.default_extension = "bin";
  choice.filter = "binary files *.bin |*.bin|All files *.* |*.*|";
  auto path = ui_.ChooseFile(choice);
  if (!path) {
    ui_.MessageBox("Please select a File ");
    return;
  }
  std::string chosen = *path;
  if (std::filesystem::path(chosen).extension().empty()) chosen += "." + choice.default_extension;
  output_path_ = chosen;
  ui_.SetText(kIdOutputPath, output_path_);
  image_name_ = std::filesystem::path(chosen).filename().string();
  // The stem is the name less its last four characters: "disk" was made "disk.bin" above and gives
  // "disk"; a name of four or fewer gives an empty stem.
  file_stem_ = image_name_.size() > 4 ? image_name_.substr(0, image_name_.size() - 4) : "";
  output_folder_ = FolderOf(chosen);
  // Tests that the output can be written. "r+b" keeps the content of an existing file; "w+b"
  // creates the file when that fails.
  FILE* file = std::fopen(chosen.c_str(), "r+b");
  if (file == nullptr) file = std::fopen(chosen.c_str(), "w+b");
  if (file == nullptr) {
    ui_.MessageBox("Please check the path");
  } else {
    std::fclose(file);
  }
  ++generation_;
  SetChecksumUnknown("Computing");
}

void CQuillmarkDlg::SetChecksumUnknown(const std::string& text) {
  checksum_known_ = false;
  checksum_.clear();
  checksum_output_.clear();
  ui_.SetText(kIdChecksum, text);
}

void CQuillmarkDlg::OnConvert() {
  if (Finishing()) return;  // Convert is disabled until the run ends
  // A thread that has run to its end stays joinable, and assigning over it in StartFinishing would
  // end the program.
  if (finishing_.joinable()) finishing_.join();
  ++generation_;
  SetChecksumUnknown("Computing");
  ConvertSettings settings{two_volumes_, with_mbr_, special_, encryption_};
  ImageBuilder builder(ui_, rand_, shell_output_);
  if (!builder.ConvertImage(settings)) {
    SetChecksumUnknown(kUnknownChecksum);
    return;
  }
  // The control may hold a path that did not come from OnBrowseOutput, so the path that was really
  // used is taken over.
  output_path_ = builder.Output();
  StartFinishing(builder.TakeImage());
}

void CQuillmarkDlg::StartFinishing(std::unique_ptr<pc::ReplacementFile> image) {
  // Cleared before the thread starts, or it could overwrite the thread's own true. The thread gets
  // copies of the key path, flag and number, which later clicks cannot change under it.
  finished_ = false;
  cancel_.Reset();
  finishing_ = std::thread(&CQuillmarkDlg::FinishConversion, this, std::move(image), key_path_, encryption_,
                           generation_.load());
}

void CQuillmarkDlg::JoinFinishing() {
  if (finishing_.joinable()) finishing_.join();
}

void CQuillmarkDlg::OnClose() { cancel_.Set(); }

bool CQuillmarkDlg::FinishImage(pc::ReplacementFile& image, const std::string& key_path, bool encryption) {
  // A whole image takes the output's name even when the dialog is closing;
  // one whose scrambling was stopped never does.
  if (encryption) {
    // The scrambling works on the replacement file, so the output's name never stands for a
    // half-scrambled image. A cancelled run ends without a message.
    ScrambleStatus status = ScrambleFile(key_path, image.Path().string(), &cancel_);
    if (status != ScrambleStatus::kDone && status != ScrambleStatus::kCancelled)
      Tell(ScrambleMessage(status), "", pc::kMbIconError);
    if (status != ScrambleStatus::kDone) return false;
  }
  if (!image.Commit()) {
    Tell("Write output file failed!", "", pc::kMbIconError);
    return false;
  }
  return true;
}

void CQuillmarkDlg::FinishConversion(std::unique_ptr<pc::ReplacementFile> image, std::string key_path,
                                     bool encryption, int generation) {
  // Success is told only once the output is scrambled, named and its
  // checksum is known: a run that fails on the way never says "Successful".
  // An image that is not finished is dropped with its file.
  std::string output = image->Target().string();
  bool ok = FinishImage(*image, key_path, encryption);
  image.reset();
  if (ok) ok = ComputeImageChecksum(output, generation);
  if (ok) {
    ui_.SetProgress(kIdProgress, 100);
    Tell("Dump Memory and Save to File Finished\n\n", "Successful", pc::kMbIconInformation);
  } else if (!cancel_.IsSet()) {
    ui_.Post([this, generation] {
      if (generation == generation_) SetChecksumUnknown(kUnknownChecksum);
    });
  }
  ui_.SetProgress(kIdProgress, 0);
  ui_.Enable(kIdConvert, true);
  // Set last, when the thread touches no member or control any more.
  finished_ = true;
}

void CQuillmarkDlg::Tell(const std::string& text, const std::string& caption, unsigned style) {
  // The dialog may have closed while the run worked: it shows nothing more.
  if (!cancel_.IsSet()) ui_.MessageBox(text, caption, style);
}

bool CQuillmarkDlg::ComputeImageChecksum(const std::string& output, int generation) {
  auto sum = SumFile(
      output,
      [this, generation](uint64_t remaining) {
        if (generation == generation_) ui_.SetText(kIdChecksum, ComputingText(remaining));
      },
      &cancel_);
  // Tested before the sum, so that a stopped run is not reported as a failed one.
  if (cancel_.IsSet()) return false;
  if (!sum) {
    Tell("Failed !! Error code:1003 ", "", pc::kMbIconInformation);
    return false;
  }
  std::string text = ChecksumText(*sum);
  // The lambda holds copies, as it may run after this method has returned; true therefore means
  // that the value is on its way, perhaps not yet shown.
  ui_.Post([this, generation, text, output] {
    // A result for an output that has since changed, or for a dialog that
    // is closing, is dropped.
    if (generation != generation_ || cancel_.IsSet()) return;
    checksum_ = text;
    checksum_output_ = output;
    checksum_known_ = true;
    ui_.SetText(kIdChecksum, text);
  });
  return true;
}

void CQuillmarkDlg::OnGenerateForm() {
  if (!checksum_known_ || checksum_output_ != output_path_) {
    ui_.MessageBox("CheckSum Value is unknown");
    return;
  }
  std::string customer = ui_.GetText(kIdCustomer);
  if (customer.empty()) {
    ui_.MessageBox("Please Input CustomerName");
    return;
  }
  if (!IsSafeFileNamePart(customer)) {
    ui_.MessageBox("Customer Name must not hold '/', '\\' or '..'");
    return;
  }
  // Opening only shows that the output is still there and readable; it is not summed again, and
  // the form carries the stored value.
  if (FILE* out = std::fopen(output_path_.c_str(), "rb")) {
    std::fclose(out);
  } else {
    ui_.MessageBox("Open Output file is failed");
    return;
  }
  RequestForm form;
  form.date = today_();
  form.stem = file_stem_;
  form.customer = customer;
  form.image_name = image_name_;
  form.checksum = checksum_;
  auto print = [this](const std::string& text) {
    if (shell_output_) {
      shell_output_(text);
    } else {
      std::fputs(text.c_str(), stdout);
    }
  };
  CreateRequestForm(ui_, exe_dir_, output_folder_, form, print);
  // Kept for the next start, when OnInitDialog puts it back.
  info_ini_.SetValue(kInformation, kCustomerName, customer, true);
  info_ini_.WriteFile();
}

}  // namespace quillmark
