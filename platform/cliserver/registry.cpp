/*
 * Keeps the live sessions in one table by sequence number, under one mutex. A client is added
 * first and may later be tied to the process and key that drive it. Lookups hand out shared
 * pointers, so a client taken out of the table lives on while someone still uses it.
 */
#include "platform/cliserver/registry.h"

#include "platform/cliserver/driver_watch.h"

namespace cli {

// Defined here because the unique_ptr to ProcessWatch needs the complete type, which the header
// only declares.
Client::Client() = default;
Client::~Client() = default;

const void* sessionKey(uint32_t sequence) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(sequence)); }

std::shared_ptr<Client> Registry::add(const MakeSession& make) {
  auto c = std::make_shared<Client>();
  std::lock_guard lk(mu_);
  const uint32_t seq = next_++;
  // Runs under mu_, so `make` must not call back into the registry.
  c->session = make(*c, seq);
  clients_[seq] = c;
  return c;
}

std::shared_ptr<Client> Registry::bySequence(uint32_t sequence) const {
  std::lock_guard lk(mu_);
  auto it = clients_.find(sequence);
  return it == clients_.end() ? nullptr : it->second;
}

std::shared_ptr<Client> Registry::byKey(const void* key) const {
  const uintptr_t k = reinterpret_cast<uintptr_t>(key);
  // Numbers start at 1, so a null key names nobody; a wider value would be cut to another
  // session's number.
  return k == 0 || k > UINT32_MAX ? nullptr : bySequence(static_cast<uint32_t>(k));
}

std::shared_ptr<Client> Registry::byOwner(int proc, const void* key) const {
  std::lock_guard lk(mu_);
  for (const auto& [seq, c] : clients_)
    if (c->owned && c->ownerKey == key && c->ownerProc == proc) return c;
  return nullptr;
}

std::shared_ptr<Client> Registry::own(const std::shared_ptr<Client>& c, int proc, const void* key) {
  std::lock_guard lk(mu_);
  std::shared_ptr<Client> old;
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    // `c` itself is skipped, so owning it again does not remove it.
    if (it->second != c && it->second->owned && it->second->ownerKey == key && it->second->ownerProc == proc) {
      old = std::move(it->second);
      clients_.erase(it);
      break;
    }
  }
  c->owned = true;
  c->ownerProc = proc;
  c->ownerKey = key;
  return old;
}

std::shared_ptr<Client> Registry::remove(uint32_t sequence) {
  std::lock_guard lk(mu_);
  auto it = clients_.find(sequence);
  if (it == clients_.end()) return nullptr;
  auto c = std::move(it->second);
  clients_.erase(it);
  return c;
}

std::vector<std::shared_ptr<Client>> Registry::all() const {
  std::lock_guard lk(mu_);
  std::vector<std::shared_ptr<Client>> out;
  for (const auto& [seq, c] : clients_) out.push_back(c);
  return out;
}

}  // namespace cli
