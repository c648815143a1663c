#pragma once
// A list view saved to and read from an INI file (GB18030): sections Rect,
// Setting, Cols, then one section per row named by its index with one key
// per column. The Setting keys describe the list's looks and are never read
// back. Saving keeps sections it does not write, so rows of an earlier,
// longer save may stay in the file; Rect/Rows says how many count. A text
// with outer spaces (or already in double quotes) is saved in double quotes,
// as INI readers drop outer spaces and take such quotes off.
#include <QString>

class QTreeWidget;

namespace lirune::client {

// Atomic (temporary file and rename).
bool SaveListToIni(const QTreeWidget* list, const QString& file);
// Appends the saved rows; false when the file does not exist.
bool LoadListFromIni(QTreeWidget* list, const QString& file);

} // namespace lirune::client
