#pragma once
// The QR code of the guest page's address, drawn three ways: SVG for the
// pages, Unicode blocks for the console, a QImage for the window.
#include <QImage>
#include <QString>
#include <vector>

namespace lirune::server {

class QrCode {
public:
    // Empty (size 0) when the text cannot be encoded.
    static QrCode encode(const QString& text);

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool dark(int x, int y) const { return m_modules[static_cast<size_t>(y * m_size + x)]; }

    // Black modules on white with a four-module quiet zone.
    QString toSvg() const;
    // Two rows of modules per line in half blocks, quiet zone included, so a
    // phone can scan it from a terminal with a dark or light background.
    QString toBlocks() const;
    QImage toImage(int moduleSize) const;

private:
    static constexpr int kQuiet = 4;
    int m_size = 0;
    std::vector<bool> m_modules;
};

} // namespace lirune::server
