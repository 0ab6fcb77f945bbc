// The NDISUIO protocol driver, "UIO1:": OID queries on the device's adapters and
// adapter notifications to the caller's message queue. Internal to the layer.
//
// Decisions where CE leaves the behaviour open:
//  - OID query: a header (Oid, ptcDeviceName) shorter than offsetof(Data) on input
//    or output is ERROR_INVALID_PARAMETER; the name is read at most MAX_PATH units
//    far, so a null name or one without a NUL in that reach is ERROR_INVALID_PARAMETER;
//    the answer room is checked before the adapter is asked (ERROR_INSUFFICIENT_BUFFER);
//    an unknown adapter, or a name with a unit above 0xFF, is ERROR_FILE_NOT_FOUND;
//    a wired adapter fails 802.11 OIDs and every adapter fails other OIDs with
//    ERROR_NOT_SUPPORTED; a listed wireless adapter at D4 fails with ERROR_GEN_FAILURE.
//  - Notifications: a request whose queue cannot be opened fails with the error of
//    OpenMsgQueue (ERROR_INVALID_HANDLE for a bad handle) and keeps the earlier
//    request; a cancel without a request succeeds; closing the handle cancels.
//    A message that cannot be written at once (full queue) is dropped and counted.
//  - Other control codes: ERROR_NOT_SUPPORTED. Only instance 1 exists.
#pragma once

#include "services/Driver.h"

#include <memory>

namespace ce {

std::shared_ptr<Driver> MakeNdisuioDriver();

}  // namespace ce
