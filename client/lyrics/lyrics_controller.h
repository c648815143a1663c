#pragma once
// The desktop lyrics feature: the floating line, fed by the songs and lyric
// lines the server sends, and its font and colour settings on page 2
// ("歌词字体"), saved in gcsz.ini by "设置并保存".
#include <QObject>
#include <memory>

#include "lyric_font_settings.h"

class QPushButton;

namespace lirune::client {

struct ClientContext;
class LyricsWindow;
class PersonalPage;

class LyricsController : public QObject {
    Q_OBJECT
public:
    LyricsController(ClientContext& ctx, QObject* parent);
    ~LyricsController() override;

    LyricsWindow* window() const { return m_window.get(); }
    QString gcszIniPath() const;

    // The colour a picker holds (24-bit, red in the low byte).
    static int pickerColour(const QPushButton* picker);
    static void setPickerColour(QPushButton* picker, int colour);

private:
    void loadFontSettings(); // start-up: gcsz.ini into the page
    void createWindow();     // start-up: the window in the page's style
    void applyPreset(int index);
    void applyAndSave(); // "设置并保存"
    void chooseColour(QPushButton* picker);
    void applyPageFont();
    void applyPageColours();
    LyricFontSettings pageSettings() const;

    ClientContext& m_ctx;
    PersonalPage* m_page;
    std::unique_ptr<LyricsWindow> m_window;
};

} // namespace lirune::client
