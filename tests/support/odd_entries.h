#pragma once

#include <QString>

#include <string>

// The corners of a save folder that a plain listing misses or a careless removal harms.
namespace odd_entries
{

// A name that is not valid UTF-8: Latin-1 bytes, as saves copied from older systems hold.
inline const std::string LATIN1_NAME = "Notizen f\xFCr Bernd.txt";
// How messages show it.
inline const QString LATIN1_SHOWN = QStringLiteral("Notizen f\\xFCr Bernd.txt");

// Puts into `folder`: a file named LATIN1_NAME; a read-only folder "maps" holding a link "kept"
// to the read-only file `outside` (written here), a link "notes" to "../" LATIN1_NAME, and a
// folder named in Latin-1 holding "plan.txt".
void put(const QString& folder, const QString& outside);

// Those entries of `folder`, byte for byte: names, kinds, modes, link targets and contents.
std::string describe(const QString& folder);

// The mode bits and bytes of a file, never through a link: what must not change outside a save.
std::string file_state(const QString& path);

// Deletes `folder` whatever it holds, read-only folders too, never following a link: the
// clean-up after a test, whatever the code under test left.
void clear(const QString& folder);

} // namespace odd_entries
