#pragma once
// Keeps pz.ini and e.ini in step with the window: a change to a value either
// file holds is written shortly after (several changes in a row are one
// write), and every way out writes both at once, so no exit path loses a
// setting. Each write replaces the file in one step (temporary file, fsync,
// rename).
#include <QObject>
#include <QTimer>

namespace lirune::client {

struct ClientContext;

class SettingsKeeper : public QObject {
    Q_OBJECT
public:
    // How long a change waits for the next one before both files are written.
    static constexpr int kCoalesceMs = 200;

    SettingsKeeper(ClientContext& ctx, QObject* parent);

    // From now on, changes to the controls and the state are written. Called
    // once the settings read at start-up are in the controls.
    void watch();
    // A change the controls do not announce (the group name label).
    void changed();
    // Writes both files now, whether or not anything changed.
    void flush();
    bool pending() const { return m_timer.isActive(); }

private:
    ClientContext& m_ctx;
    QTimer m_timer;
    bool m_watching = false;
};

} // namespace lirune::client
