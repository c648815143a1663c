/*
 * A top-level window that shows one picture in a scroll area, with a waiting text on a centred
 * label until decoding ends. showPicture passes the bytes to RunPictureWork, which decodes them
 * with ReadScaledPicture at no more than kMaxSide a side. place puts the result on the label,
 * sizes the window and emits pictureShown. m_serial ties each result to its request.
 */
#include "picture_viewer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "picture_reading.h"
#include "picture_work.h"

namespace lirune::client {

PictureViewer::PictureViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("图片查看"));
    setWindowTitle(QStringLiteral("查看图片"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_area = new QScrollArea(this);
    m_area->setAlignment(Qt::AlignCenter);
    m_area->setFrameShape(QFrame::NoFrame);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("图片查看_图片"));
    m_label->setAlignment(Qt::AlignCenter);
    m_area->setWidget(m_label);
    m_area->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    m_label->setText(QStringLiteral("正在打开图片…"));
    resize(320, 240);
}

void PictureViewer::showPicture(const QByteArray& bytes)
{
    // Each call takes a new serial, and the result callback compares it with m_serial. A picture
    // from an earlier call that finishes late is therefore dropped instead of replacing a newer
    // one.
    const int serial = ++m_serial;
    RunPictureWork<QImage>(
        this, [bytes] { return ReadScaledPicture(bytes, kMaxSide).image; },
        [this, serial](QImage image) {
            if (serial == m_serial)
                place(image);
        });
}

QImage PictureViewer::picture() const
{
    return m_label->pixmap().toImage();
}

void PictureViewer::place(const QImage& image)
{
    if (image.isNull()) {
        m_label->setPixmap(QPixmap());
        m_label->setText(QStringLiteral("图片无法打开"));
    } else {
        m_label->setPixmap(QPixmap::fromImage(image));
        // As large as the picture, within most of the screen.
        QSize size = image.size() + QSize(2, 2);
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
        resize(size.expandedTo(QSize(160, 120)));
    }
    emit pictureShown();
}

} // namespace lirune::client
