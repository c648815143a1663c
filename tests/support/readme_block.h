#pragma once
// A generated list kept in the repository's README.md: the lines between
// "<!-- NAME: begin -->" and "<!-- NAME: end -->". The test target defines
// LIRUNE_SOURCE_DIR.
#include <QFile>
#include <QString>
#include <optional>

namespace lirune::test {

// Unset when README.md cannot be read or lacks either marker.
inline std::optional<QString> readmeBlock(const QString& name)
{
    QFile file(QStringLiteral(LIRUNE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString readme = QString::fromUtf8(file.readAll());
    const QString begin = QStringLiteral("<!-- %1: begin -->\n").arg(name);
    const qsizetype from = readme.indexOf(begin);
    const qsizetype to = readme.indexOf(QStringLiteral("<!-- %1: end -->").arg(name));
    if (from < 0 || to < from + begin.size())
        return std::nullopt;
    return readme.mid(from + begin.size(), to - from - begin.size());
}

} // namespace lirune::test
