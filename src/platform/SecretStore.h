#pragma once

#include <QString>

#include <optional>

namespace kiro {

// Passwords in the desktop's secret store (the Secret Service or KWallet),
// never in a file of ours: without a store nothing is kept, and callers ask
// again in the next run.
//
// Each call waits for the store with the event loop running (no user
// input), since a store may ask the user to unlock it.
std::optional<QString> ReadSecret(const QString& key);
// False when there is no store or it refused; nothing is written elsewhere.
bool WriteSecret(const QString& key, const QString& secret);
void DeleteSecret(const QString& key);

} // namespace kiro
