// SPDX-License-Identifier: BSD-2-Clause
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<size_t> g_nAllocations{0};

}  // namespace

// Every plain form is replaced, so that each allocation is freed by the same
// family that made it (a sanitizer checks the pairs).
void* operator new(size_t nSize) {
    if (g_bCounting) {
        ++g_nAllocations;
    }
    if (void* p = std::malloc(nSize == 0 ? 1 : nSize)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t nSize) {
    return operator new(nSize);
}
void* operator new(size_t nSize, const std::nothrow_t& /*tag*/) noexcept {
    if (g_bCounting) {
        ++g_nAllocations;
    }
    return std::malloc(nSize == 0 ? 1 : nSize);
}
void* operator new[](size_t nSize, const std::nothrow_t& tag) noexcept {
    return operator new(nSize, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t /*nSize*/) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t /*nSize*/) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
    std::free(p);
}

namespace binex_test {

void StartCountingAllocations() {
    g_nAllocations = 0;
    g_bCounting = true;
}

size_t StopCountingAllocations() {
    g_bCounting = false;
    return g_nAllocations;
}

}  // namespace binex_test
