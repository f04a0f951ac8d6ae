// The burn sequence: one run of the recipe on the board the attach handed
// over, step by step in a fixed order, each step's text on the status line
// and the first failure ending the run in red.

#include <cstdio>
#include <filesystem>

#include "board_steps.h"
#include "fenwright_dlg.h"

namespace fenwright {

namespace {

using Routine = bool (ProductionMedia::*)(const std::string&);
struct Routines {
  Routine burn, verify;
};
// The loader, the logo and the execute file, per target.
constexpr Routines kImageRoutines[kTargetCount] = {
    {&ProductionMedia::NandImageBurnDisk, &ProductionMedia::NandImageVerifyDisk},
    {&ProductionMedia::SdImageBurnDisk, &ProductionMedia::SdImageVerifyDisk},
    {&ProductionMedia::SpiImageBurnDisk, &ProductionMedia::SpiImageVerifyDisk},
    {&ProductionMedia::SpiRawBurnDisk, &ProductionMedia::SpiRawVerifyDisk},
};
// The image lists: SPIRAW burns them as SPI images.
constexpr Routines kListRoutines[kTargetCount] = {kImageRoutines[0], kImageRoutines[1], kImageRoutines[2],
                                                  kImageRoutines[2]};

// A status text and the width its blanks pad it to.
struct Text {
  const char* text;
  int width;
};
struct FailureTexts {
  Text burn, verify;
};

constexpr FailureTexts kLoaderFailures[kTargetCount] = {
    {{"NANDLoader failure....", 44}, {"NANDLoader Verify to be failed...", 44}},
    {{"SDLoader failure....", 44}, {"SDLoader Verify to be failed...", 42}},
    {{"SPILoader failure....", 44}, {"SPILoader Verify to be failed...", 42}},
    {{"SPI RAW failure....", 42}, {"SPI RAW Verify to be failed...", 40}},
};
constexpr FailureTexts kLogoFailures[kTargetCount] = {
    {{"NAND Logo failure....", 45}, {"NAND Logo Verify to be failed...", 45}},
    {{"SD Logo failure....\t\t", 39}, {"SD Logo Verify to be failed...", 45}},
    {{"SPI flash Logo failure....", 45}, {"SPI flash Logo Verify to be failed...", 44}},
    {{"SPI RAW logo failure....", 47}, {"SPI RAW Logo Verify to be failed...", 44}},
};
constexpr FailureTexts kExecuteFailures[kTargetCount] = {
    {{"NAND Execute %1d file failure....", 43}, {"NAND Execute %1d file fails to verify..", 43}},
    {{"SD Execute %1d file failure....", 43}, {"SD Execute %1d file fails to verify..", 43}},
    {{"SPI Execute %1d file failure....", 43}, {"SPI Execute %1d file fails to verify..", 43}},
    {{"SPI RAW Execute %1d file failure....", 49}, {"SPI RAW Execute %1d file fails to verify..", 46}},
};

// An image list: its section, texts and image type.
struct ListStep {
  RecipeList ProductionRecipe::*list;
  const char* section;
  uint32_t type;
  Text burning;
  FailureTexts nand, other;
};
constexpr ListStep kListSteps[] = {
    {&ProductionRecipe::execute_images,
     "ExecuteImage",
     1,
     {"Execute image %1d burning...", 41},
     {{"Execute image %1d Burning failure...", 42}, {"Fail to verify execute image %1d...", 43}},
     {{"Execute image %1d Burning failure...", 43}, {"Fail to verify execute image %1d...", 44}}},
    {&ProductionRecipe::data,
     "DATA",
     0,
     {"DATA %1d burning...", 46},
     {{"DATA %1d Burning failure...", 44}, {"Fail to verify DATA %1d Burning...", 44}},
     {{"DATA %1d Burning failure...", 44}, {"Fail to verify DATA %1d Burning...", 44}}},
    {&ProductionRecipe::romfs,
     "ROMFS",
     2,
     {"RomFS %1d burning...", 47},
     {{"RomFS %1d Burning failure...", 45}, {"Fail to verify RomFS %1d Burning...", 45}},
     {{"RomFS %1d Burning failure...", 45}, {"Fail to verify RomFS %1d Burning...", 45}}},
    {&ProductionRecipe::ubi,
     "UBI",
     5,
     {"Ubi %1d burning...", 45},
     {{"Ubi %1d Burning failure...", 43}, {"Fail to verify Ubi %1d Burning...", 43}},
     {{"Ubi %1d Burning failure...", 43}, {"Fail to verify Ubi %1d Burning...", 43}}},
};

// A volume of the copy choice: its label, the edit of its source folder
// and its texts.
struct VolumeStep {
  const char* label;
  int folder_id;
  Text copying, no_label, copy_failed;
};
constexpr VolumeStep kNandVolumes[2] = {
    {"NAND1-1", kIdFolder1, {"Copy files for disk NAND1-1..", 31}, {"No NAND1-1 Volume label", 30},
     {"Fail to copy files NAND1-1 !", 32}},
    {"NAND1-2", kIdFolder2, {"Copy files for disk NAND1-2..", 31}, {"No NAND1-2 Volume label !", 31},
     {"Fail to copy files NAND1-2", 30}},
};
constexpr VolumeStep kSdVolumes[2] = {
    {"SD1-1", kIdFolder1, {"Copy files for disk SD1-1..", 33}, {"No SD1-1 Volume label", 29},
     {"Fail to copy files SD1-1 !", 32}},
    {"SD1-2", kIdFolder2, {"Copy files for disk SD1-2..", 33}, {"No SD1-2 Volume label !", 31},
     {"Fail to copy files SD1-2", 31}},
};

constexpr uint32_t kWriterPauseMs = 100;
constexpr int kLabelTries = 300;
constexpr uint32_t kLabelPauseMs = 100;
constexpr uint32_t kSystemImage = 3, kLogoImage = 4, kExecuteImage = 1;

// The text padded with blanks to its width (counted with the "%1d" as
// written), then the number put in.
std::string Padded(const Text& t, int n = 0) {
  std::string format = t.text;
  if (static_cast<int>(format.size()) < t.width) format.append(static_cast<size_t>(t.width) - format.size(), ' ');
  char text[128];
  std::snprintf(text, sizeof text, format.c_str(), n);
  return text;
}

// The cause of a run that stops at a key the recipe lacks.
std::string MissingKey(const std::string& key) { return key + " is missing from " + kRecipeFile; }

// Burns the image record the dialog's media hold from `file` (beside the
// program) and, with `verify`, reads it back. A failure ends the run with
// the burn or verify text (numbered `n`) and the routine's cause.
bool BurnImage(CFenwrightDlg& dlg, const Routines& routines, const std::string& file, bool verify,
               const FailureTexts& failures, int n = 0) {
  ProductionMedia& media = dlg.Media();
  const std::string path = dlg.ModuleDir() + file;
  const Text* failed = !(media.*routines.burn)(path)               ? &failures.burn
                       : verify && !(media.*routines.verify)(path) ? &failures.verify
                                                                   : nullptr;
  if (failed) dlg.EndRunWithFailure(Padded(*failed, n), media.cause);
  return !failed;
}

}  // namespace

void CFenwrightDlg::RunBurnProcedure() {
  // Whatever ends the run, the station takes the next board afterwards.
  struct Release {
    std::atomic<int>& busy;
    ~Release() { busy = 0; }
  } release{g_busy};

  media_.recipe = g_recipe.media;
  if (!WaitForWriter() || !IdentifyFlash() || !NandStartsApart()) return;
  const uint8_t target = settings.target;
  const ProductionRecipe& r = g_recipe;

  if (r.erase) {
    SetStatus(Padded({"Storage Erase All...", 30}), kStatusRunning);
    bool erased = false;
    const char* failure = nullptr;
    if (target == kTargetNand) {
      erased = media_.NandEraseDisk();
      failure = "NAND Erase all failure";
    } else if (target == kTargetSd) {
      erased = media_.SdEraseDisk();
      failure = "SD Card Erase all failure";
    } else {
      erased = media_.SpiEraseDisk();
      failure = "SPI flash Erase all failure";
    }
    if (!erased) return EndRunWithFailure(Padded({failure, 44}), media_.cause);
  }

  if (r.reserved_present) {
    SetStatus(Padded({"NAND System area process...", 44}), kStatusRunning);
    if (target == kTargetNand && !media_.NandSetReservedSizeDisk())
      return EndRunWithFailure(Padded({"NAND System area failure", 44}), media_.cause);
    if (target == kTargetSd && !media_.SdSetReservedSizeDisk())
      return EndRunWithFailure(Padded({"SD card System area failure", 44}), media_.cause);
  }

  uint32_t counter = 0;
  if (!BurnLoader(counter) || !BurnLogo(counter) || !BurnExecuteFile(counter) || !BurnLists(counter) ||
      !NandImagesKept() || !SdramSteps() || !PostProcess())
    return;

  SetStatus(Padded({"Burn Success  ............", 30}), kStatusSuccess);
  CloseDrive();
}

bool CFenwrightDlg::WaitForWriter() {
  const writer::StepContext steps = Steps();
  if (!steps.Pause(kWriterPauseMs)) return false;
  for (int n = 0; n < kWriterTries; ++n) {
    const char* pid = writer::WriterProduct(link_.chip_family);
    const bool found = pid && writer::AddPMPdevice(link_, steps, pid);
    if (!steps.Pause(kWriterPauseMs)) return false;
    if (found) return true;
  }
  SetStatus(Padded({"Mass Storage connect fail", 44}), kStatusFailure);
  CloseDrive();
  return false;
}

bool CFenwrightDlg::BurnLoader(uint32_t& counter) {
  const ProductionRecipe& r = g_recipe;
  const uint8_t t = settings.target;
  if (!r.loader.present) return true;
  SetStatus(Padded({"Loader process...", 43}), kStatusRunning);
  media_.image = {0, r.loader.file, kSystemImage, r.loader.execute, r.loader.start};
  if (t != kTargetSpiRaw && !r.execute.present && !r.execute_images.present) {
    ui_.MessageBox("Please set the parts of [Execute File Name] for the file Fenwright.ini .", kAppTitle);
    EndRunWithFailure(Padded({"[Execute File Name] should be setting.", 42}));
    return false;
  }
  if (t == kTargetSpiRaw && r.execute.present) {
    ui_.MessageBox("Please set the parts of [Execute File Name] to be blank for the file Fenwright.ini .", kAppTitle);
    EndRunWithFailure(Padded({"[Execute File Name] should be blank.", 40}));
    return false;
  }
  if (!BurnImage(*this, kImageRoutines[t], r.loader.file, r.verify, kLoaderFailures[t])) return false;
  counter = 1;
  return true;
}

bool CFenwrightDlg::BurnLogo(uint32_t& counter) {
  const ProductionRecipe& r = g_recipe;
  const uint8_t t = settings.target;
  if (!r.logo.present) return true;
  ui_.SetProgress(kIdProgress, 0);
  SetStatus(Padded({"LOGO data process...", 27}), kStatusRunning);
  media_.image = {counter++, r.logo.file, kLogoImage, r.logo.execute, r.logo.start};
  return BurnImage(*this, kImageRoutines[t], r.logo.file, r.verify, kLogoFailures[t]);
}

bool CFenwrightDlg::BurnExecuteFile(uint32_t& counter) {
  const ProductionRecipe& r = g_recipe;
  const uint8_t t = settings.target;
  if (!r.execute.present) return true;
  SetStatus(Padded({"Execute file process...", r.logo.present ? 27 : 36}), kStatusRunning);
  for (int copy = 0; copy <= r.backup_count; ++copy) {
    media_.image = {counter++, r.execute.file, kExecuteImage, r.execute.execute, r.execute.start};
    ui_.SetProgress(kIdProgress, 0);
    if (!BurnImage(*this, kImageRoutines[t], r.execute.file, r.verify, kExecuteFailures[t], copy)) return false;
  }
  return true;
}

bool CFenwrightDlg::BurnLists(uint32_t& counter) {
  const uint8_t t = settings.target;
  for (const ListStep& step : kListSteps) {
    const RecipeList& list = g_recipe.*step.list;
    if (!list.present) continue;
    const FailureTexts& failures = t == kTargetNand ? step.nand : step.other;
    for (int i = 0; i < list.count; ++i) {
      const RecipeImage& entry = list.entries[static_cast<size_t>(i)];
      SetStatus(Padded(step.burning, i + 1), kStatusRunning);
      if (step.type == 5 && t == kTargetSd) {
        EndRunWithFailure(Padded({"SD does not support UBI...", 39}));
        return false;
      }
      // An entry the recipe never named a file for would be the station
      // folder itself.
      const std::string key = ListKey("APP", i) + " of [" + step.section + "]";
      if (entry.file.empty()) {
        ui_.MessageBox("Please set " + key + " for the file Fenwright.ini .", kAppTitle);
        EndRunWithFailure(Padded(failures.burn, i + 1), MissingKey(key));
        return false;
      }
      media_.image = {counter++, entry.file, step.type, entry.execute, entry.start};
      if (!BurnImage(*this, kListRoutines[t], entry.file, g_recipe.verify, failures, i + 1)) return false;
    }
  }
  return true;
}

// Images the recipe puts on the same NAND blocks would overwrite each
// other: refused before anything is written. The loader is not among them
// (its header carries no start: the board places it), nor are images
// without a Start Block; the board's table after the image steps judges
// those, and the copies of the execute file, which share its start.
bool CFenwrightDlg::NandStartsApart() {
  const ProductionRecipe& r = g_recipe;
  if (settings.target != kTargetNand) return true;
  std::vector<PlannedNandImage> planned;
  uint32_t number = r.loader.present ? 1 : 0;  // numbered as the burns below number them
  auto plan = [&](const RecipeImage& image, uint32_t copies) {
    if (image.start_given) {
      std::error_code error;  // a file that is not there fails its own burn
      const uintmax_t bytes = std::filesystem::file_size(module_dir_ + image.file, error);
      planned.push_back({number, image.file, image.start, error ? 0 : static_cast<uint64_t>(bytes)});
    }
    number += copies;
  };
  if (r.logo.present) plan(r.logo, 1);
  if (r.execute.present) plan(r.execute, static_cast<uint32_t>(r.backup_count) + 1);
  for (const ListStep& step : kListSteps) {
    const RecipeList& list = r.*step.list;
    for (int i = 0; list.present && i < list.count; ++i) plan(list.entries[static_cast<size_t>(i)], 1);
  }
  if (media_.NandStartsApart(planned)) return true;
  EndRunWithFailure(Padded({"NAND Start Blocks overlap....", 44}), media_.cause);
  return false;
}

// Each image was verified right after its burn, before a later one could
// land on it: the board's table says where every image of the run lies.
bool CFenwrightDlg::NandImagesKept() {
  if (settings.target != kTargetNand || media_.NandImagesKept()) return true;
  EndRunWithFailure(Padded({"NAND image table failure....", 44}), media_.cause);
  return false;
}

bool CFenwrightDlg::SdramSteps() {
  const ProductionRecipe& r = g_recipe;
  if (r.dram.present) {
    SetStatus(Padded({"SDRAM dwonload only process...", 32}), kStatusRunning);
    ui_.SetProgress(kIdProgress, 0);
    media_.sdram_run = false;
    media_.sdram_address = r.dram.execute;
    if (!media_.SdramDownloadDisk(module_dir_ + r.dram.file)) {
      EndRunWithFailure(Padded({"SDRAM dwonload only failure..", 31}), media_.cause);
      return false;
    }
  }
  if (r.executing.present) {
    ui_.SetProgress(kIdProgress, 0);
    SetStatus(Padded({"SDRAM execute file process...", 32}), kStatusRunning);
    media_.sdram_run = true;
    media_.sdram_address = r.executing.execute;
    if (!media_.SdramDownloadDisk(module_dir_ + r.executing.file)) {
      EndRunWithFailure(Padded({"SDRAM execute file failure..", 30}), media_.cause);
      return false;
    }
  }
  return true;
}

bool CFenwrightDlg::PostProcess() {
  if (settings.post_process != 1 || !PostProcessTarget()) return true;
  const bool nand = settings.target == kTargetNand;
  settings.select_no = ui_.GetCheck(kIdCopyFolders) ? 1 : 0;
  // A first volume of no size can hold nothing: the recipe lacks its size.
  const bool sized = g_recipe.media.volume_sectors[0] != 0;
  const std::string unsized = MissingKey("SizeofNAND1-1 of [Post Process]");
  if (settings.select_no == 0) {
    SetStatus(Padded(nand ? Text{"Burn Image for NAND1-1 and 1-2..", 34} : Text{"Burn Image for SD1-1 and 1-2..", 32}),
              kStatusRunning);
    if (!sized || !(nand ? BurnNandDiskImages() : BurnSdDiskImages())) {
      EndRunWithFailure(Padded({"Fail to burn image disk...", 30}), sized ? media_.cause : unsized);
      return false;
    }
    return true;
  }
  const VolumeStep* steps = nand ? kNandVolumes : kSdVolumes;
  SetStatus(Padded(steps[0].copying), kStatusRunning);
  if (!sized || !(nand ? PrepareNandVolumes() : PrepareSdVolumes())) {
    EndRunWithFailure(
        Padded(nand ? Text{"Format NAND and normal failed", 30} : Text{"Format SD and normal failed", 30}),
        sized ? media_.cause : unsized);
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    const VolumeStep& step = steps[i];
    if (i > 0) SetStatus(Padded(step.copying), kStatusRunning);
    if (!CopyToVolume(step.label, step.folder_id, Padded(step.no_label), Padded(step.copy_failed))) return false;
  }
  return true;
}

// The volume appears some time after the normal-mode boot: one look at
// once, then up to 300 more.
bool CFenwrightDlg::CopyToVolume(const std::string& label, int folder_id, const std::string& no_label,
                                 const std::string& copy_failed) {
  bool found = FindDriveByVolumeLabel(label);
  for (int n = 0; n < kLabelTries && !found; ++n) {
    if (!Steps().Pause(kLabelPauseMs)) return false;
    found = FindDriveByVolumeLabel(label);
  }
  if (!found) {
    EndRunWithFailure(no_label, media_.cause);  // the board's refusal to format, if it made one
    return false;
  }
  m_copy_source = ui_.GetText(folder_id);
  if (!CopyFolderToVolume()) {
    EndRunWithFailure(copy_failed, copy_cause_);
    return false;
  }
  return true;
}

}  // namespace fenwright
