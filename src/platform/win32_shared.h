// What the Windows platform's files share, for them only.
#pragma once

#include "platform/platform.h"

namespace zelvor {

// The system's own text for the last error code, in the user's language.
OsError LastError();

}  // namespace zelvor
