#pragma once
// A handle to a picture of the client: where it comes from, not its pixels.
// The pixels live in the bounded ImageCache, which can drop them and load
// them again from this handle, so items that hold handles never pin memory.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace lirune::client {

class ChatImage {
public:
    enum class Source { None, Url, Cover, Bytes, Pixels };

    ChatImage() = default;
    // A picture fetched from a web address; the empty address gives none.
    static ChatImage fromUrl(const QString& url);
    // The cover of a catalogue song, by song id.
    static ChatImage fromCover(const QString& songId);
    // Pixels held by the handle itself (built-in pictures, tests).
    static ChatImage fromImage(const QImage& image);

    bool isNull() const { return m_source == Source::None; }
    Source source() const { return m_source; }
    // The cache key; equal keys name the same picture.
    const QString& key() const { return m_key; }
    // The address or song id of Url and Cover handles.
    const QString& reference() const { return m_reference; }
    const QByteArray& bytes() const { return m_bytes; }
    const QImage& pixels() const { return m_pixels; }

    bool operator==(const ChatImage& o) const { return m_key == o.m_key; }

private:
    friend ChatImage MakeChatImage(const QByteArray& bytes);
    static ChatImage fromReference(Source source, const QString& keyPrefix, const QString& reference);
    Source m_source = Source::None;
    QString m_key;
    QString m_reference;
    QByteArray m_bytes;
    QImage m_pixels;
};

// Picture bytes as a chat image. Four bytes or fewer, or bytes in no picture
// format the client reads, give a null handle. The encoded bytes are kept by
// the handle (they are small next to the decoded pixels) so the cache can
// decode them again after dropping them.
ChatImage MakeChatImage(const QByteArray& bytes);

} // namespace lirune::client
