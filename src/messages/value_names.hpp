// Value-name tables: the names under which the echo and the listing show numeric
// parameter values. Each table is searched in its order; a value it lacks shows as
// "***unknown***".
#pragma once

#include <cstdint>
#include <span>

namespace vesk {

struct ValueNameEntry {
  std::int32_t value;
  const char* name;
};
using ValueNameTable = std::span<const ValueNameEntry>;

const char* ValueName(ValueNameTable table, std::int32_t value);

namespace names {
extern const ValueNameTable kAttributes;
extern const ValueNameTable kCloseDisposition;
extern const ValueNameTable kCharacterSet;
extern const ValueNameTable kCryptMode;
extern const ValueNameTable kDevice;
extern const ValueNameTable kOrganisation;
extern const ValueNameTable kDirection;
extern const ValueNameTable kMode;
extern const ValueNameTable kOptionFlags;
extern const ValueNameTable kRecordFormat;
extern const ValueNameTable kShow;
extern const ValueNameTable kTranslate;
extern const ValueNameTable kYesNo;
}  // namespace names

}  // namespace vesk
