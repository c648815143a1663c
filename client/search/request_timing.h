#pragma once
// The request interval rule shared by every list a song is requested from:
// the first request of a run is free; later ones must be at least the
// interval after the last accepted one (in whole seconds of the local clock).
#include <QDateTime>

namespace lirune::client {

class RequestTiming {
public:
    // True when a request at `now` is accepted; it then becomes the last one.
    // A refused request leaves the last accepted time as it was.
    bool admit(QDateTime now, int intervalSeconds);

private:
    bool m_firstPending = true; // FirstRequestPending
    QDateTime m_last;           // LastRequestTime
};

} // namespace lirune::client
