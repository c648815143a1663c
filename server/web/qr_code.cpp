/*
 * Turns text into a grid of QR modules with libqrencode and draws that grid as SVG, as terminal
 * half blocks or as an image. encode copies each module's dark bit into a flat row-major vector
 * that dark(x, y) indexes; every drawing offsets the grid by the four-module quiet zone.
 */
#include "server/web/qr_code.h"

#include <QPainter>
#include <qrencode.h>

namespace lirune::server {

QrCode QrCode::encode(const QString& text)
{
    QrCode code;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return code;
    // Version 0 lets the library choose the smallest symbol that fits; the UTF-8 bytes go in 8-bit
    // mode at level M.
    QRcode* qr = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr)
        return code;
    code.m_size = qr->width;
    code.m_modules.resize(static_cast<size_t>(qr->width) * static_cast<size_t>(qr->width));
    for (size_t i = 0; i < code.m_modules.size(); ++i)
        code.m_modules[i] = (qr->data[i] & 1) != 0;
    QRcode_free(qr);
    return code;
}

QString QrCode::toSvg() const
{
    // E.g. a 25-module code gives a 33-unit viewBox, and each dark module becomes a one-unit
    // square in the path.
    const int full = m_size + 2 * kQuiet;
    QString path;
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (dark(x, y))
                path += QStringLiteral("M%1 %2h1v1h-1z").arg(x + kQuiet).arg(y + kQuiet);
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %1\" shape-rendering=\"crispEdges\">"
               "<rect width=\"%1\" height=\"%1\" fill=\"#fff\"/><path fill=\"#000\" d=\"%2\"/></svg>")
        .arg(full)
        .arg(path);
}

QString QrCode::toBlocks() const
{
    if (isEmpty())
        return {};
    // Light modules are drawn as blocks, so the code reads right on the
    // usual dark terminal; the quiet zone is light too.
    const int full = m_size + 2 * kQuiet;
    // Takes coordinates that include the quiet zone, so any point outside the grid counts as
    // light.
    auto light = [this](int x, int y) {
        x -= kQuiet;
        y -= kQuiet;
        if (x < 0 || y < 0 || x >= m_size || y >= m_size)
            return true;
        return !dark(x, y);
    };
    QString out;
    for (int y = 0; y < full; y += 2) {
        for (int x = 0; x < full; ++x) {
            const bool top = light(x, y);
            // When full is odd, e.g. 21 + 8 = 29, the last line has no second row and its lower
            // half stays blank.
            const bool bottom = y + 1 < full ? light(x, y + 1) : false;
            if (top && bottom)
                out += QChar(0x2588); // █
            else if (top)
                out += QChar(0x2580); // ▀
            else if (bottom)
                out += QChar(0x2584); // ▄
            else
                out += QLatin1Char(' ');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QImage QrCode::toImage(int moduleSize) const
{
    // E.g. 25 modules at moduleSize 4 is (25 + 8) * 4 = 132 pixels a side.
    const int full = (m_size + 2 * kQuiet) * moduleSize;
    QImage image(full, full, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (dark(x, y))
                p.fillRect((x + kQuiet) * moduleSize, (y + kQuiet) * moduleSize, moduleSize, moduleSize, Qt::black);
    return image;
}

} // namespace lirune::server
