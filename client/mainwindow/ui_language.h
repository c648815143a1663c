#pragma once
// The client speaks Chinese throughout: Qt's own texts (the buttons of
// standard boxes, the file dialog) come from Qt's Chinese translation, and
// every box the program shows carries one title.
#include <QString>

class QCoreApplication;
class QLabel;

namespace lirune::client {

// The title of every message box and question of the client.
QString BoxTitle();

// Installs Qt's own Chinese translation (qtbase_zh_CN from Qt's translation
// folder) into `app`; false when it is not installed (the texts stay English).
bool InstallChineseTranslation(QCoreApplication* app);

// Shows `text` in `label` as a hint (in the warning colour) instead of a
// box; after `ms` the label gets back the text it had, unless something
// else has been written there meanwhile.
void ShowInlineHint(QLabel* label, const QString& text, int ms = 4000);

} // namespace lirune::client
