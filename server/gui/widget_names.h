#pragma once
#include <QString>

namespace lirune::server {

// A control with a name of its own carries it as its objectName, so tests
// and accessibility tools find it.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

} // namespace lirune::server
