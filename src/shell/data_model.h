// DDDataModel: the host's way into the description. No state; every operation forwards to the
// registration list or the dispatcher of one kind.
#pragma once

#include "hostlib/comps/host_comps.h"

namespace ddc {

// Creates a new DDDataModel with one reference owned by the caller.
hc::IDDDataModel* NewDataModel();

}  // namespace ddc
