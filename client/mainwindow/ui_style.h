#pragma once
// Colours and the style sheet of the client's window.
#include <QColor>
#include <QString>

namespace lirune::client::style {

inline const QColor kAccent(0x3B, 0x82, 0xF6);
inline const QColor kIconColor(0x47, 0x55, 0x69);
inline const QColor kNavText(0xE2, 0xE8, 0xF0);

QString StyleSheet();

} // namespace lirune::client::style
