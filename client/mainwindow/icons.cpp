/*
 * Loads icon SVGs from the compiled-in resources and renders them to transparent square images.
 * IconImage recolours an icon by replacing every "currentColor" in the SVG text with the colour as
 * #rrggbb before parsing it.
 */
#include "icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace lirune::client {

namespace {

QByteArray svgText(const QString& name)
{
    QFile f(QStringLiteral(":/client/icons/%1.svg").arg(name));
    // A missing resource yields empty data, which render treats as an invalid SVG and answers with
    // a fully transparent image.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QImage render(const QByteArray& svg, int width, int height)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, width, height));
    return img;
}

} // namespace

QImage IconImage(const QString& name, int size, const QColor& color)
{
    QByteArray svg = svgText(name);
    // HexRgb drops the colour's alpha.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return render(svg, size, size);
}

QIcon IconOf(const QString& name, const QColor& color)
{
    QIcon icon;
    // Five sizes let QIcon pick the closest pixmap for each size it is drawn at.
    for (int size : {16, 20, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(IconImage(name, size, color)));
    return icon;
}

QImage AppImage(int width, int height)
{
    return render(svgText(QStringLiteral("app")), width, height);
}

} // namespace lirune::client
