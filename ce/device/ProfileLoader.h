// Adapter profiles for the sim device, as JSON:
//
//   { "adapters": [ { "name": "AR6K_SD1",           8-bit text, 1..256 bytes, unique
//                     "description": "...",         optional, up to 128 bytes, default: the name
//                     "mac": "00:03:7F:0A:21:5C",   optional, 1..8 bytes
//                     "wireless": true,             optional, default false
//                     "ssid": "Lab" | null,         optional, wireless only, 1..32 bytes
//                     "power": "D0".."D4" | 0..4,   optional, default D0
//                     "listed_at_d4": true,         optional, default true
//                     "ip": "192.168.10.21", "mask": "...", "gateway": "..." } ] }
//
// Text is UTF-8 in the file; names and descriptions must stay within U+0000..U+00FF
// and are kept as one byte per character, as the IP Helper reports them.
#pragma once

#include "device/Device.h"

#include <string>
#include <vector>

namespace ce {

// Parses a profile. On a fault returns false and sets *error to one line naming
// `origin`, the place (line and column, or the JSON path) and the fault;
// *adapters is then untouched.
bool ParseProfile(const std::string& text, const std::string& origin,
                  std::vector<AdapterInfo>* adapters, std::string* error);
// Reads and parses the file at `path`; an unreadable file is a fault too.
bool LoadProfile(const std::string& path, std::vector<AdapterInfo>* adapters,
                 std::string* error);

}  // namespace ce
