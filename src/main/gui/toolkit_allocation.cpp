#include "main/gui/toolkit_allocation.h"

#include <imgui.h>

#include <cstddef>

namespace app {

namespace {

thread_local bool t_off_context = false;
thread_local long t_balance = 0;

}  // namespace

OffContextAllocations::OffContextAllocations() {
  t_off_context = true;
  t_balance = 0;
}

OffContextAllocations::~OffContextAllocations() { t_off_context = false; }

long OffContextAllocations::balance() const { return t_balance; }

void count_in_context(long balance) {
  if (ImGui::GetCurrentContext()) ImGui::GetIO().MetricsActiveAllocations += static_cast<int>(balance);
}

}  // namespace app

// The names the linker's --wrap gives ImGui::MemAlloc(size_t) and
// ImGui::MemFree(void*): every reference to the toolkit's functions outside
// its own object file lands here, and __real_ is the toolkit's function.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __real__ZN5ImGui8MemAllocEm(std::size_t size);
void __real__ZN5ImGui7MemFreeEPv(void* ptr);

void* __wrap__ZN5ImGui8MemAllocEm(std::size_t size) {
  if (!app::t_off_context) return __real__ZN5ImGui8MemAllocEm(size);
  ImGuiMemAllocFunc alloc = nullptr;
  ImGuiMemFreeFunc free = nullptr;
  void* user_data = nullptr;
  ImGui::GetAllocatorFunctions(&alloc, &free, &user_data);
  ++app::t_balance;
  return alloc(size, user_data);
}

void __wrap__ZN5ImGui7MemFreeEPv(void* ptr) {
  if (!app::t_off_context) {
    __real__ZN5ImGui7MemFreeEPv(ptr);
    return;
  }
  ImGuiMemAllocFunc alloc = nullptr;
  ImGuiMemFreeFunc free = nullptr;
  void* user_data = nullptr;
  ImGui::GetAllocatorFunctions(&alloc, &free, &user_data);
  if (ptr) --app::t_balance;
  free(ptr, user_data);
}
}
// NOLINTEND(bugprone-reserved-identifier)
