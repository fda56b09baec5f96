// Host names and DOS names on arbitrary bytes: an alias is always a valid
// 8.3 name not yet taken, a name DOS accepts normalises to a valid name, and
// normalising twice changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc98/dos/hostfs.h"
#include "pc98/text/charset.h"
#include "pc98/text/sjis.h"

namespace hostfs = pc98::hostfs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\0');
  std::string host = all.substr(0, cut);
  std::string dos = cut == std::string::npos ? std::string() : all.substr(cut + 1);

  std::vector<std::string> taken;
  for (int i = 0; i < 3; ++i) {
    std::string alias = hostfs::make_alias(host, taken);
    if (!hostfs::valid_83_name(alias)) std::abort();
    for (const auto& t : taken)
      if (t == alias) std::abort();
    taken.push_back(alias);
  }
  if (auto name = hostfs::normalise_83_name(dos, false)) {
    if (!hostfs::valid_83_name(*name)) std::abort();
    if (hostfs::normalise_83_name(*name, false) != name) std::abort();
  }
  std::string up = dos;
  pc98::sjis::upcase_ascii(up);
  std::string twice = up;
  pc98::sjis::upcase_ascii(twice);
  if (twice != up) std::abort();
  if (auto utf8 = pc98::sjis_to_utf8_strict(dos)) pc98::utf8_to_sjis_strict(*utf8);
  return 0;
}
