/*
 * Shows the guest address in a dialog: the constructor builds the fixed layout once, and
 * showAddress fills in the QR picture and the address text whenever the address is known.
 */
#include "server/gui/join_panel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "server/gui/widget_names.h"

namespace lirune::server {

JoinPanel::JoinPanel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("手机加入"));
    setWindowTitle(QStringLiteral("手机加入"));
    auto* layout = new QVBoxLayout(this);
    m_code = named(new QLabel, "手机加入二维码");
    m_code->setAlignment(Qt::AlignCenter);
    m_address = named(new QLabel, "手机加入地址");
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(new QLabel(QStringLiteral("手机扫码，或在浏览器打开下面的地址，即可加入聊天室点歌：")));
    layout->addWidget(m_code);
    layout->addWidget(m_address);
}

void JoinPanel::showAddress(const QString& url, const QImage& qrCode)
{
    m_code->setPixmap(QPixmap::fromImage(qrCode));
    // The big-screen line appends display straight to url, so url is expected to end with a slash
    // for it to form a path.
    m_address->setText(url + QStringLiteral("\n大屏：") + url + QStringLiteral("display"));
}

} // namespace lirune::server
