// The request form: a text file made from the template "Request Form.ini"
// beside the program, with six fields inserted at fixed byte offsets.
#pragma once

#include <functional>
#include <string>

#include "ui_services.h"

namespace quillmark {

constexpr const char* kProductCode = "R479LM";

struct RequestForm {
  std::string date;          // "%d.%d.%d": year, month, day
  std::string product_code = kProductCode;
  std::string stem;          // image file name without its last four characters
  std::string customer;
  std::string image_name;
  std::string checksum;
};

// 'text' with 'field' inserted at byte 'offset'; a text shorter than the
// offset is first padded with zero bytes.
std::string InsertAtOffset(const std::string& text, const std::string& field, size_t offset);
// The form's bytes from the template's.
std::string FillRequestForm(const std::string& template_text, const RequestForm& form);
// The form's path: folder, then "<customer>-R479LM-<stem> Request Form.txt".
std::string RequestFormPath(const std::string& output_folder, const RequestForm& form);
// Writes the form into the output folder. Failures are printed ("Create Order
// Form failed 01" and "02") and give false; success shows a message box.
bool CreateRequestForm(pc::UiServices& ui, const std::string& exe_dir, const std::string& output_folder,
                       const RequestForm& form, const std::function<void(const std::string&)>& print);

}  // namespace quillmark
