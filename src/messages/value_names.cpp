// The value-name tables.
#include "messages/value_names.hpp"

#include "messages/messages.hpp"

namespace vesk {

// Searches linearly and returns the first entry whose value matches, so duplicates later in a
// table are never shown. A value the table lacks gives kUnknownText.
const char* ValueName(ValueNameTable table, std::int32_t value) {
  for (const auto& e : table) {
    if (e.value == value) return e.name;
  }
  return kUnknownText;
}

namespace names {
namespace {

// Value 17 shows as "all".
constexpr ValueNameEntry kAttributesData[] = {{0, "none"}, {1, "common"}, {17, "all"}};
constexpr ValueNameEntry kCloseDispositionData[] = {{0, "rewind"}, {1, "unload"}, {2, "norewind"}};
constexpr ValueNameEntry kCharacterSetData[] = {{0, "ebcdic"}, {1, "ascii"}};
constexpr ValueNameEntry kCryptModeData[] = {{0, "none"}, {16, "vesk"}, {32, "aes"}};
constexpr ValueNameEntry kDeviceData[] = {{0, "disk"},     {1, "tape"},     {2, "diskette"},
                                          {3, "streamer"}, {6, "$RECEIVE"}, {7, "userio"}};
constexpr ValueNameEntry kOrganisationData[] = {
    {0, "sequential"}, {1, "indexed-sequential"}, {2, "relative"}, {4, "unstructured"}, {12, "odd unstructured"}};
constexpr ValueNameEntry kDirectionData[] = {{0, "decompress"}, {1, "compress"}};
// The entries are not in value order (8 comes before 4); the linear search does not need them
// sorted.
constexpr ValueNameEntry kModeData[] = {{0, "CX8"}, {1, "CX7"}, {2, "VR8"}, {3, "ADC"},
                                        {8, "DC8"}, {4, "NDC"}, {5, "AES"}, {6, "ZSTD"}};
constexpr ValueNameEntry kOptionFlagsData[] = {{4, "add"}, {3, "append"}, {0, "cut"}, {2, "nopath"}, {1, "suppress"}};
// Several values share a name: 1 and 9 both show as "fix". Value 0 appears twice, and the first
// match wins, so 0 shows as "variable" and never as "var_2b".
constexpr ValueNameEntry kRecordFormatData[] = {
    {1, "fix"},           {9, "fix"},           {2, "undefined"},      {24, "vfc"},           {3, "text"},
    {11, "text"},         {12, "dtext"},        {0, "variable"},       {8, "variable"},       {16, "var2b_data"},
    {0, "var_2b"},        {32, "var_4b"},       {40, "var_ascii"},     {48, "var_ebcdic"},    {56, "var_intel"},
    {64, "var_2b_in"},    {72, "var_4b_in"},    {96, "dtaus_d"},       {104, "dtaus_d_ae"},   {112, "dtaus_d_ea0"},
    {120, "dtaus_d_ea1"}, {128, "dtaus_dt"},    {88, "dtaus_dt_ae"},   {136, "dtaus_dt_ea0"}, {144, "dtaus_dt_ea1"},
    {152, "dtaus_t"},     {160, "dtaus_t_ae"},  {168, "dtaus_t_ea0"},  {184, "dtaus_t_ea1"},  {192, "dtaus_td"},
    {200, "dtaus_td_ae"}, {80, "dtaus_td_ea0"}, {176, "dtaus_td_ea1"}, {208, "asn1"},         {216, "asn1_blk"},
    {224, "asn1_stream"}, {18, "eaf"},
};
constexpr ValueNameEntry kShowData[] = {{0, "none"}, {1, "all"}, {2, "attributes"}, {3, "statistic"}, {4, "error"}};
// Values 3 and 4 name tables by position only: "tab1" and "tab2".
constexpr ValueNameEntry kTranslateData[] = {{0, "none"}, {1, "a/e"}, {2, "e/a"}, {3, "tab1"}, {4, "tab2"}};
constexpr ValueNameEntry kYesNoData[] = {{0, "no"}, {1, "yes"}};

}  // namespace

// Each span takes its length from the whole array, so entries added to an array are searched
// without further changes.
const ValueNameTable kAttributes = kAttributesData;
const ValueNameTable kCloseDisposition = kCloseDispositionData;
const ValueNameTable kCharacterSet = kCharacterSetData;
const ValueNameTable kCryptMode = kCryptModeData;
const ValueNameTable kDevice = kDeviceData;
const ValueNameTable kOrganisation = kOrganisationData;
const ValueNameTable kDirection = kDirectionData;
const ValueNameTable kMode = kModeData;
const ValueNameTable kOptionFlags = kOptionFlagsData;
const ValueNameTable kRecordFormat = kRecordFormatData;
const ValueNameTable kShow = kShowData;
const ValueNameTable kTranslate = kTranslateData;
const ValueNameTable kYesNo = kYesNoData;

}  // namespace names
}  // namespace vesk
