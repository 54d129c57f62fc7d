// The current environment.
#include "Env.h"

#include <atomic>

namespace Velk::OS {

namespace {

// Null while the default environment is current.
std::atomic<Env*> g_current{nullptr};

} // namespace

Env& currentEnv()
{
    Env* installed = g_current.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : defaultEnv();
}

ScopedEnv::ScopedEnv(Env& env) : m_previous(g_current.exchange(&env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv()
{
    g_current.store(m_previous, std::memory_order_release);
}

} // namespace Velk::OS
