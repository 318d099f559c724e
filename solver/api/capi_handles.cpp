// The register of the handles the C interface gave out (see
// capi_internal.hpp).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "solver/api/capi_internal.hpp"

namespace zelk::capi {

namespace {

// Threads working in distinct environments look their own handles up side
// by side: the register is split in parts, each with its own lock, and a
// ticket's part is its low bits. Tickets come from one counter, so the
// handles of one environment spread over every part, and two threads meet
// on one lock only now and then, for the length of one lookup.
constexpr std::size_t kParts = 64;

struct alignas(64) RegisterPart {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, LiveHandle> live;
};

struct HandleRegister {
  alignas(64) std::atomic<std::uint64_t> last_ticket{0};
  std::array<RegisterPart, kParts> parts;
};

HandleRegister& handle_register() {
  // Never destroyed: a host may destroy its handles after the static objects
  // at exit.
  static HandleRegister* r = new HandleRegister;
  return *r;
}

RegisterPart& part_of(std::uintptr_t ticket) {
  return handle_register().parts[ticket % kParts];
}

}  // namespace

void* remember_handle(HandleKind kind, void* record, const void* lender) {
  HandleRegister& r = handle_register();
  const std::uintptr_t ticket =
      static_cast<std::uintptr_t>(kTicketBit | (r.last_ticket.fetch_add(1) + 1));
  RegisterPart& part = part_of(ticket);
  const std::lock_guard<std::mutex> lock(part.mutex);
  part.live.emplace(ticket, LiveHandle{kind, record, lender});
  return reinterpret_cast<void*>(ticket);
}

alignas(64) std::atomic<std::uint64_t> forgotten_handles{0};

bool look_up_handle(std::uintptr_t ticket, std::uint64_t forgotten, RememberedLookup& slot) {
  RegisterPart& part = part_of(ticket);
  const std::lock_guard<std::mutex> lock(part.mutex);
  auto it = part.live.find(ticket);
  if (it == part.live.end()) return false;
  slot.ticket = ticket;
  slot.forgotten = forgotten;
  slot.handle = it->second;
  return true;
}

void* forget_handle(const void* impl, HandleKind kind) {
  if (!is_ticket(impl)) return nullptr;
  const auto ticket = reinterpret_cast<std::uintptr_t>(impl);
  RegisterPart& part = part_of(ticket);
  const std::lock_guard<std::mutex> lock(part.mutex);
  auto it = part.live.find(ticket);
  if (it == part.live.end() || it->second.kind != kind) return nullptr;
  void* record = it->second.record;
  part.live.erase(it);
  forgotten_handles.fetch_add(1, std::memory_order_release);
  return record;
}

std::optional<HandleKind> live_kind(const void* impl) {
  if (!is_ticket(impl)) return std::nullopt;
  const auto ticket = reinterpret_cast<std::uintptr_t>(impl);
  RegisterPart& part = part_of(ticket);
  const std::lock_guard<std::mutex> lock(part.mutex);
  auto it = part.live.find(ticket);
  if (it == part.live.end()) return std::nullopt;
  return it->second.kind;
}

}  // namespace zelk::capi
