#pragma once
// The "手机加入" window: the guest page's address and its QR code, for
// phones to scan.
#include <QDialog>

class QImage;
class QLabel;

namespace lirune::server {

class JoinPanel : public QDialog {
    Q_OBJECT
public:
    explicit JoinPanel(QWidget* parent = nullptr);

    void showAddress(const QString& url, const QImage& qrCode);

private:
    QLabel* m_code = nullptr;
    QLabel* m_address = nullptr;
};

} // namespace lirune::server
