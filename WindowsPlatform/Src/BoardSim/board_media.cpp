/*
 * Holds the bytes and image tables of the simulated media. Bytes live in pages that are created on
 * the first write and read as blank until then; an image medium adds a table whose entries give
 * each image's place in units of that medium. Storing an image writes both, while some erases
 * touch only the table.
 */
#include "board_media.h"

#include <algorithm>
#include <cstddef>

namespace boardsim {

bool SparseMemory::Write(uint64_t address, const uint8_t* data, size_t n) {
  // The whole range is checked first, so a refused write changes nothing.
  if (!Inside(address, n)) return false;
  ++changes_;
  for (size_t done = 0; done < n;) {
    const uint64_t at = address + done;
    auto& page = pages_[at / kPage];
    if (page.empty()) page.assign(kPage, blank_);
    const size_t in_page = std::min<size_t>(n - done, kPage - at % kPage);
    std::copy_n(data + done, in_page, page.begin() + static_cast<std::ptrdiff_t>(at % kPage));
    done += in_page;
  }
  return true;
}

bool SparseMemory::Read(uint64_t address, uint8_t* out, size_t n) const {
  if (!Inside(address, n)) return false;
  for (size_t done = 0; done < n;) {
    const uint64_t at = address + done;
    const size_t in_page = std::min<size_t>(n - done, kPage - at % kPage);
    auto it = pages_.find(at / kPage);
    if (it == pages_.end())
      std::fill_n(out + done, in_page, blank_);
    else
      std::copy_n(it->second.begin() + static_cast<std::ptrdiff_t>(at % kPage), in_page, out + done);
    done += in_page;
  }
  return true;
}

std::vector<uint8_t> SparseMemory::Read(uint64_t address, size_t n) const {
  // A range that does not fit comes back as n blank bytes, with no sign of the failure.
  std::vector<uint8_t> out(n, blank_);
  Read(address, out.data(), n);
  return out;
}

void SparseMemory::Erase(uint64_t address, uint64_t n) {
  // A range past the end is cut to what the medium holds; a start at or beyond the end erases
  // nothing.
  if (!Inside(address, n)) n = address < size_ ? size_ - address : 0;
  ++changes_;
  const std::vector<uint8_t> blank(kPage, blank_);
  for (uint64_t done = 0; done < n;) {
    const uint64_t at = address + done;
    const uint64_t in_page = std::min<uint64_t>(n - done, kPage - at % kPage);
    if (in_page == kPage)
      pages_.erase(at / kPage);  // a whole page reads blank without memory
    else
      Write(at, blank.data(), in_page);
    done += in_page;
  }
}

ImageEntry* ImageMedium::Find(uint32_t number) {
  auto it = std::find_if(table.begin(), table.end(), [&](const ImageEntry& e) { return e.number == number; });
  return it == table.end() ? nullptr : &*it;
}

bool ImageMedium::Store(ImageEntry entry, const std::vector<uint8_t>& data) {
  // Rounds up to whole units, at least one even for empty data: 200000 bytes in units of 131072
  // take 2, so an image at unit 5 (address2) ends at unit 6 (address1).
  const uint64_t units = std::max<uint64_t>(1, (data.size() + unit - 1) / unit);
  if (!bytes.Write(uint64_t{entry.address2} * unit, data.data(), data.size())) return false;
  entry.length = static_cast<uint32_t>(data.size());
  entry.address1 = static_cast<uint32_t>(entry.address2 + units - 1);
  // Dropped only after the write succeeded, so a failed store keeps the old entry. The new one
  // goes to the end of the table.
  EraseImage(entry.number);
  table.push_back(entry);
  return true;
}

uint32_t ImageMedium::FirstFreeUnit(uint32_t replaced) const {
  // Takes the unit after the highest end, so gaps between images are not reused; an empty table
  // gives 0.
  uint32_t next = 0;
  for (const ImageEntry& e : table)
    if (e.number != replaced) next = std::max(next, e.address1 + 1);
  return next;
}

std::vector<uint8_t> ImageMedium::Data(const ImageEntry& entry) const {
  return bytes.Read(uint64_t{entry.address2} * unit, entry.length);
}

void ImageMedium::EraseRange(uint32_t first, uint32_t last) {
  if (last < first) return;
  std::erase_if(table, [&](const ImageEntry& e) { return e.address2 >= first && e.address2 <= last; });
  // Both ends count: units 4 to 6 are three. The 64-bit sum keeps a range up to 0xFFFFFFFF from
  // wrapping to zero.
  bytes.Erase(uint64_t{first} * unit, (uint64_t{last} - first + 1) * unit);
}

std::vector<uint8_t> TableRecords(const ImageMedium& medium, bool sixty) {
  const RecordForm& form = sixty ? kRecord60 : kRecord44;
  auto put = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::vector<uint8_t> out;
  for (const ImageEntry& e : medium.table) {
    // Bytes 0 to 3 stay zero; length, number and name sit at the same offsets in both forms, the
    // rest where the form says.
    std::vector<uint8_t> r(form.size, 0);
    put(&r[4], e.length);
    put(&r[8], e.number);
    std::copy_n(e.name.begin(), form.name, &r[12]);
    put(&r[form.type], e.type);
    put(&r[form.address1], e.address1);
    put(&r[form.address2], e.address2);
    put(&r[form.address3], e.address3);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

void ImageMedium::EraseImage(uint32_t number) {
  // Only the table entry goes; the image's bytes stay on the medium.
  std::erase_if(table, [&](const ImageEntry& e) { return e.number == number; });
}

void ImageMedium::EraseSystemImages() {
  std::erase_if(table, [](const ImageEntry& e) { return e.type == kSystemImageType; });
}

}  // namespace boardsim
