/*
 * Makes the request form by reading the template beside the program, inserting the fields into its
 * bytes and writing the result to the output folder. Both files are handled as binary, so line
 * ends and zero bytes pass unchanged.
 */
#include "request_form.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quillmark {

namespace {

// Template bytes past this limit are dropped before the fields go in, so the limit does not count
// the inserted text.
constexpr size_t kTemplateBytes = 2048;
constexpr size_t kFieldBytes = 99;

}  // namespace

std::string InsertAtOffset(const std::string& text, const std::string& field, size_t offset) {
  std::string result = text;
  if (result.size() < offset) result.resize(offset, '\0');
  result.insert(offset, field);
  return result;
}

// Offsets refer to the template before any insertion. With an 8-byte date and a 6-byte product
// code, the stem inserted at 424 ends up at 438. A template shorter than 661 bytes is padded by
// the first insertion, so the later ones need none.
std::string FillRequestForm(const std::string& template_text, const RequestForm& form) {
  // From the highest offset down, so that the lower ones stay where they are.
  const std::pair<const std::string*, size_t> fields[] = {
      {&form.checksum, 661}, {&form.image_name, 470}, {&form.customer, 453},
      {&form.stem, 424},     {&form.product_code, 391}, {&form.date, 360},
  };
  std::string text = template_text.substr(0, kTemplateBytes);
  for (const auto& [field, offset] : fields) text = InsertAtOffset(text, field->substr(0, kFieldBytes), offset);
  return text;
}

std::string RequestFormPath(const std::string& output_folder, const RequestForm& form) {
  return output_folder + "/" + form.customer + "-" + form.product_code + "-" + form.stem + " Request Form" + ".txt";
}

bool CreateRequestForm(pc::UiServices& ui, const std::string& exe_dir, const std::string& output_folder,
                       const RequestForm& form, const std::function<void(const std::string&)>& print) {
  // The program folder must already end with a separator, unlike the output folder, which gets one
  // added.
  std::ifstream in(exe_dir + "Request Form.ini", std::ios::binary);
  if (!in) {
    print("Create Order Form failed 01");
    return false;
  }
  std::string template_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = FillRequestForm(template_text, form);
  std::ofstream out(RequestFormPath(output_folder, form), std::ios::binary | std::ios::trunc);
  // Flushing here brings out a write error that buffering would otherwise hide until after the
  // success message.
  if (!out || !out.write(text.data(), (std::streamsize)text.size()) || !out.flush()) {
    print("Create Order Form failed 02");
    return false;
  }
  ui.MessageBox("Create Request Form Successful", "", pc::kMbIconInformation);
  return true;
}

}  // namespace quillmark
