// Adapter profiles for the sim device, as JSON:
//
//   { "adapters": [ { "name": "AR6K_SD1",           8-bit text, 1..259 bytes, unique
//                     "description": "...",         up to 131 bytes; optional up to a 131-byte name,
//                                                   which is then the description
//                     "mac": "00:03:7F:0A:21:5C",   optional, 1..8 bytes
//                     "wireless": true,             optional, default false
//                     "ssid": "Lab" | null,         optional, wireless only, 1..32 bytes
//                     "power": "D0".."D4" | 0..4,   optional, default D0
//                     "listed_at_d4": true,         optional, default true
//                     "ip": "192.168.10.21", "mask": "...", "gateway": "..." } ] }
//
// Text is UTF-8 in the file; names and descriptions must stay within U+0000..U+00FF
// and are kept as one byte per character, as the IP Helper reports them. Names and
// descriptions fit the IP Helper record's fields (MAX_ADAPTER_NAME_LENGTH + 3 and
// MAX_ADAPTER_DESCRIPTION_LENGTH + 3 bytes) and are refused, never cut, when longer.
// A name holds no space and no control character (bytes 0x00..0x20 and 0x7F), so
// that the control socket's `power NAME` and trace lines can carry it; bytes
// 0x80..0xFF are allowed. Names are unique, compared ASCII case-blind.
// At most kProfileMaxAdapters adapters; the file is a regular file of at most
// kProfileMaxBytes bytes.
#pragma once

#include "device/Device.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ce {

inline constexpr size_t kProfileMaxAdapters = 64;
inline constexpr size_t kProfileMaxBytes = 1024 * 1024;

// Parses a profile. On a fault returns false and sets *error to one line naming
// `origin`, the place (line and column, or the JSON pointer) and the fault;
// *adapters is then untouched. Text echoed from the profile or `origin` has its
// quotes, backslashes and bytes outside 0x20..0x7E escaped (\" \\ \xNN), and
// '~' and '/' in pointer segments are written ~0 and ~1.
bool ParseProfile(const std::string& text, const std::string& origin, std::vector<AdapterInfo>* adapters,
                  std::string* error);
// Reads and parses the file at `path`. An unreadable file, one that is not a
// regular file (a FIFO, a device, a directory) or one larger than
// kProfileMaxBytes is a fault too; none of them is read past the limit.
bool LoadProfile(const std::string& path, std::vector<AdapterInfo>* adapters, std::string* error);

}  // namespace ce
