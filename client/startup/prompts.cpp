/*
 * Two ways of telling and asking the user. DialogPrompts opens non-blocking QMessageBox windows
 * under BoxTitle(), deletes each on close, and runs the callback from its finished signal.
 * UnattendedPrompts prints to standard error and calls back at once, answering every question with
 * No. It keeps the base notice, which becomes a plain information message.
 */
#include "prompts.h"

#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "ui_language.h"

namespace lirune::client {

// Every box carries the program's one title; what `title` said (an error,
// a failed connection) shows in the icon and the text.
void DialogPrompts::message(const QString&, const QString& text, Icon icon, std::function<void()> done)
{
    // The title argument is ignored; Icon::None maps to QMessageBox::NoIcon.
    auto* box = new QMessageBox(icon == Icon::Error         ? QMessageBox::Critical
                                : icon == Icon::Information ? QMessageBox::Information
                                                            : QMessageBox::NoIcon,
                                BoxTitle(), text, QMessageBox::Ok, m_parent);
    // The callback connection uses the box as context, so it goes away with the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int) {
        if (done)
            done();
    });
    // open() returns at once; the result arrives only through finished.
    box->open();
}

void DialogPrompts::askYesNo(const QString&, const QString& text, std::function<void(bool)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, BoxTitle(), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    // Only the Yes button answers true; No, Escape or closing give false.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

void DialogPrompts::notice(const QString&, const QString& text, int msecs, std::function<void()> done)
{
    auto* box = new QMessageBox(QMessageBox::Information, BoxTitle(), text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int) {
        if (done)
            done();
    });
    // The timer is tied to the box, so it does nothing if the user has already closed the box and
    // it has been deleted.
    QTimer::singleShot(msecs, box, &QMessageBox::accept);
    box->open();
}

void UnattendedPrompts::message(const QString& title, const QString& text, Icon, std::function<void()> done)
{
    // Flushed so the line appears before the callback does anything further.
    std::fprintf(stderr, "lirune-client: [%s] %s\n", qPrintable(title), qPrintable(text));
    std::fflush(stderr);
    if (done)
        done();
}

void UnattendedPrompts::askYesNo(const QString& title, const QString& text, std::function<void(bool)> answer)
{
    std::fprintf(stderr, "lirune-client: [%s] %s -> No\n", qPrintable(title), qPrintable(text));
    std::fflush(stderr);
    // Answered synchronously, before this call returns.
    answer(false);
}

} // namespace lirune::client
