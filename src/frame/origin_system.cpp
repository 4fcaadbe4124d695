// The tables of originating systems and makers.
#include "frame/origin_system.hpp"

#include "support/format.hpp"

namespace vesk {
namespace {

// One row of either table: kSystems keys it by the combined 16-bit value of both bytes, kMakers by
// the maker byte alone, whose rows run from 0 to 25.
struct SystemEntry {
  // In kSystems the high byte is the system and the low byte the maker, so 0x0101 and 0x0201 are
  // two systems of maker 1.
  std::uint16_t code;
  const char* name;
};

// Operating systems, by (system byte << 8) | maker byte.
constexpr SystemEntry kSystems[] = {
    {0x0000, "unknown"},
    {0xE000, "WINDOWS 9x/NT/200x/XP"},
    {0xE100, "WINDOWS 3.x"},
    {0xE200, "MS-DOS"},
    {0x0101, "IBM OS-MVS"},
    {0x0201, "IBM OS-VSE"},
    {0x0301, "IBM OS-VM"},
    {0x0401, "IBM OS/400"},
    {0x0501, "IBM AIX"},
    {0x0601, "IBM OS/2"},
    {0x0701, "IBM TPF"},
    {0x0801, "IBM OS/390"},
    {0x0901, "IBM z/OS"},
    {0x0A01, "IBM PC-DOS"},
    {0x0102, "UNISYS OS 1100"},
    {0x0202, "UNISYS MCP"},
    {0x0302, "UNISYS OS 2200"},
    {0x0402, "UNISYS UNIX"},
    {0x0103, "DEC VMS"},
    {0x0203, "DEC ULTRIX"},
    {0x0303, "DEC OSF/1"},
    {0x0403, "DEC RSX-11"},
    {0x0503, "DEC RSTS/E"},
    {0x0603, "DEC TOPS-20"},
    {0x0703, "DEC Digital UNIX"},
    {0x0803, "DEC OpenVMS Alpha"},
    {0x0104, "SIEMENS BS2000"},
    {0x0204, "SIEMENS SINIX"},
    {0x0304, "SIEMENS BS1000"},
    {0x0404, "SIEMENS BS3000"},
    {0x0504, "SIEMENS Reliant UNIX"},
    {0x0604, "SIEMENS BS2000/OSD"},
    {0x0105, "BULL GCOS 7"},
    {0x0205, "BULL GCOS 8"},
    {0x0305, "BULL GCOS 6"},
    {0x0405, "BULL AIX"},
    {0x0106, "ICL VME"},
    {0x0206, "ICL DRS/NX"},
    {0x0306, "ICL GEORGE 3"},
    {0x0107, "HITACHI VOS3"},
    {0x0207, "HITACHI HI-UX"},
    {0x0307, "HITACHI VOS1"},
    {0x0108, "FUJITSU MSP"},
    {0x0208, "FUJITSU OSIV/F4"},
    {0x0308, "FUJITSU UXP/DS"},
    {0x0408, "FUJITSU XSP"},
    {0x0109, "NCR UNIX SVR4"},
    {0x0209, "NCR VRX"},
    {0x0309, "NCR ITX"},
    {0x010A, "HP HP-UX"},
    {0x020A, "HP MPE"},
    {0x030A, "HP MPE/iX"},
    {0x040A, "HP RTE"},
    {0x010B, "TANDEM GUARDIAN"},
    {0x020B, "TANDEM NonStop Kernel"},
    {0x030B, "TANDEM OSS"},
    {0x010C, "STRATUS VOS"},
    {0x020C, "STRATUS FTX"},
    {0x010D, "SUN SunOS"},
    {0x020D, "SUN Solaris"},
    {0x010E, "DG AOS/VS"},
    {0x020E, "DG DG/UX"},
    {0x010F, "WANG VS"},
    {0x020F, "WANG OIS"},
    {0x0110, "NIXDORF NIROS"},
    {0x0210, "NIXDORF TARGON"},
    {0x0310, "NIXDORF 8870 DTS"},
    {0x0111, "AMDAHL UTS"},
    {0x0211, "AMDAHL MVS"},
    {0x0112, "INTEL 386 MS-DOS"},
    {0x0212, "INTEL 386 WINDOWS 3.x"},
    {0x0312, "INTEL 386 OS/2"},
    {0x0412, "INTEL 386 UNIX"},
    {0x0512, "INTEL 386 SCO UNIX"},
    {0x0612, "INTEL 386 NetWare"},
    {0x0712, "INTEL 386 XENIX"},
    {0x0113, "INTEL 486 MS-DOS"},
    {0x0213, "INTEL 486 WINDOWS 3.x"},
    {0x0313, "INTEL 486 OS/2"},
    {0x0413, "INTEL 486 UNIX"},
    {0x0513, "INTEL 486 WINDOWS NT"},
    {0x0613, "INTEL 486 NetWare"},
    {0x0114, "INTEL Pentium MS-DOS"},
    {0x0214, "INTEL Pentium WINDOWS"},
    {0x0314, "INTEL Pentium OS/2"},
    {0x0414, "INTEL Pentium UNIX"},
    {0x0514, "INTEL Pentium WINDOWS NT"},
    {0x0614, "INTEL Pentium NetWare"},
    {0x0714, "INTEL Pentium LINUX"},
    {0x0115, "MOTOROLA SYSTEM V/68"},
    {0x0215, "MOTOROLA SYSTEM V/88"},
    {0x0116, "APPLE MacOS"},
    {0x0216, "APPLE A/UX"},
    {0x0117, "SGI IRIX"},
    {0x0118, "NEC ACOS-4"},
    {0x0218, "NEC EWS-UX"},
    {0x0119, "SEQUENT DYNIX"},
    {0x0219, "SEQUENT DYNIX/ptx"},
};

// Makers, by maker byte.
// clang-format off
constexpr SystemEntry kMakers[] = {
    {0, "unknown"},        {1, "IBM"},           {2, "Unisys"},         {3, "DEC"},
    {4, "Siemens"},        {5, "Bull"},          {6, "ICL"},            {7, "Hitachi"},
    {8, "Fujitsu"},        {9, "NCR"},           {10, "Hewlett-Packard"}, {11, "Tandem"},
    {12, "Stratus"},       {13, "Sun"},          {14, "Data General"},  {15, "Wang"},
    {16, "Nixdorf"},       {17, "Amdahl"},       {18, "INTEL 386"},     {19, "INTEL 486"},
    {20, "INTEL Pentium"}, {21, "Motorola"},     {22, "Apple"},         {23, "Silicon Graphics"},
    {24, "NEC"},           {25, "Sequent"},
};
// clang-format on

}  // namespace

// Two linear scans, the first match winning. Maker 0x14 with system 0x04 gives code 0x0414, found
// in kSystems as "INTEL Pentium UNIX". Maker 0x05 with system 0x09 gives 0x0905, absent from
// kSystems, so maker byte 5 finds "Bull". Maker 0x30 with system 0x01 gives 0x0130, in neither
// table, so the result is the text 0130.
std::string OriginSystemName(std::uint8_t maker, std::uint8_t system) {
  // system is promoted to int before the shift, so its bits survive; the cast then keeps exactly
  // two bytes, system high and maker low.
  const auto code = static_cast<std::uint16_t>((system << 8) | maker);
  for (const auto& e : kSystems) {
    // Pair 0x0000 is itself listed, so maker 0 with system 0 is answered from this table.
    if (e.code == code) return e.name;
  }
  // Compared with the maker byte alone, so a maker whose system is not listed still gets its
  // maker's name; maker 0 with any unlisted system gives "unknown".
  for (const auto& e : kMakers) {
    if (e.code == maker) return e.name;
  }
  // Reached only when neither table matches; code never exceeds 0xFFFF, so four zero-padded digits
  // always hold it.
  return Format("%04X", {code});
}

}  // namespace vesk
