#pragma once
// A song's length as the catalogue knows it, for the queue rules' length
// limit. Blocking: for a worker thread.
#include <QString>
#include <optional>
#include <string>

namespace lirune::server {

// Whether `songId` is a catalogue id (all digits, not too long): only such
// an id, which a client wrote, goes into the catalogue's address.
bool isCatalogueSongId(const QString& songId);

// Milliseconds from the catalogue at `musicApiBase`; nullopt when the id is
// not a catalogue id, the catalogue does not answer or does not know.
std::optional<qint64> catalogueDurationMs(const std::string& musicApiBase, const QString& songId);

} // namespace lirune::server
