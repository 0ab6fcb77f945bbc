// What the services and the sim device consult of the test controls
// (SimControl.h): forced results, the call log, the drop count. Internal.
#pragma once

#include "device/SimControl.h"

namespace ce::sim {

// True, and *error set, when a test forced the SSID query of this adapter.
bool ForcedSsidResult(const std::string& adapter, DWORD* error);
// True, and *result set, when a test forced the result of this GetAdaptersInfo call.
bool TakeForcedAdaptersInfo(DWORD* result);
bool ForcedGetPower(DWORD* error, DWORD* reportedState);
bool ForcedSetPower(DWORD* error);

void Log(Call call);
void CountDrop();

}  // namespace ce::sim
