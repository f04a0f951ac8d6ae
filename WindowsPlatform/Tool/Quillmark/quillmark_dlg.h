// CQuillmarkDlg: the behaviour of Quillmark's main dialog. It keeps every
// setting, runs Convert (ImageBuilder) on the dialog's thread, then a
// finishing run on a worker thread (scrambling with the key file, giving
// the image the output's name, the checksum, the success message), and
// writes the request form. Until the image has its name, the output file
// keeps what it held: a run that fails or is stopped on the way leaves it
// as it was, and leaves none of its own files behind.
//
// The window (quillmark_frame.h) is thin: it forwards its events here and is
// driven through UiServices (controls by number).
//
// Threads: the finishing run reaches the window only through UiServices and
// hands its results to the dialog's thread with Post; each result carries
// the output it was computed for, so a checksum of an earlier output never
// reaches a later one's form. Closing the dialog stops the run (its cancel
// event) and waits for it; once closing, the run shows no more boxes and its
// results are dropped, whatever UI services it runs over.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "command_shell.h"
#include "crt_rand.h"
#include "image_builder.h"
#include "ini_file.h"
#include "manual_reset_event.h"
#include "ui_services.h"

namespace quillmark {

constexpr const char* kDialogCaption = "Quillmark";
constexpr const char* kAboutCaption = "About Quillmark";
constexpr const char* kAboutText = "Quillmark v2.00.003";
constexpr const char* kAboutMenuText = "About Quillmark(&A)...";
constexpr const char* kUnknownChecksum = "UnKnown";

// Today's local date as "%d.%d.%d" (year, month, day).
std::string LocalDate();

class CQuillmarkDlg {
 public:
  CQuillmarkDlg(pc::UiServices& ui, std::string exe_dir, CrtRand& rand = ProgramRand(),
                std::function<std::string()> today = LocalDate, CommandShell::Output shell_output = {});
  // Stops a finishing run and waits for it.
  ~CQuillmarkDlg();

  void OnInitDialog();
  // True when the command was the About entry (16 to 31): the box is shown.
  bool OnSysCommand(unsigned id);
  void OnOneFat();
  void OnTwoFats();
  void OnWithMbr() { with_mbr_ = !with_mbr_; }
  void OnSpecial() { special_ = !special_; }
  void OnEncryption();
  void OnEncryptionBrowse();
  void OnBrowseSource();
  void OnBrowseSource2();
  void OnBrowseOutput();
  void OnConvert();
  void OnGenerateForm();
  // The window closes: a finishing run is told to stop.
  void OnClose();

  // The About box (the window shows it).
  std::function<void()> show_about;

  // Waits until the finishing run has ended (its results are then posted).
  void JoinFinishing();
  bool Finishing() const { return finishing_.joinable() && !finished_; }
  bool ChecksumKnown() const { return checksum_known_; }
  const std::string& Checksum() const { return checksum_; }
  const std::string& OutputPath() const { return output_path_; }

 private:
  void SetChecksumUnknown(const std::string& text);
  void StartFinishing(std::unique_ptr<pc::ReplacementFile> image);
  // The finishing run's body (worker thread): its own copies of what it needs.
  void FinishConversion(std::unique_ptr<pc::ReplacementFile> image, std::string key_path, bool encryption,
                        int generation);
  // Scrambles the image when asked and gives it the output's name.
  bool FinishImage(pc::ReplacementFile& image, const std::string& key_path, bool encryption);
  bool ComputeImageChecksum(const std::string& output, int generation);
  // A message box of the finishing run, unless the dialog is closing.
  void Tell(const std::string& text, const std::string& caption, unsigned style);
  void ChooseSource(int path_id);

  pc::UiServices& ui_;
  std::string exe_dir_;
  CrtRand& rand_;
  std::function<std::string()> today_;
  CommandShell::Output shell_output_;
  pc::CIniFile info_ini_;

  // Dialog data and state (the dialog's thread only).
  std::string label_ = "NAND1-1", label2_ = "NAND1-2";
  bool two_volumes_ = false, with_mbr_ = false, special_ = false, encryption_ = false;
  std::string key_path_;
  std::string output_path_, output_folder_, image_name_, file_stem_;
  bool checksum_known_ = false;
  std::string checksum_;
  std::string checksum_output_;  // the output the checksum belongs to

  // The finishing run.
  std::thread finishing_;
  std::atomic<bool> finished_{false};
  pc::ManualResetEvent cancel_;
  std::atomic<int> generation_{0};  // a new output or Convert makes older results stale
};

}  // namespace quillmark
