/*
 * Supplies the one style sheet for the client window. Its rules pick widgets three ways: by type,
 * by objectName (the names given through the widget factory helpers), and by dynamic properties
 * that other code sets, such as nav, current, role, secondary and hint. The accent blue #3B82F6
 * used for buttons and focus borders is the same colour as style::kAccent.
 */
#include "ui_style.h"

namespace lirune::client::style {

// The sheet is a raw string literal, so its quotes and selectors need no escaping.
QString StyleSheet()
{
    // Property selectors are matched when a widget is polished, so code that changes a property
    // afterwards, as ShowInlineHint does with hint, must unpolish and polish the widget. Among
    // rules for the same widget the more specific one wins: QPushButton[secondary="true"] and
    // QPushButton#切歌 override the plain QPushButton colours. The hint rule turns only 透明标签1 and
    // 透明标签10 red, so a hint shown in another label keeps that label's normal colour. The
    // playlistCover role gives a grey rounded tile behind an empty cover.
    return QStringLiteral(R"(
QWidget#MainWindow { background: #F8FAFC; }
QWidget#NavColumn {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1E293B, stop:1 #0F172A);
}
QWidget#NavColumn QLabel { color: #E2E8F0; }
QLabel#姓名标签 { font-weight: 600; }
QLabel#透明标签4 { color: #94A3B8; font-size: 11px; }
QPushButton[nav="true"] {
    color: #CBD5E1; background: transparent; border: none; text-align: left;
    padding-left: 26px; font-size: 14px;
}
QPushButton[nav="true"]:hover { background: rgba(255,255,255,0.06); color: #FFFFFF; }
QPushButton[nav="true"][current="true"] { background: rgba(56,189,248,0.14); color: #FFFFFF; }
QLabel#图片框9 { background: #38BDF8; border-radius: 2px; }
QTabWidget#选择夹1::pane { border: none; background: #FFFFFF; }
QTabWidget#选择夹1 > QWidget { background: #FFFFFF; }
QLabel[role="pageTitle"] { font-size: 16px; font-weight: 600; color: #0F172A; }
QLabel#群名称 { font-size: 16px; font-weight: 600; color: #0F172A; }
QLabel#连接状态 { background: #FEF3C7; color: #92400E; border-radius: 11px; font-size: 12px; }
QLabel#歌曲名称显示 { font-weight: 600; color: #0F172A; }
QLabel#歌词文本显示 { color: #64748B; }
QLabel#进度_时间 { color: #64748B; font-size: 11px; }
QLabel#CoverPlaceholder { background: #E2E8F0; border-radius: 6px; }
QFrame#进度条_灰 { background: #E2E8F0; border: none; }
QFrame#进度条_绿 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #22C55E, stop:1 #10B981); border: none; }
QFrame#外形框7 { background: #FFFFFF; border-top: 1px solid #E2E8F0; }
QFrame#设置外形框, QFrame#在线人数外形框 {
    background: #FFFFFF; border: 1px solid #E2E8F0; border-right: none;
    border-top-left-radius: 10px; border-bottom-left-radius: 10px;
}
QFrame#表情外形框 { background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 10px; }
QLabel[role="drawerTitle"] { font-weight: 600; color: #0F172A; }
QLabel[role="hint"] { color: #94A3B8; font-size: 11px; }
QLabel[role="link"] { color: #3B82F6; }
QLabel#透明标签5, QLabel#透明标签2 { color: #64748B; font-size: 11px; }
QLabel#透明标签1, QLabel#透明标签10 { color: #64748B; }
QLabel#透明标签1[hint="true"], QLabel#透明标签10[hint="true"] { color: #DC2626; }
QToolButton { border: none; border-radius: 6px; background: transparent; }
QToolButton:hover { background: #EEF2F7; }
QToolButton[role="close"]:hover { background: #FEE2E2; }
QPushButton {
    background: #3B82F6; color: white; border: none; border-radius: 6px; padding: 4px 12px;
}
QPushButton:hover { background: #2563EB; }
QPushButton:pressed { background: #1D4ED8; }
QPushButton:disabled { background: #CBD5E1; color: #F8FAFC; }
QPushButton[secondary="true"] { background: #EEF2F7; color: #334155; }
QPushButton[secondary="true"]:hover { background: #E2E8F0; }
QPushButton#切歌 { background: #F1F5F9; color: #334155; padding: 2px 8px; }
QPushButton#切歌:hover { background: #E2E8F0; }
QPushButton#切歌:disabled { color: #94A3B8; }
QLineEdit, QPlainTextEdit, QComboBox {
    background: #FFFFFF; border: 1px solid #CBD5E1; border-radius: 6px; padding: 2px 6px; color: #0F172A;
    selection-background-color: #93C5FD;
}
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: #3B82F6; }
QPlainTextEdit#超级编辑框2 { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 8px; }
QPlainTextEdit#超级编辑框2:focus { border-color: #93C5FD; background: #FFFFFF; }
QTabWidget#选择夹2::pane { border: none; }
QTreeWidget, QListWidget {
    background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 6px; alternate-background-color: #F8FAFC;
}
QHeaderView::section { background: #F1F5F9; border: none; border-right: 1px solid #E2E8F0; padding: 4px 6px; color: #475569; }
QGroupBox { border: 1px solid #E2E8F0; border-radius: 8px; margin-top: 12px; padding-top: 8px; font-weight: 600; color: #334155; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QCheckBox { color: #334155; }
QLabel[role="playlistCover"] { background: #E2E8F0; border-radius: 8px; }
)");
}

} // namespace lirune::client::style
