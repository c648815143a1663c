/*
 * Holds the client's shared text helpers: the common box title, loading Qt's Chinese translation,
 * and temporary hints written into a label.
 */
#include "ui_language.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QTranslator>

namespace lirune::client {

namespace {

const char* const kHintProperty = "hint";

void setHintLook(QLabel* label, bool on)
{
    label->setProperty(kHintProperty, on);
    // Re-polishing makes the style sheet's rules on the hint property take effect after the
    // property changes.
    label->style()->unpolish(label);
    label->style()->polish(label);
}

} // namespace

QString BoxTitle()
{
    return QStringLiteral("Lirune点歌");
}

bool InstallChineseTranslation(QCoreApplication* app)
{
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The translator is parented to app, so only a failed load needs this explicit delete.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void ShowInlineHint(QLabel* label, const QString& text, int ms)
{
    if (!label)
        return;
    // A hint over a hint keeps the text from before the first; only the
    // latest hint's timer ends it.
    const bool hinting = label->property(kHintProperty).toBool();
    const QString before = hinting ? label->property("textBeforeHint").toString() : label->text();
    // Each hint bumps the label's serial; a timer from an earlier hint sees a different serial and
    // does nothing.
    const int serial = label->property("hintSerial").toInt() + 1;
    label->setProperty("textBeforeHint", before);
    label->setProperty("hintSerial", serial);
    label->setText(text);
    setHintLook(label, true);
    // The QPointer lets the timer skip a label that was deleted before the time ran out.
    QTimer::singleShot(ms, label, [label = QPointer<QLabel>(label), text, before, serial] {
        if (!label || label->property("hintSerial").toInt() != serial)
            return;
        // Restores only while the hint text is still showing, so text written meanwhile stays.
        if (label->text() == text)
            label->setText(before);
        setHintLook(label, false);
    });
}

} // namespace lirune::client
