#include "src/shell/server.h"

namespace ddc::shell {
namespace {
// Apartment-threaded: every object lives on its creating thread, so plain counters do.
long liveObjects = 0;
long locks = 0;
}  // namespace

void ObjectCreated() { ++liveObjects; }
void ObjectDestroyed() { --liveObjects; }
void LockServer(bool lock) { locks += lock ? 1 : -1; }
bool CanUnload() { return liveObjects == 0 && locks == 0; }

}  // namespace ddc::shell
