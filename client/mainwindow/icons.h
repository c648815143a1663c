#pragma once
// The client's own icons: SVG line drawings compiled in as resources, drawn
// in any colour.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace lirune::client {

// Icon `name` (a file of assets/client/icons without ".svg") drawn with
// `color` at `size` pixels.
QImage IconImage(const QString& name, int size, const QColor& color);
QIcon IconOf(const QString& name, const QColor& color);
// The program's picture (tray, window icon), full colour.
QImage AppImage(int width, int height);

} // namespace lirune::client
