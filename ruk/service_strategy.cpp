/*
 * Collects the allocator and tracer from a locator while an object is constructed, failing
 * construction if either is absent.
 */
#include "ruk/service_strategy.h"

#include "ruk/exception.h"

namespace ruk {
namespace {

const char kObjectBaseFile[] = "o:\\include\\ruk\\rtl/objbase";

}  // namespace

StoreServiceStrategy::StoreServiceStrategy(IServiceLocator* locator) : m_locator(locator) {
  // The pointer is tested too, so a success result with no interface also throws.
  if (Failed(locator->GetService(IAllocator::IID, 0, m_allocator.VoidRef())) || !m_allocator)
    throw RuntimeError(kObjectBaseFile, 130, nullptr, string16_t(L"GetAllocator error: can't get interface"));
  if (Failed(locator->GetService(ITracer::IID, 0, m_tracer.VoidRef())) || !m_tracer)
    throw RuntimeError(kObjectBaseFile, 138, nullptr, string16_t(L"GetTracer error: can't get interface"));
}

}  // namespace ruk
