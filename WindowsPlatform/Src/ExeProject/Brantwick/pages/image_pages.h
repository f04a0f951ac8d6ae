// The sub-pages that the SPI and SD targets share in shape: Add New (burn or
// verify one image), Modify (an image's type) and Erase (one image or the
// whole medium). Each page is one class over a table of its controls and
// the routines of its medium; CSpi*Page and CSd*Page give them their
// numbers (spi_pages.h, sd_pages.h).
//
// - Add New: the type rule (a System Image has no number, start or execute
//   address), the file choice with the image name cut by the family rule,
//   the checks of the fields in the bases they are sent in, the
//   confirmation, the burn and the verify on the page's worker.
// - Modify: no confirmation, no Abort; the button stays disabled while it
//   runs. A failure shows only the routine's own message.
// - Erase: one image or the whole medium, the bar blue; Abort stops the
//   routines that watch it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "target_page.h"

namespace brantwick {

// The routines of one medium; the virtual COM port's are empty where the
// medium has none (SD).
struct ImageRoutines {
  bool (*burn_disk)(const writer::BoardLink&, const writer::TransferContext&, const std::string&,
                    const writer::ImageFields&, writer::NORBOOT_NAND_HEAD&);
  bool (*burn_vcom)(const writer::TransferContext&, const std::string&, const std::string&,
                    const writer::ImageFields&, writer::NORBOOT_NAND_HEAD&);
  bool (*verify_disk)(const writer::BoardLink&, const writer::TransferContext&, const std::string&,
                      const writer::ImageFields&);
  bool (*verify_vcom)(const writer::TransferContext&, const std::string&, const std::string&,
                      const writer::NORBOOT_NAND_HEAD&, uint32_t);
  bool (*modify_disk)(const writer::BoardLink&, const writer::TransferContext&, uint32_t, uint32_t);
  bool (*modify_vcom)(const writer::TransferContext&, const std::string&, uint32_t, uint32_t);
  bool (*erase_disk)(const writer::BoardLink&, const writer::TransferContext&, bool, uint32_t);
  bool (*erase_vcom)(const writer::TransferContext&, const std::string&, bool, uint32_t);
  // Run before a job that changes the medium; false stops the job (the SD
  // card's port). May be empty.
  bool (*prepare)(const writer::BoardLink&, const writer::TransferContext&, int sd_port) = nullptr;
};

class ImageAddPage : public TargetPage {
 public:
  struct Controls {
    int number, name, start, execute, browse, burn, verify, progress;
    std::vector<int> types;  // Data, Execute, RomFS, System Image, ...
    const char* path_section;
  };
  // What differs between the media's checks.
  enum class Medium { kSpi, kSd };

  ImageAddPage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls, Medium medium,
               const ImageRoutines& routines);

  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;
  void OnShowWindow(bool show) override;

  const std::string& FilePath() const { return m_path; }

 private:
  int TypeIndex();
  void ApplyTypeRules();
  void OnBrowse();
  void OnBurn();
  void OnVerify();
  // The burn's fields, checked; nothing after the check's message.
  std::optional<writer::ImageFields> BurnFields();

  Controls c_;
  Medium medium_;
  const ImageRoutines& routines_;
  std::string m_path;               // window's thread
  writer::NORBOOT_NAND_HEAD kept_;  // the last burn's header: jobs only
};

class ImageModifyPage : public TargetPage {
 public:
  struct Controls {
    int number, apply;
    std::vector<int> types;  // Data, Execute, RomFS
    int initial_type;        // -1: none chosen
  };
  ImageModifyPage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls,
                  const ImageRoutines& routines);
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

 private:
  Controls c_;
  const ImageRoutines& routines_;
};

class ImageErasePage : public TargetPage {
 public:
  struct Controls {
    int image, all, number, progress, apply;
  };
  // `confirm`: the erase asks "Do you confirm this operation ?" first.
  ImageErasePage(PageContext& context, int dialog_id, TargetPage* parent, Controls controls,
                 const ImageRoutines& routines, bool confirm);
  void OnInitDialog(PageWindow& window) override;
  void OnCommand(int id) override;

 private:
  Controls c_;
  const ImageRoutines& routines_;
  bool confirm_;
};

}  // namespace brantwick
