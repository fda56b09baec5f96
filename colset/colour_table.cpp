// Reading and writing the attribute table of TXCOLOR.COM.
#include "colset/colour_table.h"

#include <cstring>
#include <string>

#include "pc98/dos/dos.h"
#include "toolkit/strutil.h"

namespace {

// The size test comes first and keeps the comparison inside the buffer; it also guarantees that
// the 188 table bytes copied by colset_read and colset_write are present.
bool right_version(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= kColourFileMinimum && std::memcmp(bytes.data() + kColourSignatureOffset, "tbltop", 6) == 0;
}

}  // namespace

ColsetState& colset_state() {
  static ColsetState s;
  return s;
}

// Colour 7 with style 3 gives E0h + 08h + 01h = E9h. With colour 0 the style is dropped.
uint8_t colset_byte(int colour, int style) {
  static constexpr uint8_t kStyleBits[4] = {0x00, 0x04, 0x02, 0x08};
  if (colour <= 0) return 0;
  return static_cast<uint8_t>(colour << 5 | kStyleBits[style & 3] | 1);
}

// If several style bits are set, the first one tested wins, and accepting the edit form stores
// that one alone.
int colset_style_of(uint8_t byte) {
  if (byte & 0x04) return 1;
  if (byte & 0x02) return 2;
  if (byte & 0x08) return 3;
  return 0;
}

int colset_read() {
  std::vector<uint8_t> bytes;
  if (!file_read_whole(kColourFile, &bytes)) return kColsetMissing;
  if (!right_version(bytes)) return kColsetWrongVersion;
  // The state is filled only after both checks, so a failed read leaves it as it was.
  std::memcpy(colset_state().table.data(), bytes.data() + kColourTableOffset, kColourEntries);
  return kColsetOk;
}

int colset_write() {
  // The file must still be there and writable, as when it is opened for
  // reading and writing.
  int handle = -1;
  // Any failure to open for writing is reported as kColsetMissing.
  if (pc98::dos_open(kColourFile, pc98::kOpenReadWrite, &handle) != 0) return kColsetMissing;
  pc98::dos_close(handle);
  std::vector<uint8_t> bytes;
  if (!file_read_whole(kColourFile, &bytes)) return kColsetMissing;
  if (!right_version(bytes)) return kColsetWrongVersion;
  std::memcpy(bytes.data() + kColourTableOffset, colset_state().table.data(), kColourEntries);
  const char* temp = "TXCOLOR.$$$";
  // The replacement is tried only after a complete write; if either step fails, the temporary file
  // is deleted.
  if (!file_write_all(temp, bytes.data(), bytes.size()) || pc98::dos_replace_file(temp, kColourFile) != 0) {
    pc98::dos_delete(temp);
    return kColsetWriteFailed;
  }
  return kColsetOk;
}
