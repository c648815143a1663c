#pragma once
// The chat room's message list: speech bubbles with avatars and nicknames,
// picture bubbles, link cards and centred notice lines, in one scrolling
// list. It only lays out, draws and hit-tests what it is given; pictures are
// looked up in the shared ImageCache by handle. Long texts fold, web links
// in texts open in the browser, and the bubble menu and picture viewer are
// asked for by signal (the chat feature answers).
#include <QAbstractScrollArea>
#include <functional>
#include <optional>
#include <vector>

#include "chat_item.h"
#include "chat_layout.h"

namespace lirune::client {

class ImageCache;

class ChatView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(int row)>;
    struct Hit {
        int row = -1;
        int part = HitNone;
        QPoint local; // the point in row coordinates
    };

    explicit ChatView(ImageCache* cache = nullptr);

    // Places the view in `parent` and starts it with the welcome line. Fails
    // when it was created before or there is no parent. Border styles: 0
    // none, any other value a thin frame.
    bool Create(QWidget* parent, int x, int y, int width, int height, int borderStyle, bool showNicknames);
    bool IsCreated() const { return m_created; }

    void AddWelcomeLine();
    void SetShowNicknames(bool show);

    int AddMessage(const QString& nickname, const ChatImage& avatar, const QString& text, int style, bool styleGiven,
                   bool ownSide, int userValue, bool showNickname);
    int AddSystemLine(const QString& text, int userValue = 0);
    int AddLinkCard(const QString& nickname, const ChatImage& avatar, const QString& title, const ChatImage& thumbnail,
                    const QString& description, const QString& link, bool ownSide, int userValue, bool showNickname);
    int AddPictureMessage(const QString& nickname, const ChatImage& avatar, const ChatImage& picture, bool ownSide,
                          int userValue, bool showNickname);
    void ScrollToEnd();

    int GetItemUserValue(int row) const;
    QString GetItemNickname(int row) const;
    QString GetItemText(int row) const;
    QString GetItemTitle(int row) const;
    QString GetItemLink(int row) const;
    // A copy of the row's record; a default record for a row that does not exist.
    ChatItem GetItem(int row) const;
    void RemoveItem(int row);
    void Clear();
    int ItemCount() const { return int(m_items.size()); }

    void Show(bool bringToFront);
    void Hide() { hide(); }
    void SetDisabled(bool disabled) { setDisabled(disabled); }
    // Values left out keep their current value.
    void Move(std::optional<int> x, std::optional<int> y, std::optional<int> width, std::optional<int> height,
              bool noRedraw = false);
    int Width() const { return width(); }
    int Height() const { return height(); }
    int Top() const { return y(); }
    int Left() const { return x(); }
    void Close() { close(); }
    void Destroy();

    void SetFaceClickHandler(ClickHandler h) { m_faceClick = std::move(h); }
    void SetNicknameClickHandler(ClickHandler h) { m_nicknameClick = std::move(h); }
    void SetContentClickHandler(ClickHandler h) { m_contentClick = std::move(h); }
    // How a web link clicked in a text is opened (the system's browser;
    // tests replace it). Only http and https addresses ever reach it.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // Folds or unfolds a long text message.
    void SetExpanded(int row, bool expanded);
    // The web address at a point of the list (viewport coordinates); empty
    // when there is none.
    QString LinkAt(QPoint pos) const;

    // What lies under a point of the list (viewport coordinates).
    Hit HitTest(QPoint pos) const;
    // The row's rectangle in viewport coordinates.
    QRect RowRect(int row) const;
    int LineMargin() const { return m_layout.lineMargin(); }
    const ChatLayout& layout() const { return m_layout; }

signals:
    // The left button went down anywhere in the list (overlays close on it).
    void pressed();
    // A click was dispatched: row and the part pressed.
    void clicked(int row, int part);
    // The right button asked for the menu of a row's bubble.
    void bubbleMenuRequested(int row, const QPoint& globalPos);
    // A picture message was double-clicked.
    void pictureActivated(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static ChatItem bubbleItem(ChatItemKind kind, const QString& nickname, const ChatImage& avatar, bool ownSide,
                               int userValue, bool showNickname);
    int append(ChatItem item);
    void layOutItem(ChatItem& item);
    void layOutAll();
    void recomputeOffsets();
    void updateScrollRange();
    int listWidth() const;
    bool isAtEnd() const;
    void onImageSettled(const QString& key);
    void dispatchClick(const Hit& hit);
    // What a press on a text bubble's link or fold control does, instead of
    // the content click; false when it is on neither.
    bool activateInText(const Hit& hit);
    QString linkAt(const ChatItem& item, QPoint local) const;
    void paintRow(QPainter& p, const ChatItem& item) const;
    void paintBubbleRow(QPainter& p, const ChatItem& item) const;
    QImage imageFor(const ChatImage& handle) const;
    // A song's cover that has finished loading without a picture.
    bool isMissingCover(const ChatImage& handle) const;

    ImageCache* m_cache;
    ChatLayout m_layout;
    std::vector<ChatItem> m_items;
    std::vector<int> m_tops; // row tops in list coordinates; one extra entry: the total height
    bool m_created = false;
    bool m_showNicknames = true;
    Hit m_pressed;
    ClickHandler m_faceClick, m_nicknameClick, m_contentClick;
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace lirune::client
