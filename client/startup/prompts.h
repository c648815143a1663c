#pragma once
// Message boxes and questions. Everything the client asks or tells the user
// goes through here, so scripts and tests can run without a person. Boxes
// never block: the answer arrives through the callback.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace lirune::client {

class Prompts {
public:
    enum class Icon { None, Information, Error };
    virtual ~Prompts() = default;
    // `done` runs once the box is closed.
    virtual void message(const QString& title, const QString& text, Icon icon, std::function<void()> done = {}) = 0;
    // A Yes/No question; `answer` gets true only for Yes.
    virtual void askYesNo(const QString& title, const QString& text, std::function<void(bool)> answer) = 0;
    // A notice that closes itself after `msecs` (or sooner, when the user
    // closes it); `done` runs once it has gone.
    virtual void notice(const QString& title, const QString& text, int msecs, std::function<void()> done)
    {
        (void)msecs;
        message(title, text, Icon::Information, std::move(done));
    }
};

// Real message boxes, modal over the parent window, all under BoxTitle().
class DialogPrompts : public Prompts {
public:
    void setParent(QWidget* parent) { m_parent = parent; }
    void message(const QString& title, const QString& text, Icon icon, std::function<void()> done = {}) override;
    void askYesNo(const QString& title, const QString& text, std::function<void(bool)> answer) override;
    void notice(const QString& title, const QString& text, int msecs, std::function<void()> done) override;

private:
    QPointer<QWidget> m_parent;
};

// Writes each message to standard error and answers every question "No".
class UnattendedPrompts : public Prompts {
public:
    void message(const QString& title, const QString& text, Icon icon, std::function<void()> done = {}) override;
    void askYesNo(const QString& title, const QString& text, std::function<void(bool)> answer) override;
};

} // namespace lirune::client
