// The desktop client's listening along, measured from outside: plays the
// room's song from a web port through a ListenSession for a while and prints
// what it hears every 100 ms as JSON lines ({"at": steady ms, "heard": s,
// "song": n, "playing": bool}); bench/web/listen_offsets.mjs pairs them
// with the room's readings, which are on the same steady clock.
//   listen_probe http://127.0.0.1:PORT SECONDS [AO]
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "listen_session.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: listen_probe BASE SECONDS [AO]\n");
        return 2;
    }
    lirune::client::ListenSession session({QString::fromLocal8Bit(argv[1]), argc > 3 ? argv[3] : "null", 100});
    if (!session.start())
        return 1;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        std::fputs(session.sample().jsonLine().constData(), stdout);
        std::fflush(stdout);
    });
    sample.start(100);
    QTimer::singleShot(static_cast<int>(std::atof(argv[2]) * 1000), &app, &QCoreApplication::quit);
    return app.exec();
}
