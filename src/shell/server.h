// Server-wide bookkeeping behind DllCanUnloadNow: live objects and class-factory locks.
#pragma once

namespace ddc::shell {

void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
bool CanUnload();

}  // namespace ddc::shell
