#pragma once
// A chat picture at its full size in a window of its own, scrolling when it
// is larger than the screen allows. The bytes are decoded on the picture
// worker; the window opens at once and shows the picture when it is ready.
#include <QByteArray>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace lirune::client {

class PictureViewer : public QWidget {
    Q_OBJECT
public:
    // Pictures are decoded no larger than this on a side.
    static constexpr int kMaxSide = 8192;

    explicit PictureViewer(QWidget* parent);

    // Shows the picture of `bytes`; a text when they are none.
    void showPicture(const QByteArray& bytes);
    // The picture shown (null while decoding or when there is none).
    QImage picture() const;

signals:
    // The picture has been decoded and shown (or found to be none).
    void pictureShown();

private:
    void place(const QImage& image);

    QScrollArea* m_area;
    QLabel* m_label;
    int m_serial = 0; // a newer picture replaces one still decoding
};

} // namespace lirune::client
