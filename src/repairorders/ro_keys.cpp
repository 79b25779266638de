#include "repairorders/ro_keys.h"

namespace ferrolin::ro {

keyfiles::KeyDescription roKeyDescription() {
  keyfiles::KeyDescription keys;
  keys.set(kRoNumberIndex, kRoKeyLength[kRoNumberIndex], false);
  for (int k = kLastNameIndex; k <= kHomePhoneIndex; ++k) keys.set(k, kRoKeyLength[k], true);
  return keys;
}

keyfiles::KeyDescription roNumberKeyDescription() {
  keyfiles::KeyDescription keys;
  keys.set(1, 2, false);
  return keys;
}

std::string trimControls(std::string_view text) {
  auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isControl(text[b])) ++b;
  while (e > b && isControl(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string upperCased(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace {

std::string_view fieldOf(const RepairOrder& ro, int index) {
  switch (index) {
    case kRoNumberIndex:
      return ro.RoNumber.view();
    case kLastNameIndex:
      return ro.LastName.view();
    case kVinIndex:
      return ro.Vin.view();
    case kLicenseIndex:
      return ro.License.view();
    default:
      return {};
  }
}

// Trimmed, upper-cased and cut to the key length.
std::string cutKey(const RepairOrder& ro, int index) {
  std::string s = upperCased(trimControls(fieldOf(ro, index)));
  std::size_t len = static_cast<std::size_t>(kRoKeyLength[static_cast<std::size_t>(index)]);
  if (s.size() > len) s.resize(len);
  return s;
}

keyfiles::KeyString homePhoneKey(const RepairOrder& ro) {
  keyfiles::KeyString key;
  key.assign(bytesOf(ro) + kHomePhoneLocalOffset, kHomePhoneLocalLength);
  return key;
}

}  // namespace

keyfiles::KeyString buildIndexKey(const RepairOrder& ro, int index) {
  if (index < kRoNumberIndex || index > kHomePhoneIndex) return {};
  if (index == kHomePhoneIndex) return homePhoneKey(ro);
  std::string s = cutKey(ro, index);
  s.resize(static_cast<std::size_t>(kRoKeyLength[static_cast<std::size_t>(index)]), ' ');
  return keyfiles::KeyString(s);
}

keyfiles::KeyString buildSearchKey(const RepairOrder& ro, int index) {
  if (index == kRoNumberIndex || index == kHomePhoneIndex) return buildIndexKey(ro, index);
  if (index < kRoNumberIndex || index > kHomePhoneIndex) return {};
  return keyfiles::KeyString(cutKey(ro, index));
}

RoKeys buildIndexKeys(const RepairOrder& ro) {
  RoKeys keys;
  for (int k = 1; k <= kRoKeyCount; ++k) keys[static_cast<std::size_t>(k)] = buildIndexKey(ro, k);
  return keys;
}

}  // namespace ferrolin::ro
